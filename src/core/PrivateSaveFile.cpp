/*
 * Bytes go into a randomly named sibling of the target, which rename then puts in the target's
 * place. The open() call creates the sibling, and commit() flushes, syncs, closes and renames it,
 * in that order. Being open is the shared state: while it lasts, an uncommitted sibling exists,
 * and cancelWriting() or the destructor removes it.
 */
#include "core/PrivateSaveFile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 16;

// The new file's name beside the target, in the form QSaveFile uses.
QString partName(const QString& target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + QLatin1Char('.');
    // The - 1 leaves out the literal's closing null, so the index runs from 0 to 61; "a.db" may
    // become "a.db.k3ZqP0".
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    return name;
}

} // namespace

PrivateSaveFile::PrivateSaveFile(const QString& target, QObject* parent) : QFile(parent), m_target(target) {}

PrivateSaveFile::~PrivateSaveFile()
{
    if (isOpen())
        discard();
}

bool PrivateSaveFile::open(OpenMode mode)
{
    if (isOpen() || m_target.isEmpty() || !(mode & WriteOnly) || (mode & (ReadOnly | Append))) {
        setErrorString(QStringLiteral("A private file opens only to write its whole content"));
        return false;
    }
    m_cancelled = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        setFileName(partName(m_target));
        unsetError();
        // Made new with its final mode: there is no moment at which others may read it.
        if (QFile::open(mode | NewOnly, ReadOwner | WriteOwner))
            return true;
        // Only a name already taken is worth another try; without a file there, as in a missing
        // folder, a new name would fail too.
        if (!exists())
            return false;
    }
    return false;
}

bool PrivateSaveFile::commit()
{
    if (!isOpen())
        return false;
    if (m_cancelled || !flush() || error() != NoError) {
        discard();
        return false;
    }
    // Like QSaveFile, the bytes are on disk before the name points at them.
    if (::fsync(handle()) != 0) {
        // Taken before discard(), whose close and remove can overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        setErrorString(reason);
        return false;
    }
    const QString part = fileName();
    QFile::close();
    if (error() != NoError) {
        QFile::remove(part);
        return false;
    }
    // std::rename replaces an existing target in one step, where QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        setErrorString(reason);
        return false;
    }
    setFileName(m_target);
    return true;
}

void PrivateSaveFile::cancelWriting()
{
    m_cancelled = true;
    if (isOpen())
        discard();
}

void PrivateSaveFile::discard()
{
    const QString part = fileName();
    QFile::close();
    QFile::remove(part);
}

bool PrivateSaveFile::writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    PrivateSaveFile file(path);
    const bool written = file.open(WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = file.errorString();
        // After a short write the file is still open and is removed here; after a failed commit()
        // it is already gone.
        file.cancelWriting();
    }
    return written;
}
