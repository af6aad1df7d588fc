#include "document/HtmlToDelta.h"

#include "document/DeltaSerializer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

namespace HtmlToDelta {

namespace {

// A document that refuses every resource. The stock document reads the style sheets
// and background images that markup names, from any local path, while it parses; a
// pasted or imported page naming a huge file, a device or a FIFO would stall the
// program, and a page should not reach local files at all. Only the names of images
// are ever wanted here.
class InertTextDocument : public QTextDocument
{
public:
    InertTextDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

QString cleanHtml(const QString& html)
{
    // Page furniture and active content, with everything inside; an element whose
    // closing tag is missing is left for the parser.
    static const QRegularExpression stripTags(
        QStringLiteral("<(script|style|nav|header|footer|aside|iframe|noscript)[^>]*>.*?</\\1>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString cleaned = html;
    cleaned.remove(stripTags);
    return cleaned;
}

QJsonObject lineOp(const QJsonObject& attributes = QJsonObject())
{
    QJsonObject op;
    op.insert(QLatin1String("insert"), QStringLiteral("\n"));
    if (!attributes.isEmpty())
        op.insert(QLatin1String("attributes"), attributes);
    return op;
}

QJsonArray singleLine()
{
    return QJsonArray{lineOp()};
}

QJsonObject embedOp(const QString& kind, const QString& value)
{
    QJsonObject embed;
    embed.insert(kind, value);
    QJsonObject op;
    op.insert(QLatin1String("insert"), embed);
    return op;
}

void appendTableEmbed(QTextTable* table, QJsonArray& ops)
{
    const int rows = table->rows();
    const int columns = table->columns();
    QJsonArray cells;
    for (int row = 0; row < rows; ++row) {
        QJsonArray cellsOfRow;
        // A spanning cell is read at every position it covers, so each row keeps the
        // full column count.
        for (int column = 0; column < columns; ++column)
            cellsOfRow.append(DeltaSerializer::serializeCell(table->cellAt(row, column)));
        cells.append(cellsOfRow);
    }
    QJsonObject object;
    object.insert(QLatin1String("cells"), cells);
    object.insert(QLatin1String("hasHeader"), rows > 0);
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    ops.append(embedOp(QStringLiteral("table"), text));
    ops.append(lineOp());
}

QJsonObject lineAttributes(const QTextBlock& block)
{
    QJsonObject attributes;
    const int level = block.blockFormat().headingLevel();
    if (level >= 1 && level <= 6)
        attributes.insert(QLatin1String("header"), level);
    if (const QTextList* list = block.textList()) {
        const int style = list->format().style();
        if (style >= QTextListFormat::ListUpperRoman && style <= QTextListFormat::ListDecimal)
            attributes.insert(QLatin1String("list"), QStringLiteral("ordered"));
        else if (style >= QTextListFormat::ListSquare && style <= QTextListFormat::ListDisc)
            attributes.insert(QLatin1String("list"), QStringLiteral("bullet"));
    }
    return attributes;
}

QJsonObject inlineAttributes(const QTextCharFormat& format)
{
    QJsonObject attributes;
    if (format.fontWeight() > 699)
        attributes.insert(QLatin1String("bold"), true);
    if (format.fontItalic())
        attributes.insert(QLatin1String("italic"), true);
    if (format.fontUnderline() && !format.isAnchor())
        attributes.insert(QLatin1String("underline"), true);
    if (format.fontStrikeOut())
        attributes.insert(QLatin1String("strike"), true);
    // The HTML reader shows <code>, <pre> and Markdown code spans in the "monospace"
    // family without setting fixed pitch; the document writer takes either as code,
    // and so must this, or code would be lost on every paste.
    if (format.fontFixedPitch()
        || format.fontFamilies().toStringList().contains(QLatin1String("monospace")))
        attributes.insert(QLatin1String("code"), true);
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        attributes.insert(QLatin1String("link"), format.anchorHref());
    return attributes;
}

void appendFragment(const QTextFragment& fragment, QJsonArray& ops)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString text = fragment.text();
    if (format.isImageFormat()) {
        // The URL prefix of the program's own attachments; any other image stays a
        // reference that no handler draws.
        static const QString kAttachmentScheme = QStringLiteral("ombrel-notes://attachment/");
        const QString name = format.toImageFormat().name();
        if (name.isEmpty())
            return;
        const QString kind = name.startsWith(kAttachmentScheme)
                                 ? QStringLiteral("ombrel-notes-attachment")
                                 : QStringLiteral("image");
        // Identical images side by side can share one fragment; each object character
        // is one picture and must stay one.
        const int count = int(text.count(QChar::ObjectReplacementCharacter));
        for (int i = 0; i < count; ++i)
            ops.append(embedOp(kind, name));
        return;
    }

    QString plain = text;
    plain.remove(QChar::ObjectReplacementCharacter);
    if (plain.isEmpty())
        return;
    QJsonObject op;
    const QJsonObject attributes = inlineAttributes(format);
    if (!attributes.isEmpty())
        op.insert(QLatin1String("attributes"), attributes);
    op.insert(QLatin1String("insert"), plain);
    ops.append(op);
}

} // namespace

QJsonArray convert(const QString& html)
{
    if (html.trimmed().isEmpty())
        return singleLine();

    InertTextDocument document;
    document.setHtml(cleanHtml(html));

    QJsonArray ops;
    QSet<QTextTable*> writtenTables;
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next()) {
        if (QTextTable* table = QTextCursor(block).currentTable()) {
            // Written once, where its first block stands; a table inside a cell is
            // innermost for its own blocks and follows its outer table.
            if (!writtenTables.contains(table)) {
                writtenTables.insert(table);
                appendTableEmbed(table, ops);
            }
            continue;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                appendFragment(fragment, ops);
        }
        ops.append(lineOp(lineAttributes(block)));
    }
    return ops.isEmpty() ? singleLine() : ops;
}

QJsonArray fromMarkdown(const QString& markdown)
{
    if (markdown.trimmed().isEmpty())
        return singleLine();
    // Markdown may carry raw HTML, which the reader hands to the same HTML parser, so
    // this document must refuse resources as well.
    InertTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    return convert(document.toHtml());
}

} // namespace HtmlToDelta
