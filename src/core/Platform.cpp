#include "core/Platform.h"

#include "core/UuidGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace
{

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Notes are private: a folder made here is readable by its user only. The parents
// are made with the usual permissions, and a folder that already exists keeps its own.
void ensurePrivateFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString absolute = QDir(path).absolutePath();
    QDir().mkpath(QFileInfo(absolute).path());
    QDir().mkdir(absolute, kOwnerOnly);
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
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write(id.toUtf8());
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
