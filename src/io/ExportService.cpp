#include "io/ExportService.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "document/DeltaConverter.h"
#include "document/DeltaFormat.h"
#include "editor/AttachmentTempCopy.h"
#include "io/ArchiveFiles.h"
#include "io/PrintDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace ExportService {

namespace {

constexpr int kMaxNameLength = 50;

bool regionUsesLetter()
{
    switch (QLocale::system().territory()) {
    case QLocale::Canada:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::CostaRica:
    case QLocale::DominicanRepublic:
    case QLocale::ElSalvador:
    case QLocale::Guatemala:
    case QLocale::Mexico:
    case QLocale::Nicaragua:
    case QLocale::Panama:
    case QLocale::Philippines:
    case QLocale::PuertoRico:
    case QLocale::UnitedStates:
    case QLocale::Venezuela:
        return true;
    default:
        return false;
    }
}

QString sanitizeFilename(const QString& name)
{
    static const QRegularExpression invalid(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString clean = name;
    clean.remove(invalid);
    clean = clean.trimmed();
    if (clean.size() > kMaxNameLength) {
        // A character outside the basic plane takes two units; the cut never splits one.
        int cut = kMaxNameLength;
        if (clean.at(cut - 1).isHighSurrogate())
            --cut;
        clean = clean.left(cut).trimmed();
    }
    return clean.isEmpty() ? QStringLiteral("note") : clean;
}

QString formatExtension(Format format)
{
    switch (format) {
    case Markdown:
        return QStringLiteral(".md");
    case Html:
        return QStringLiteral(".html");
    case Pdf:
        return QStringLiteral(".pdf");
    default:
        return QStringLiteral(".txt");
    }
}

QString failure(const QString& reason)
{
    return QStringLiteral("Failed to write file: %1").arg(reason);
}

// The bytes go to a temporary file beside the target, which replaces the target only
// when every byte is on disk: a failure half-way never leaves a cut-off file in place
// of the one that was there.
ExportResult writeReplacing(const QString& path, const QByteArray& bytes)
{
    ExportResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        result.error = failure(file.errorString());
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.error = failure(file.errorString());
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = failure(file.errorString());
        return result;
    }
    result.success = true;
    result.filePath = path;
    return result;
}

// Streams a finished file into place through a temporary file beside the target, as
// writeReplacing does: a bundle of many pictures is never held in memory whole.
ExportResult copyReplacing(const QString& path, const QString& source)
{
    ExportResult result;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        result.error = failure(input.errorString());
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = failure(file.errorString());
        return result;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            result.error = failure(input.errorString());
            file.cancelWriting();
            return result;
        }
        if (file.write(chunk) != chunk.size()) {
            result.error = failure(file.errorString());
            file.cancelWriting();
            return result;
        }
    }
    if (!file.commit()) {
        result.error = failure(file.errorString());
        return result;
    }
    result.success = true;
    result.filePath = path;
    return result;
}

// The body's ops, or nothing for a body that is not a Delta array.
std::optional<QJsonArray> deltaOps(const QString& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

QString render(const QString& body, Format format, const DeltaConverter::AttachmentLinks& links)
{
    if (body.isEmpty())
        return {};
    const std::optional<QJsonArray> ops = deltaOps(body);
    if (!ops) {
        // Not a body this program wrote (sync and backups bring such): it is text, and
        // HTML markup in it must never be read as markup.
        return format == Html || format == Pdf ? DeltaConverter::textToHtml(body) : body;
    }
    switch (format) {
    case Markdown:
        return DeltaConverter::toMarkdown(*ops, links);
    case Html:
    case Pdf:
        return DeltaConverter::toHtml(*ops, links);
    default:
        return DeltaConverter::toPlainText(*ops);
    }
}

// The type of a picture as its bytes show it, for the picture formats every browser
// draws; empty for anything else. A stored type comes with synced and imported notes
// and is not taken as it is.
QString pictureType(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "png" || format == "gif" || format == "bmp" || format == "webp")
        return QStringLiteral("image/") + QString::fromLatin1(format);
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("image/jpeg");
    return {};
}

enum class Addresses {
    Inside,  // pictures as data: addresses of their bytes, files named
    Program, // the program's own attachment addresses
};

