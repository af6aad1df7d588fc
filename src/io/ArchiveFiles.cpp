/*
 * Runs zip and unzip as child processes under limits of time and file size, and guards what is
 * read from the folder they unpack to. A caller first gives the archive a harmless name with
 * plainArchiveName, judges its listing with unsafeMemberName and refusal, and only then unpacks it
 * with unzipMembers, which passes each run to runTool. What comes out is listed by plainFileNames
 * and read through readPlainFile, which rests on isPlainFileInside. Nothing is remembered between
 * calls, so keeping this order is up to the caller.
 */
#include "io/ArchiveFiles.h"

#include "OmbrAccount/ApiClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveFiles {

static_assert(kMaxFileMemberBytes == OmbrAccount::ApiClient::kMaxDownloadBytes,
              "an archived attachment may be as large as a downloaded one");

namespace {

// Enough patterns per unzip run to keep the runs few, few enough for any command line.
constexpr int kPatternsPerRun = 2000;

QString mebibytes(quint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
             int timeoutMs, QString* errors, qint64 maxFileBytes)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: only calls that are safe there.
    process.setChildProcessModifier([maxFileBytes] {
        ::setsid();
        ::umask(077);
        if (maxFileBytes > 0) {
            // Soft and hard limit are set alike, so an unprivileged tool cannot raise its limit
            // again.
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(maxFileBytes);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // waitForFinished also returns false when the program never started; the state is then
    // NotRunning and there is nothing to kill.
    if (!finished && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    // An exit code means something only after a normal exit, so a tool ended by a signal, as one
    // is by default when it writes past the size limit, counts as failed.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool isPlainFileInside(const QString& path, const QString& canonicalRoot)
{
    // lstat describes a symbolic link itself, where stat would describe the file it points to.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // A hard link could share the bytes of a file outside.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    // Resolves links in the parent folders too, which lstat does not reveal. The added slash keeps
    // "/tmp/ab/x" from passing as inside "/tmp/a", and an empty root is refused because the prefix
    // "/" would match every path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonicalRoot.isEmpty() && !canonical.isEmpty() &&
           canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool readPlainFile(const QString& path, const QString& canonicalRoot, QByteArray* bytes, qint64 maxBytes)
{
    if (!isPlainFileInside(path, canonicalRoot))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file of exactly `maxBytes` passes. The read below is bounded as well, so a file that grows
    // after this check still cannot fill more memory than allowed.
    if (maxBytes > 0 && file.size() > maxBytes)
        return false;
    *bytes = maxBytes > 0 ? file.read(maxBytes) : file.readAll();
    return true;
}

QString refusal(const QList<ZipMember>& selected, const std::function<qint64(const ZipMember&)>& capOf,
                const QString& folder, qint64 alreadyUnpacked)
{
    quint64 total = 0;
    for (const ZipMember& member : selected) {
        if (member.encrypted)
            return QStringLiteral(
                       "The archive is protected by a password (%1 is encrypted), so it cannot be read")
                .arg(member.name);
        const qint64 cap = capOf(member);
        if (member.size > quint64(cap))
            return QStringLiteral(
                       "%1 in the archive is too large: it unpacks to %2 MiB, more than the %3 MiB "
                       "allowed for it")
                .arg(member.name, mebibytes(member.size), mebibytes(quint64(cap)));
        total += member.size; // each at most kMaxFileMemberBytes: no overflow for any count
    }
    // A negative `alreadyUnpacked` counts as 0; cast to unsigned it would become a huge number and
    // refuse everything.
    if (total + quint64(std::max<qint64>(0, alreadyUnpacked)) > quint64(kMaxArchiveBytes))
        return QStringLiteral("The archive unpacks to more than %1 MiB, more than an import may take")
            .arg(mebibytes(quint64(kMaxArchiveBytes)));
    // When the storage cannot be queried, -1 skips the check instead of refusing the archive.
    const QStorageInfo storage(folder);
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available >= 0 && total > quint64(available))
        return QStringLiteral("The archive unpacks to %1 MiB, but the temporary folder has only %2 MiB free")
            .arg(mebibytes(total), mebibytes(quint64(available)));
    return QString();
}

QString unsafeMemberName(const ZipListing& listing)
{
    for (const ZipMember& member : listing.members) {
        // unzip takes a backslash as part of a name.
        const QString& name = member.name;
        // Whole segments are compared, so "a/../b" is refused while "a..b/c" passes.
        if (name.startsWith(QLatin1Char('/')) || name.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return QStringLiteral("The archive holds a member that would be written outside its folder: %1")
                .arg(member.name);
    }
    return QString();
}

QString literalPattern(const QString& name)
{
    QString pattern;
    pattern.reserve(name.size() + 4);
    // For example, -a[1]-b.md becomes \-a\[1\]-b.md: the second "-" is not at the start and stays
    // as it is.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QLatin1Char('\\') || (i == 0 && c == QLatin1Char('-')))
            pattern.append(QLatin1Char('\\'));
        pattern.append(c);
    }
    return pattern;
}

bool unzipMembers(const QString& archive, const QStringList& patterns, const QString& target, int timeoutMs,
                  qint64 maxFileBytes, QString* errors)
{
    QElapsedTimer clock;
    clock.start();
    // 4500 patterns make runs of 2000, 2000 and 500; an empty list runs nothing and succeeds.
    // Files from earlier runs stay in `target` when a later one fails.
    for (qsizetype first = 0; first < patterns.size(); first += kPatternsPerRun) {
        // The runs share one time budget. It is held to at least 1 ms, since a wait of -1 would
        // have no time limit.
        const int left = int(std::max<qint64>(1, timeoutMs - clock.elapsed()));
        // -W: "*" stays within one folder.
        QStringList arguments{QStringLiteral("-o"), QStringLiteral("-W"), archive};
        arguments += patterns.mid(first, kPatternsPerRun);
        arguments += {QStringLiteral("-d"), target};
        if (!runTool(QStringLiteral("unzip"), arguments, QString(), left, errors, maxFileBytes))
            return false;
    }
    return true;
}

QStringList plainFileNames(const QString& folder, const QStringList& filters)
{
    // Gives bare names, not paths. Names starting with a dot are included, and an empty filter
    // list takes every file.
    return QDir(folder).entryList(filters, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
}

QString plainArchiveName(const QString& archive, const QString& folder, const QString& plainName)
{
    // `plainName` must still be free in `folder`: neither the link nor the copy replaces an
    // existing file. The link needs the absolute path, because a relative target would be looked
    // up from `folder` and not from the current directory.
    const QString link = folder + QLatin1Char('/') + plainName;
    if (QFile::link(QFileInfo(archive).absoluteFilePath(), link))
        return link;
    return QFile::copy(archive, link) ? link : QString();
}

} // namespace ArchiveFiles
