#include "editor/AttachmentTempCopy.h"

#include "core/Platform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The longest name a Linux file system takes, in bytes.
constexpr qsizetype kMaxNameBytes = 255;
// An extension longer than this is no extension, only the end of a long name.
constexpr qsizetype kMaxExtensionBytes = 32;

// `name` cut to kMaxNameBytes of UTF-8, keeping its extension and cutting the rest
// between whole characters (a letter with its accents, an emoji with its modifiers).
QString withinNameLimit(const QString& name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > kMaxExtensionBytes)
        extension.clear();
    const QString stem = name.left(name.size() - extension.size());
    const qsizetype room = kMaxNameBytes - extension.toUtf8().size();

    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, stem);
    qsizetype cut = 0;
    qsizetype bytes = 0;
    for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
        bytes += QStringView(stem).mid(cut, at - cut).toUtf8().size();
        if (bytes > room)
            break;
        cut = at;
    }
    return stem.left(cut) + extension;
}

} // namespace

QString AttachmentTempCopy::baseFolder()
{
    return QDir::tempPath() + QStringLiteral("/ombrel-notes-") + QString::number(::getuid());
}

bool AttachmentTempCopy::isPlainComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString AttachmentTempCopy::safeFileName(const QString& attachmentId, const QString& fileName)
{
    // Names written on other systems may use either separator.
    const qsizetype cut =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    QString last = fileName.mid(cut + 1);
    // Control and format characters (a line feed, a right-to-left override) disguise
    // what a name is, and a leading dot hides the file or makes it one that a program
    // reads at start (".bash_login"): neither survives.
    last.removeIf(
        [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    qsizetype dots = 0;
    while (dots < last.size() && last.at(dots) == QLatin1Char('.'))
        ++dots;
    last.remove(0, dots);
    if (last.isEmpty())
        return attachmentId + QStringLiteral(".bin");
    // A longer name cannot be created, so the copy could not be made nor saved.
    return withinNameLimit(last);
}

QString AttachmentTempCopy::write(const QString& attachmentId, const QString& fileName,
                                  const QByteArray& bytes, const char* logLabel)
{
    if (!isPlainComponent(attachmentId)) {
        qWarning() << logLabel << "attachment id is not a file name:" << attachmentId;
        return QString();
    }
    const QString base = baseFolder();
    const QString folder = base + QLatin1Char('/') + attachmentId;
    // The temporary folder is shared with every user of the machine: a folder of this
    // name may have been put there by someone else, or be a link to somewhere else.
    if (!Platform::ensureOwnPrivateFolder(base) || !Platform::ensureOwnPrivateFolder(folder)) {
        qWarning() << logLabel << "temporary folder is not private:" << folder;
        return QString();
    }

    const QString path = folder + QLatin1Char('/') + safeFileName(attachmentId, fileName);
    // The copy is made anew: never written through a link, even one left in our own
    // folder, and private to the user from the moment it exists, whatever an earlier
    // copy's mode was.
    QFile::remove(path);
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile file;
    if (descriptor < 0 || !file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        qWarning() << logLabel << "failed to open temp file" << path << file.errorString();
        return QString();
    }
    const qint64 written = file.write(bytes);
    const bool flushed = file.flush();
    file.close();
    if (written != bytes.size() || !flushed || file.error() != QFileDevice::NoError) {
        qWarning() << logLabel << "short write for" << path;
        return QString();
    }
    return path;
}
