#include "document/HtmlToDelta.h"

#include "document/DeltaFormat.h"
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

using namespace DeltaFormat;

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

// Page furniture and active content, each with everything inside: from an opening
// tag (any letter case, any attributes) to the nearest closing tag of the same name,
// across lines. An element whose closing tag is missing is left for the parser.
//
// A pattern that tries, at every opening tag, to reach a closing tag is quadratic
// when the closing tags are missing: a pasted page of thousands of unclosed <script>
// tags would freeze the program for seconds. This scan gives the same result in one
// pass, because once the nearest '>' or the nearest closing tag of a name has been
// found (or found missing) from some point on, that answer holds for every later
// starting point up to it.
QString cleanHtml(const QString& html)
{
    static const QLatin1String names[] = {
        QLatin1String("script"), QLatin1String("style"), QLatin1String("nav"),    QLatin1String("header"),
        QLatin1String("footer"), QLatin1String("aside"), QLatin1String("iframe"), QLatin1String("noscript"),
    };
    constexpr int nameCount = int(sizeof(names) / sizeof(names[0]));

    // The nearest match at or after `from`, remembered as (searched from, found at);
    // -1 found means there is none at or after the remembered start.
    struct Nearest {
        qsizetype from = -1;
        qsizetype at = -1;
    };
    auto nearest = [](Nearest& memo, qsizetype from, auto search) {
        if (memo.from >= 0 && from >= memo.from && (memo.at < 0 || from <= memo.at))
            return memo.at;
        memo.from = from;
        memo.at = search(from);
        return memo.at;
    };

    const QStringView text(html);
    const qsizetype size = text.size();
    Nearest closingBracket;
    Nearest closingTag[nameCount];
    QString closers[nameCount];
    for (int k = 0; k < nameCount; ++k)
        closers[k] = QStringLiteral("</") + names[k] + QLatin1Char('>');

    QString cleaned;
    qsizetype copied = 0;
    qsizetype i = 0;
    while ((i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        qsizetype end = -1;
        for (int k = 0; k < nameCount; ++k) {
            const qsizetype nameLength = names[k].size();
            if (i + 1 + nameLength > size ||
                text.mid(i + 1, nameLength).compare(names[k], Qt::CaseInsensitive) != 0)
                continue;
            // No name starts another, so this is the only element that can begin here.
            const qsizetype bracket = nearest(
                closingBracket, i + 1, [&](qsizetype from) { return text.indexOf(QLatin1Char('>'), from); });
            if (bracket < 0)
                break;
            const qsizetype closer = nearest(closingTag[k], bracket + 1, [&](qsizetype from) {
                return text.indexOf(closers[k], from, Qt::CaseInsensitive);
            });
            if (closer >= 0)
                end = closer + closers[k].size();
            break;
        }
        if (end < 0) {
            ++i;
            continue;
        }
        if (cleaned.isEmpty())
            cleaned.reserve(size);
        cleaned.append(text.mid(copied, i - copied));
        copied = i = end;
    }
    if (copied == 0)
        return html;
    cleaned.append(text.mid(copied));
    return cleaned;
}

// The toolkit's HTML reader knows strike-through only as <s>; <del> and <strike>, which
// other programs and this program's own HTML export write, would lose their marks.
QString withStrikeTags(const QString& html)
{
    static const QRegularExpression strikeTag(QStringLiteral("<(/?)(?:del|strike)(?=[\\s/>])"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("<del"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("<strike"), Qt::CaseInsensitive))
        return html;
    QString replaced = html;
    replaced.replace(strikeTag, QStringLiteral("<\\1s"));
    return replaced;
}

QJsonObject lineOp(const QJsonObject& attributes = QJsonObject())
{
    QJsonObject op;
    op.insert(kInsertKey, kNewline);
    if (!attributes.isEmpty())
        op.insert(kAttributesKey, attributes);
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
    op.insert(kInsertKey, embed);
    return op;
}

void appendTableEmbed(QTextTable* table, QJsonArray& ops)
{
    const int rows = table->rows();
    const int columns = table->columns();
    QJsonArray cells;
    for (int row = 0; row < rows; ++row) {
        QJsonArray cellsOfRow;
        // Every row keeps the full column count. A spanning cell's text belongs to its
        // first position only: the Markdown reader makes one cell spanning three out of
        // "| d |  |  |", whose empty cells must stay empty.
        for (int column = 0; column < columns; ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            const bool ownPosition = cell.row() == row && cell.column() == column;
            cellsOfRow.append(ownPosition ? DeltaSerializer::serializeCell(cell) : QJsonArray());
        }
        cells.append(cellsOfRow);
    }
    QJsonObject object;
    object.insert(kCellsKey, cells);
    object.insert(kHasHeaderKey, rows > 0);
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    ops.append(embedOp(QString(kTableKind), text));
    ops.append(lineOp());
}

QJsonObject lineAttributes(const QTextBlock& block)
{
    QJsonObject attributes;
    const int level = block.blockFormat().headingLevel();
    if (level >= 1 && level <= 6)
        attributes.insert(kHeaderKey, level);
    if (const QTextList* list = block.textList()) {
        const int style = list->format().style();
        // A task item ("- [ ] a", "* [x] b", in HTML <li class="checked">) is a
        // checklist line, whatever its list marks it with.
        const QTextBlockFormat::MarkerType marker = block.blockFormat().marker();
        if (marker == QTextBlockFormat::MarkerType::Checked)
            attributes.insert(kListKey, QString(kListChecked));
        else if (marker == QTextBlockFormat::MarkerType::Unchecked)
            attributes.insert(kListKey, QString(kListUnchecked));
        else if (style >= QTextListFormat::ListUpperRoman && style <= QTextListFormat::ListDecimal)
            attributes.insert(kListKey, QString(kListOrdered));
        else if (style >= QTextListFormat::ListSquare && style <= QTextListFormat::ListDisc)
            attributes.insert(kListKey, QString(kListBullet));
    }
    return attributes;
}

void appendFragment(const QTextFragment& fragment, QJsonArray& ops)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString text = fragment.text();
    if (format.isImageFormat()) {
        // An image at one of the program's own attachment addresses is that attachment;
        // any other image stays a reference that no handler draws.
        const QString name = format.toImageFormat().name();
        if (name.isEmpty())
            return;
        const QString kind = isAttachmentUrl(name) ? QString(kAttachmentKind) : QString(kImageKind);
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
    const QJsonObject attributes = DeltaSerializer::formattingAttrs(format);
    if (!attributes.isEmpty())
        op.insert(kAttributesKey, attributes);
    op.insert(kInsertKey, plain);
    ops.append(op);
}

// Qt's Markdown reader makes a picture out of an image's alt text, so an image
// without one ("![](x)", as Joplin writes many of its attachments) would vanish from
// the note. Such images are given a stand-in alt text of a private-use character;
// the alt text is never read. Where the reader takes the same characters as literal
// text (in code, raw HTML or a web address) the stand-in is taken out of its HTML
// again, so what the note shows as text is exactly what was written.
const QString kBareImage = QStringLiteral("![](");

QString altTextStandIn()
{
    return QString(QChar(0xE000));
}

QString markedImage()
{
    return QStringLiteral("![") + altTextStandIn() + QStringLiteral("](");
}

bool needsAltTextStandIn(const QString& markdown)
{
    // A text that already holds the stand-in is read as it is, so that nothing of
    // its own could be taken for one.
    return markdown.contains(kBareImage) && !markdown.contains(altTextStandIn());
}

QString withAltTextStandIn(const QString& markdown)
{
    QString marked;
    marked.reserve(markdown.size() + 16);
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = markdown.indexOf(kBareImage, at)) >= 0) {
        // "\![](x)" is a "!" and a link, not an image: it keeps its empty link text.
        qsizetype backslashes = 0;
        while (at - backslashes > 0 && markdown.at(at - backslashes - 1) == QLatin1Char('\\'))
            ++backslashes;
        if (backslashes % 2 == 0) {
            marked.append(QStringView(markdown).mid(copied, at + 2 - copied));
            marked.append(altTextStandIn());
            copied = at + 2;
        }
        at += kBareImage.size();
    }
    marked.append(QStringView(markdown).mid(copied));
    return marked;
}

} // namespace

QJsonArray convert(const QString& html)
{
    if (html.trimmed().isEmpty())
        return singleLine();

    InertTextDocument document;
    document.setHtml(withStrikeTags(cleanHtml(html)));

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
    const bool standIn = needsAltTextStandIn(markdown);
    document.setMarkdown(standIn ? withAltTextStandIn(markdown) : markdown,
                         QTextDocument::MarkdownDialectGitHub);
    QString html = document.toHtml();
    if (standIn) {
        html.replace(markedImage(), kBareImage);
        // The reader may also have put the stand-in somewhere else (an image inside
        // raw HTML keeps its alt text as text); the text held none of its own, so
        // every one left is ours and none may reach the note.
        html.remove(altTextStandIn());
    }
    return convert(html);
}

} // namespace HtmlToDelta
