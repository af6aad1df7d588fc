#include "io/ExportService.h"

#include "document/DeltaConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextDocument>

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

// The printer writes into a scratch folder; only a PDF it finished without error, and
// that holds something, is put at the target.
ExportResult writePdf(const QString& path, const QString& html)
{
    ExportResult result;
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        result.error = failure(scratch.errorString());
        return result;
    }
    const QString printed = scratch.filePath(QStringLiteral("export.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    printer.setPageSize(QPageSize(regionUsesLetter() ? QPageSize::Letter : QPageSize::A4));
    {
        QTextDocument document;
        document.setHtml(html);
        document.print(&printer);
    }
    QFile output(printed);
    if (printer.printerState() == QPrinter::Error || !output.exists() || output.size() <= 0) {
        result.error = failure(QStringLiteral("the PDF could not be created"));
        return result;
    }
    if (!output.open(QIODevice::ReadOnly)) {
        result.error = failure(output.errorString());
        return result;
    }
    return writeReplacing(path, output.readAll());
}

} // namespace

QString convertBody(const QString& body, Format format)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return body;
    const QJsonArray ops = document.array();
    switch (format) {
    case Markdown:
        return DeltaConverter::toMarkdown(ops);
    case Html:
    case Pdf:
        return DeltaConverter::toHtml(ops);
    default:
        return DeltaConverter::toPlainText(ops);
    }
}

QString suggestFilename(const Note& note, Format format)
{
    QString name = note.title();
    if (name.isEmpty())
        name = QStringLiteral("note-%1").arg(note.id.left(8));
    return sanitizeFilename(name) + formatExtension(format);
}

ExportResult exportNote(const Note& note, const QString& path, Format format, bool includeAttachments)
{
    Q_UNUSED(includeAttachments)
    const QString content = convertBody(note.body, format);
    if (format == Pdf)
        return writePdf(path, content);
    QByteArray bytes = content.toUtf8();
    // Browsers read a file without a declared character set in a legacy encoding
    // unless it starts with the UTF-8 byte order mark.
    if (format == Html)
        bytes.prepend("\xEF\xBB\xBF");
    return writeReplacing(path, bytes);
}

} // namespace ExportService
