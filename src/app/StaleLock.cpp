#include "app/StaleLock.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

qint64 ageMs(const struct stat& info)
{
    const qint64 written = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - written;
}

} // namespace

bool StaleLock::removeIfAbandoned(const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString app;
    // One made on another machine sharing the folder may be held there: nothing here
    // can tell.
    if (QLockFile(path).getLockInfo(&pid, &host, &app) && !host.isEmpty() &&
        host != QSysInfo::machineHostName())
        return false;

    const QByteArray native = QFile::encodeName(path);
    struct stat found;
    if (::lstat(native.constData(), &found) != 0)
        return errno == ENOENT;
    if (!S_ISREG(found.st_mode) || std::llabs(ageMs(found)) < kFreshLockMs)
        return false;

    // Removers of left-over locks take turns, the way QLockFile's own do, so that one
    // never removes the fresh lock another has just made in place of the old one.
    QLockFile turn(path + QStringLiteral(".rmlock"));
    if (!turn.tryLock(0))
        return false;

    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A lock this user cannot even open is none that an instance of theirs holds.
        return errno == ENOENT || (errno == EACCES && ::unlink(native.constData()) == 0);
    }
    bool removed = false;
    struct stat opened;
    struct stat now;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(native.constData(), &now) == 0 && sameFile(opened, found) && sameFile(now, found))
        removed = ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
}
