#include "editor/AttachmentTempCopy.h"

#include "core/Platform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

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
    return last;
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
    // Never write through a link, even one left in our own folder.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
