/*
 * Runs command-line programs under a time limit and decides which files on disk count as plain
 * ones inside a given folder. plainFileNames only lists candidates, while readPlainFile puts its
 * path through isPlainFileInside before opening it, so a caller that copies or opens an unpacked
 * file by other means has to make that check itself.
 */
#include "io/ArchiveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace ArchiveFiles {

bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
             int timeoutMs, QString* errors)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // A program that never started is already NotRunning, so only one that outlasted timeoutMs is
    // killed; the second wait lets it end before its error output is read.
    if (!finished && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool isPlainFileInside(const QString& path, const QString& canonicalRoot)
{
    // lstat describes a symbolic link itself, where stat would follow it and report the regular
    // file behind it.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // A hard link could share the bytes of a file outside.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash keeps out siblings: with the root /tmp/a, the path /tmp/ab/x would otherwise
    // match.
    return !canonicalRoot.isEmpty() && !canonical.isEmpty() &&
           canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool readPlainFile(const QString& path, const QString& canonicalRoot, QByteArray* bytes)
{
    if (!isPlainFileInside(path, canonicalRoot))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

QStringList plainFileNames(const QString& folder, const QStringList& filters)
{
    return QDir(folder).entryList(filters, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
}

QString plainArchiveName(const QString& archive, const QString& folder, const QString& plainName)
{
    // The target is made absolute below because a relative one would be resolved from the link's
    // own folder.
    const QString link = folder + QLatin1Char('/') + plainName;
    if (QFile::link(QFileInfo(archive).absoluteFilePath(), link))
        return link;
    return QFile::copy(archive, link) ? link : QString();
}

} // namespace ArchiveFiles