// What the export makes of each attachment the body names. The ids come from the body
// and are used only as keys of the attachment store.
DeltaConverter::AttachmentLinks attachmentLinks(const QString& body, AttachmentRepository* attachments,
                                                Addresses addresses)
{
    DeltaConverter::AttachmentLinks links;
    const std::optional<QJsonArray> ops = attachments ? deltaOps(body) : std::nullopt;
    if (!ops)
        return links;
    for (const QString& id : DeltaConverter::attachmentIds(*ops)) {
        const std::optional<Attachment> record = attachments->getById(id);
        if (!record)
            continue;
        DeltaConverter::AttachmentLink link;
        link.name = record->filename;
        link.isImage = record->isImage();
        if (addresses == Addresses::Program) {
            link.address = DeltaFormat::attachmentUrl(record->id);
        } else if (link.isImage) {
            const QByteArray bytes = attachments->loadFile(record->id);
            const QString type = pictureType(bytes);
            if (type.isEmpty())
                link.isImage = false; // named like a file rather than shown broken
            else
                link.address = QStringLiteral("data:") + type + QStringLiteral(";base64,") +
                               QString::fromLatin1(bytes.toBase64());
        }
        links.insert(id, link);
    }
    return links;
}

QByteArray fileBytes(const QString& content, Format format)
{
    QByteArray bytes = content.toUtf8();
    // Browsers read a file without a declared character set in a legacy encoding
    // unless it starts with the UTF-8 byte order mark.
    if (format == Html)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

// Prints the body into `target` as a PDF; the failure message, or empty.
QString printPdf(const QString& target, const Note& note, AttachmentRepository* attachments)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(target);
    printer.setPageSize(QPageSize(regionUsesLetter() ? QPageSize::Letter : QPageSize::A4));
    printer.setDocName(note.title());
    if (!PrintDocument::print(note.body, attachments, &printer))
        return failure(QStringLiteral("the PDF could not be created"));
    return {};
}

// The printer writes into a scratch folder; only a PDF it finished without error, and
// that holds something, is put at the target.
ExportResult writePdf(const QString& path, const Note& note, AttachmentRepository* attachments)
{
    ExportResult result;
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        result.error = failure(scratch.errorString());
        return result;
    }
    const QString printed = scratch.filePath(QStringLiteral("export.pdf"));
    result.error = printPdf(printed, note, attachments);
    if (!result.error.isEmpty())
        return result;
    return copyReplacing(path, printed);
}

// ---- the ZIP bundle -----------------------------------------------------------------

constexpr int kZipTimeoutMs = 300000;
constexpr int kMaxAttachmentNameLength = 120;

// An attachment's name in the bundle's folder: one plain component that every system
// unpacks as it is (none of the characters Windows refuses, no trailing dot or space),
// not too long, and taken by no other attachment, whatever the case of its letters.
QString bundleName(const Attachment& attachment, QSet<QString>* taken)
{
    static const QRegularExpression refused(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString name = AttachmentTempCopy::safeFileName(attachment.id, attachment.filename);
    name.remove(refused);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("attachment");

    QString stem = name;
    QString suffix;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 16) {
        stem = name.left(dot);
        suffix = name.mid(dot);
    }
    if (stem.size() + suffix.size() > kMaxAttachmentNameLength) {
        qsizetype cut = std::max<qsizetype>(1, kMaxAttachmentNameLength - suffix.size());
        if (stem.at(cut - 1).isHighSurrogate())
            --cut;
        stem = stem.left(cut).trimmed();
    }
    QString candidate = stem + suffix;
    for (int n = 2; taken->contains(candidate.toCaseFolded()); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    taken->insert(candidate.toCaseFolded());
    return candidate;
}

// The bundle's own path: the chosen name with ".zip" in place of the format's extension.
QString bundlePath(const QString& path, Format format)
{
    QString base = path;
    for (const QString& extension : {formatExtension(format), QStringLiteral(".zip")}) {
        if (base.endsWith(extension, Qt::CaseInsensitive) && base.size() > extension.size()) {
            base.chop(extension.size());
            break;
        }
    }
    return base + QStringLiteral(".zip");
}

bool writePlainFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *error = failure(file.errorString());
        return false;
    }
    return true;
}

