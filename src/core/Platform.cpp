#include "core/Platform.h"

#include "core/PrivateSaveFile.h"
#include "core/UuidGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Notes are private: a folder made here is readable by its user only, and one that
// already exists (made by an earlier version, by hand, or named by NOTES_DATA_DIR) is
// closed to others. The parents are made with the usual permissions.
void ensurePrivateFolder(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        Platform::closeToOwner(path);
        return;
    }
    const QString absolute = QDir(path).absolutePath();
    QDir().mkpath(QFileInfo(absolute).path());
    QDir().mkdir(absolute, kOwnerOnly);
}

// Closes every file directly in a folder; links are not followed.
void closeFilesIn(const QString& folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& file : files)
        Platform::closeToOwner(file.filePath());
}

// The client id names the database file, so only the exact UUID form is accepted:
// anything else in the file could otherwise steer the database path.
bool isClientId(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace

QString Platform::dataDir()
{
    const QByteArray fromEnv = qgetenv("NOTES_DATA_DIR");
    if (!fromEnv.isEmpty()) {
        const QString path = QString::fromUtf8(fromEnv);
        ensurePrivateFolder(path);
        return path;
    }
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/ombrel/notes");
    ensurePrivateFolder(path);
    return path;
}

QString Platform::clientIdPath()
{
    return dataDir() + QStringLiteral("/client_id");
}

QString Platform::clientId()
{
    QFile file(clientIdPath());
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString stored = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        if (isClientId(stored))
            return stored;
    }
    const QString id = UuidGenerator::create();
    // The id names the database: it is as private as the notes from its first byte.
    PrivateSaveFile::writeWhole(clientIdPath(), id.toUtf8());
    return id;
}

QString Platform::databasePath()
{
    const QString id = clientId();
    return dataDir() + QStringLiteral("/ombrel_notes_%1.db").arg(id);
}

QString Platform::attachmentsDir()
{
    const QString path = dataDir() + QStringLiteral("/attachments");
    ensurePrivateFolder(path);
    return path;
}

QString Platform::lockFilePath()
{
    return dataDir() + QStringLiteral("/ombrel_notes.lock");
}

void Platform::makeDataPrivate()
{
    closeFilesIn(dataDir());
    closeFilesIn(attachmentsDir());
}

bool Platform::closeToOwner(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The data folder itself may be a link the user made; what it leads to is closed.
    struct stat info;
    if (::stat(native.constData(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    return ::chmod(native.constData(), info.st_mode & 0700) == 0;
}

bool Platform::ensureOwnPrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}