ExportResult writeBundle(const Note& note, const QString& path, Format format,
                         AttachmentRepository* attachments)
{
    ExportResult result;
    const QString target = bundlePath(path, format);
    const QTemporaryDir stage;
    const QTemporaryDir packed;
    if (!stage.isValid() || !packed.isValid()) {
        result.error = failure(stage.isValid() ? packed.errorString() : stage.errorString());
        return result;
    }
    const QString folder = QStringLiteral("attachments");
    if (!QDir(stage.path()).mkdir(folder)) {
        result.error = failure(QStringLiteral("the attachments folder could not be made"));
        return result;
    }

    // Every attachment of the note, and any other the body shows.
    QList<Attachment> records = attachments ? attachments->getByNoteId(note.id) : QList<Attachment>();
    if (const std::optional<QJsonArray> ops = attachments ? deltaOps(note.body) : std::nullopt) {
        QSet<QString> listed;
        for (const Attachment& record : std::as_const(records))
            listed.insert(record.id);
        for (const QString& id : DeltaConverter::attachmentIds(*ops)) {
            if (listed.contains(id))
                continue;
            if (const std::optional<Attachment> record = attachments->getById(id)) {
                listed.insert(record->id);
                records.append(*record);
            }
        }
    }

    DeltaConverter::AttachmentLinks links;
    QSet<QString> taken;
    for (const Attachment& record : std::as_const(records)) {
        const QString stored = attachments->filePath(record.id);
        if (stored.isEmpty() || !QFileInfo(stored).isFile())
            continue; // no bytes to carry: the note names it
        const QString name = bundleName(record, &taken);
        if (!writePlainFile(stage.filePath(folder + QLatin1Char('/') + name),
                            attachments->loadFile(record.id), &result.error))
            return result;
        DeltaConverter::AttachmentLink link;
        link.name = record.filename;
        link.isImage = record.isImage();
        link.address = folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
        links.insert(record.id, link);
    }

    QString noteName = QFileInfo(target).completeBaseName();
    if (noteName.isEmpty())
        noteName = QStringLiteral("note");
    noteName += formatExtension(format);
    const QString notePath = stage.filePath(noteName);
    if (format == Pdf) {
        result.error = printPdf(notePath, note, attachments);
        if (!result.error.isEmpty())
            return result;
    } else if (!writePlainFile(notePath, fileBytes(render(note.body, format, links), format),
                               &result.error)) {
        return result;
    }

    // zip reads its entries from the staging folder, which holds only what was put
    // there; the archive's name is the program's own.
    const QString archive = packed.filePath(QStringLiteral("bundle.zip"));
    QString zipErrors;
    if (!ArchiveFiles::runTool(
            QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-X"), archive, QStringLiteral(".")},
            stage.path(), kZipTimeoutMs, &zipErrors)) {
        const QString reason = zipErrors.trimmed();
        result.error =
            QStringLiteral("Failed to create ZIP: %1")
                .arg(reason.isEmpty() ? QStringLiteral("the zip program could not be run") : reason);
        return result;
    }
    return copyReplacing(target, archive);
}

} // namespace

QString convertBody(const QString& body, Format format)
{
    return render(body, format, {});
}

QString convertBody(const QString& body, Format format, AttachmentRepository* attachments)
{
    const Addresses addresses = format == Html ? Addresses::Inside : Addresses::Program;
    return render(body, format, attachmentLinks(body, attachments, addresses));
}

QString suggestFilename(const Note& note, Format format)
{
    QString name = note.title();
    if (name.isEmpty())
        name = QStringLiteral("note-%1").arg(note.id.left(8));
    return sanitizeFilename(name) + formatExtension(format);
}

ExportResult exportNote(const Note& note, const QString& path, Format format, bool includeAttachments,
                        AttachmentRepository* attachments)
{
    if (includeAttachments)
        return writeBundle(note, path, format, attachments);
    if (format == Pdf)
        return writePdf(path, note, attachments);
    const QString content =
        render(note.body, format, attachmentLinks(note.body, attachments, Addresses::Inside));
    return writeReplacing(path, fileBytes(content, format));
}

} // namespace ExportService
