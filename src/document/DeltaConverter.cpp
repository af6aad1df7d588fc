#include "document/DeltaConverter.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QStringView>

namespace DeltaConverter {

namespace {

using namespace DeltaFormat;

// A piece of the line being rebuilt: text with the attributes of the op it came from,
// or an attachment or picture that stood there.
struct Fragment {
    QString text;
    QJsonObject attributes;
    bool isEmbed = false;
    QString attachmentId; // the program's own attachment; empty for an outside picture
    QString imageAddress; // the address an "image" embed names outside the program
};

const QString& fallbackName()
{
    static const QString name = QStringLiteral("Attachment");
    return name;
}

QString shownName(const AttachmentLink* link)
{
    return link && !link->name.isEmpty() ? link->name : fallbackName();
}

// The paperclip that marks a file where it stood, as the editor's chip does.
QString paperclip()
{
    const char32_t clip = 0x1F4CE;
    return QString::fromUcs4(&clip, 1) + QLatin1Char(' ');
}

bool hasLink(const QJsonObject& attributes)
{
    return attributes.contains(kLinkKey);
}

QString linkUrl(const QJsonObject& attributes)
{
    return attributes.value(kLinkKey).toString();
}

// Whether an exported page may carry this link as an href. A note's links come from
// pasted and imported pages as well as from the user, and the exported page is opened
// in a browser: a javascript:, data: or file: target there runs code or reaches local
// files on a click. Only the schemes a reader expects to follow, the program's own
// attachment links and relative links pass.
bool isSafeHref(const QString& url)
{
    // Browsers ignore surrounding control characters and spaces and every tab and line
    // break inside a URL before they read its scheme; so must this test.
    QString cleaned;
    cleaned.reserve(url.size());
    for (const QChar ch : url) {
        if (ch != QLatin1Char('\t') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r'))
            cleaned.append(ch);
    }
    int begin = 0;
    int end = cleaned.size();
    while (begin < end && cleaned.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && cleaned.at(end - 1).unicode() <= 0x20)
        --end;
    cleaned = cleaned.mid(begin, end - begin);

    for (int i = 0; i < cleaned.size(); ++i) {
        const QChar ch = cleaned.at(i);
        if (ch == QLatin1Char('/') || ch == QLatin1Char('?') || ch == QLatin1Char('#'))
            return true; // no scheme before the path, query or fragment: relative
        if (ch != QLatin1Char(':'))
            continue;
        if (i == 0)
            return true; // a scheme cannot be empty, so a leading colon is part of a path
        const QString scheme = cleaned.left(i).toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto"))
            return true;
        return cleaned.startsWith(kAttachmentUrlPrefix, Qt::CaseInsensitive);
    }
    return true; // no colon at all: a relative link
}

// Markdown reads these in a link's text or a name as marks of its own.
QString escapeMarkdownText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar ch : text) {
        if (QStringView(u"\\[]*_`<>").contains(ch))
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return escaped;
}

// A link destination ends at a space or an unmatched parenthesis.
QString markdownDestination(QString address)
{
    address.replace(QLatin1Char(' '), QLatin1String("%20"));
    address.replace(QLatin1Char('('), QLatin1String("%28"));
    address.replace(QLatin1Char(')'), QLatin1String("%29"));
    address.replace(QLatin1Char('<'), QLatin1String("%3C"));
    address.replace(QLatin1Char('>'), QLatin1String("%3E"));
    return address;
}

QString markdownLink(const QString& content, const QString& url)
{
    if (!isSafeHref(url))
        return content;
    return QLatin1Char('[') + content + QStringLiteral("](") + url + QLatin1Char(')');
}

QString htmlLink(const QString& url, const QString& content)
{
    if (!isSafeHref(url))
        return content;
    return QStringLiteral("<a href=\"") + url.toHtmlEscaped() + QStringLiteral("\">") + content +
           QStringLiteral("</a>");
}

QString wrap(const QString& text, const QString& marker)
{
    return marker + text + marker;
}

QString wrapTag(const QString& text, const char* tag)
{
    const QString name = QLatin1String(tag);
    return QLatin1Char('<') + name + QLatin1Char('>') + text + QStringLiteral("</") + name + QLatin1Char('>');
}

// ---- tables -------------------------------------------------------------------------

QString escapeCell(QString text)
{
    // A bar would end the cell and a newline the row of a pipe table.
    text.replace(QLatin1Char('|'), QLatin1String("\\|"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString cellValueToMarkdown(const QJsonValue& cell, bool headerRow)
{
    if (cell.isString())
        return escapeCell(withLinesKept(cell.toString()));
    if (!cell.isArray())
        return QString();
    QString result;
    for (const DeltaOp& op : DeltaParser::parse(cell.toArray())) {
        if (op.type != DeltaOp::InsertText || op.text.isEmpty() || op.text == kNewline)
            continue; // paragraphs of a cell run together: a pipe table has no breaks
        const QJsonObject& attributes = op.attributes;
        QString piece = escapeCell(op.text);
        if (isOn(attributes, kCodeKey))
            piece = wrap(piece, QStringLiteral("`"));
        // A header row is already bold in every Markdown viewer.
        if (isOn(attributes, kBoldKey) && !headerRow)
            piece = wrap(piece, QStringLiteral("**"));
        if (isOn(attributes, kItalicKey))
            piece = wrap(piece, QStringLiteral("*"));
        if (isOn(attributes, kStrikeKey))
            piece = wrap(piece, QStringLiteral("~~"));
        if (hasLink(attributes))
            piece = markdownLink(piece, linkUrl(attributes));
        result += piece;
    }
    return result;
}

// A table too large to lay out as a grid is written as the text of its cells: one
// paragraph per row that holds any, its cells' texts between bars, each row only as
// long as it was stored. Padding every row to the longest would let a short body
// fill megabytes.
template <typename RenderCell>
QString renderTableText(const DeltaTable& table, RenderCell renderCell, const QString& before,
                        const QString& after)
{
    QString result;
    for (const QJsonValue& row : table.rows) {
        QStringList texts;
        for (const QJsonValue& cell : row.toArray()) {
            const QString text = renderCell(cell);
            if (!text.isEmpty())
                texts.append(text);
        }
        if (!texts.isEmpty())
            result += before + texts.join(QStringLiteral(" | ")) + after;
    }
    return result;
}

QString renderTableEmbedMarkdown(const QString& value)
{
    const DeltaTable table = DeltaParser::parseTable(value);
    const int columns = table.columns;
    if (table.rows.isEmpty() || columns == 0)
        return QString();
    if (table.isTooLarge()) {
        QString text = renderTableText(
            table, [](const QJsonValue& cell) { return cellValueToMarkdown(cell, false); }, QString(),
            QStringLiteral("\n\n"));
        text.chop(1); // the table's own line end follows
        return text;
    }

    QString result;
    for (int i = 0; i < table.rows.size(); ++i) {
        const QJsonArray row = table.rows.at(i).toArray();
        result += QLatin1Char('|');
        for (int j = 0; j < columns; ++j) {
            const QJsonValue cell = j < row.size() ? row.at(j) : QJsonValue(QJsonValue::Null);
            result += QLatin1Char(' ') + cellValueToMarkdown(cell, table.hasHeader && i == 0) +
                      QStringLiteral(" |");
        }
        result += QLatin1Char('\n');
        if (i == 0) {
            // Pipe tables need the separator even without a header row.
            result += QLatin1Char('|');
            for (int j = 0; j < columns; ++j)
                result += QStringLiteral(" --- |");
            result += QLatin1Char('\n');
        }
    }
    return result;
}

QString inlineHtml(const QString& escapedText, const QJsonObject& attributes, bool codeMark)
{
    QString piece = escapedText;
    if (isOn(attributes, kBoldKey))
        piece = wrapTag(piece, "strong");
    if (isOn(attributes, kItalicKey))
        piece = wrapTag(piece, "em");
    if (isOn(attributes, kUnderlineKey))
        piece = wrapTag(piece, "u");
    if (isOn(attributes, kStrikeKey))
        piece = wrapTag(piece, "del");
    if (codeMark && isOn(attributes, kCodeKey))
        piece = wrapTag(piece, "code");
    if (hasLink(attributes))
        piece = htmlLink(linkUrl(attributes), piece);
    return piece;
}

QString cellValueToHtml(const QJsonValue& cell)
{
    if (cell.isString())
        return withLinesKept(cell.toString()).toHtmlEscaped();
    if (!cell.isArray())
        return QString();
    QString result;
    for (const DeltaOp& op : DeltaParser::parse(cell.toArray())) {
        if (op.type != DeltaOp::InsertText || op.text.isEmpty())
            continue;
        if (op.text == kNewline) {
            result += QStringLiteral("<br>");
            continue;
        }
        QString escaped = op.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        result += inlineHtml(escaped, op.attributes, true);
    }
    return result;
}

QString renderTableEmbedHtml(const QString& value)
{
    const DeltaTable table = DeltaParser::parseTable(value);
    if (table.rows.isEmpty())
        return QString();
    if (table.isTooLarge())
        return renderTableText(table, cellValueToHtml, QStringLiteral("<p>"), QStringLiteral("</p>\n"));
    QString result = QStringLiteral(
        "<table border=\"1\" cellpadding=\"6\" cellspacing=\"0\" style=\"border-collapse:collapse\">\n");
    for (int i = 0; i < table.rows.size(); ++i) {
        const bool headerRow = table.hasHeader && i == 0;
        result += QStringLiteral("  <tr>");
        for (const QJsonValue& cell : table.rows.at(i).toArray()) {
            QString content = cellValueToHtml(cell);
            if (content.isEmpty())
                content = QStringLiteral("&nbsp;"); // keeps an empty cell's borders drawn
            result += wrapTag(content, headerRow ? "th" : "td");
        }
        result += QStringLiteral("</tr>\n");
    }
    result += QStringLiteral("</table>\n");
    return result;
}

// ---- attachments --------------------------------------------------------------------

QString embedMarkdown(const Fragment& fragment, const AttachmentLinks& attachments)
{
    if (fragment.attachmentId.isEmpty()) {
        const QString label = QStringLiteral("Image");
        return markdownLink(label, fragment.imageAddress);
    }
    const auto found = attachments.constFind(fragment.attachmentId);
    const AttachmentLink* link = found == attachments.constEnd() ? nullptr : &*found;
    const QString name = escapeMarkdownText(shownName(link));
    if (!link || link->address.isEmpty())
        return name;
    const QString destination = markdownDestination(link->address);
    return (link->isImage ? QStringLiteral("![") : QStringLiteral("[")) + name + QStringLiteral("](") +
           destination + QLatin1Char(')');
}

QString embedHtml(const Fragment& fragment, const AttachmentLinks& attachments)
{
    if (fragment.attachmentId.isEmpty())
        return htmlLink(fragment.imageAddress, QStringLiteral("Image"));
    const auto found = attachments.constFind(fragment.attachmentId);
    const AttachmentLink* link = found == attachments.constEnd() ? nullptr : &*found;
    const QString name = shownName(link).toHtmlEscaped();
    if (link && link->isImage && !link->address.isEmpty())
        return QStringLiteral("<img src=\"") + link->address.toHtmlEscaped() + QStringLiteral("\" alt=\"") +
               name + QStringLiteral("\">");
    const QString label = paperclip() + name;
    if (!link || link->address.isEmpty())
        return label;
    return QStringLiteral("<a href=\"") + link->address.toHtmlEscaped() + QStringLiteral("\">") + label +
           QStringLiteral("</a>");
}

// The attachment or picture an embed stands for; false for any other embed.
bool embedFragment(const QJsonObject& embed, Fragment* fragment)
{
    const QString kind = embedKind(embed);
    if (kind != kAttachmentKind && kind != kImageKind)
        return false;
    const QString value = embedValue(embed);
    if (value.isEmpty())
        return false;
    fragment->isEmbed = true;
    if (kind == kAttachmentKind || isAttachmentUrl(value))
        fragment->attachmentId = attachmentIdFromUrl(value);
    else
        fragment->imageAddress = value;
    return !fragment->attachmentId.isEmpty() || !fragment->imageAddress.isEmpty();
}

// The room for repeated link addresses: the body's text, addresses and tables.
qsizetype bodySize(const QList<DeltaOp>& ops)
{
    qsizetype size = 0;
    for (const DeltaOp& op : ops)
        size += op.text.size() + linkUrl(op.attributes).size() + embedValue(op.embed).size();
    return size;
}

// ---- line rebuilding ----------------------------------------------------------------

// Rebuilds the body's lines the same way for both renderers: the text since the last
// newline is pending until a newline ends the line (with that newline op's attributes
// as line attributes), a divider or table ends it early, or the body ends.
template <typename Renderer> void walkLines(const QJsonArray& body, Renderer& renderer)
{
    QList<Fragment> pending;
    const QList<DeltaOp> ops = DeltaParser::parse(body);
    LinkRepeatBudget linkBudget(bodySize(ops));
    for (const DeltaOp& op : ops) {
        if (op.type == DeltaOp::InsertText) {
            // A link goes on to the later lines with text while the body's budget for
            // repeated addresses lasts; past it, only the first line keeps it.
            QJsonObject pieceAttributes = op.attributes;
            bool linkPlaced = !op.attributes.contains(kLinkKey) ||
                              linkBudget.allow(linkUrl(op.attributes).size(), laterTextLines(op.text));
            auto addPiece = [&](const QString& text) {
                pending.append({text, pieceAttributes, false, {}, {}});
                if (!linkPlaced) {
                    pieceAttributes = withoutLink(op.attributes);
                    linkPlaced = true;
                }
            };
            int cut = 0;
            for (int i = 0; i < op.text.size(); ++i) {
                if (op.text.at(i) != QLatin1Char('\n'))
                    continue;
                if (i > cut)
                    addPiece(op.text.mid(cut, i - cut));
                renderer.flushLine(pending, op.attributes);
                pending.clear();
                cut = i + 1;
            }
            if (cut < op.text.size())
                addPiece(op.text.mid(cut));
        } else if (op.type == DeltaOp::InsertEmbed) {
            const QString kind = embedKind(op.embed);
            if (kind != kDividerKind && kind != kTableKind) {
                // An attachment or picture stays in its line; other embeds say nothing.
                Fragment fragment;
                if (embedFragment(op.embed, &fragment))
                    pending.append(fragment);
                continue;
            }
            if (!pending.isEmpty()) {
                renderer.flushLine(pending, QJsonObject());
                pending.clear();
            }
            if (kind == kDividerKind)
                renderer.divider();
            else
                renderer.table(op.embed.value(kTableKind).toString());
        }
    }
    if (!pending.isEmpty())
        renderer.flushLine(pending, QJsonObject());
}

enum class MarkdownLineState {
    Paragraph = 0,
    Heading = 1,
    List = 2,
    Code = 3,
    Quote = 4,
    Divider = 5,
    Start = 6
};

struct MarkdownRenderer {
    explicit MarkdownRenderer(const AttachmentLinks& links) : attachments(links) {}

    const AttachmentLinks& attachments;
    QString out;
    MarkdownLineState state = MarkdownLineState::Start;

    void ensureBlankLine()
    {
        if (out.isEmpty() || out.endsWith(QLatin1String("\n\n")))
            return;
        out += out.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }

    bool inBlockRun() const { return state == MarkdownLineState::List || state == MarkdownLineState::Code; }

    void flushLine(const QList<Fragment>& fragments, const QJsonObject& line)
    {
        const int level = headerLevel(line);
        const QString list = line.value(kListKey).toString();

        MarkdownLineState kind = MarkdownLineState::Paragraph;
        QString prefix;
        if (level > 0) {
            kind = MarkdownLineState::Heading;
            prefix = QString(level, QLatin1Char('#')) + QLatin1Char(' ');
        } else if (!list.isEmpty()) {
            kind = MarkdownLineState::List;
            if (list == kListBullet)
                prefix = QStringLiteral("- ");
            else if (list == kListOrdered)
                prefix = QStringLiteral("1. "); // Markdown viewers number the items themselves
            else if (list == kListChecked)
                prefix = QStringLiteral("- [x] ");
            else if (list == kListUnchecked)
                prefix = QStringLiteral("- [ ] ");
        } else if (line.contains(kCodeBlockKey)) {
            kind = MarkdownLineState::Code;
            prefix = QStringLiteral("    ");
        } else if (isOn(line, kBlockquoteKey)) {
            kind = MarkdownLineState::Quote;
            prefix = QStringLiteral("> ");
        }

        QString text;
        for (const Fragment& fragment : fragments) {
            if (fragment.isEmbed) {
                text += embedMarkdown(fragment, attachments);
                continue;
            }
            QString piece = fragment.text;
            // Headings are bold in every viewer already.
            if (isOn(fragment.attributes, kBoldKey) && kind != MarkdownLineState::Heading)
                piece = wrap(piece, QStringLiteral("**"));
            if (isOn(fragment.attributes, kItalicKey))
                piece = wrap(piece, QStringLiteral("*"));
            // The stored body marks all code-block text as code; inside an indented code
            // block backticks would show up literally.
            if (isOn(fragment.attributes, kCodeKey) && kind != MarkdownLineState::Code)
                piece = wrap(piece, QStringLiteral("`"));
            if (isOn(fragment.attributes, kStrikeKey))
                piece = wrap(piece, QStringLiteral("~~"));
            if (hasLink(fragment.attributes))
                piece = markdownLink(piece, linkUrl(fragment.attributes));
            text += piece;
        }

        const bool blank = text.trimmed().isEmpty();
        if (kind == MarkdownLineState::Heading && blank)
            return; // an empty "#" line would be a heading with no title
        if (kind == MarkdownLineState::Paragraph && blank) {
            ensureBlankLine();
            state = MarkdownLineState::Paragraph;
            return;
        }

        const bool kindIsRun = kind == MarkdownLineState::List || kind == MarkdownLineState::Code;
        if (inBlockRun() && kind != state)
            ensureBlankLine();
        if (kindIsRun && state != MarkdownLineState::Start && !inBlockRun())
            ensureBlankLine();
        out += prefix + text + (kindIsRun ? QStringLiteral("\n") : QStringLiteral("\n\n"));
        state = kind;
    }

    void divider()
    {
        if (inBlockRun())
            ensureBlankLine();
        out += QStringLiteral("---\n\n");
        state = MarkdownLineState::Divider;
    }

    void table(const QString& value)
    {
        if (inBlockRun())
            ensureBlankLine();
        out += renderTableEmbedMarkdown(value) + QLatin1Char('\n');
        state = MarkdownLineState::Paragraph;
    }
};

struct HtmlRenderer {
    explicit HtmlRenderer(const AttachmentLinks& links) : attachments(links) {}

    const AttachmentLinks& attachments;
    QString out = QStringLiteral("<html><body>\n");
    // The list the last lines opened: its closing tag, empty when none is open.
    QString openListEnd;
    QString openListKind;

    void closeList()
    {
        if (openListEnd.isEmpty())
            return;
        out += openListEnd;
        openListEnd.clear();
        openListKind.clear();
    }

    // Consecutive items of one kind share one list; checked and open items share a
    // checklist, whose items show their state as a box that reads the same in a browser,
    // in a word processor and as plain text; the class keeps it for readers that know it.
    void enterList(const QString& list)
    {
        const QString kind = isChecklistKind(list) ? QStringLiteral("checklist") : list;
        if (kind == openListKind)
            return;
        closeList();
        openListKind = kind;
        if (list == kListOrdered) {
            out += QStringLiteral("<ol>\n");
            openListEnd = QStringLiteral("</ol>\n");
        } else if (kind == QLatin1String("checklist")) {
            out += QStringLiteral("<ul class=\"checklist\" style=\"list-style-type:none\">\n");
            openListEnd = QStringLiteral("</ul>\n");
        } else {
            out += QStringLiteral("<ul>\n");
            openListEnd = QStringLiteral("</ul>\n");
        }
    }

    static QString alignment(const QJsonObject& line)
    {
        const QString align = line.value(kAlignKey).toString();
        if (align == kAlignCenter || align == kAlignRight || align == kAlignJustify)
            return QStringLiteral(" align=\"") + align + QLatin1Char('"');
        return QString();
    }

    void flushLine(const QList<Fragment>& fragments, const QJsonObject& line)
    {
        const int level = headerLevel(line);
        const bool quote = isOn(line, kBlockquoteKey);
        const bool codeBlock = level == 0 && !quote && line.contains(kCodeBlockKey);
        const QString list = line.value(kListKey).toString();
        const bool listItem = level == 0 && !quote && !codeBlock &&
                              (list == kListBullet || list == kListOrdered || isChecklistKind(list));

        QString content;
        for (const Fragment& fragment : fragments) {
            if (fragment.isEmbed) {
                content += embedHtml(fragment, attachments);
                continue;
            }
            // The stored body marks all code-block text as code; a <code> inside the
            // block's own <pre><code> would say nothing more.
            content += inlineHtml(fragment.text.toHtmlEscaped(), fragment.attributes, !codeBlock);
        }

        const QString align = alignment(line);
        if (listItem) {
            enterList(list);
            if (list == kListChecked) {
                out += QStringLiteral("<li class=\"checked\"") + align + QStringLiteral(">\u2611 <s>") +
                       content + QStringLiteral("</s></li>\n");
            } else if (list == kListUnchecked) {
                out += QStringLiteral("<li class=\"unchecked\"") + align + QStringLiteral(">\u2610 ") +
                       content + QStringLiteral("</li>\n");
            } else {
                out += QStringLiteral("<li") + align + QLatin1Char('>') + content + QStringLiteral("</li>\n");
            }
            return;
        }
        closeList();
        if (level > 0) {
            const QString tag = QLatin1Char('h') + QString::number(level);
            out += QLatin1Char('<') + tag + align + QLatin1Char('>') + content + QStringLiteral("</") + tag +
                   QStringLiteral(">\n");
        } else if (quote) {
            out += QStringLiteral("<blockquote") + align + QLatin1Char('>') + content +
                   QStringLiteral("</blockquote>\n");
        } else if (codeBlock) {
            out += QStringLiteral("<pre><code>") + content + QStringLiteral("</code></pre>\n");
        } else {
            out += QStringLiteral("<p") + align + QLatin1Char('>') + content + QStringLiteral("</p>\n");
        }
    }

    void divider()
    {
        closeList();
        out += QStringLiteral("<hr>\n");
    }

    void table(const QString& value)
    {
        closeList();
        out += renderTableEmbedHtml(value);
    }
};

} // namespace

QStringList attachmentIds(const QJsonArray& ops)
{
    QStringList ids;
    QSet<QString> seen;
    for (const DeltaOp& op : DeltaParser::parse(ops)) {
        Fragment fragment;
        if (op.type != DeltaOp::InsertEmbed || !embedFragment(op.embed, &fragment) ||
            fragment.attachmentId.isEmpty())
            continue;
        if (!seen.contains(fragment.attachmentId)) {
            seen.insert(fragment.attachmentId);
            ids.append(fragment.attachmentId);
        }
    }
    return ids;
}

QString toPlainText(const QJsonArray& ops)
{
    QString result;
    for (const DeltaOp& op : DeltaParser::parse(ops)) {
        if (op.type == DeltaOp::InsertText)
            result += op.text;
    }
    return result;
}

QString toPlainText(const QString& body)
{
    if (body.isEmpty())
        return QString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return body; // not a Delta body: it already is plain text
    return toPlainText(document.array());
}

QString toMarkdown(const QJsonArray& ops, const AttachmentLinks& attachments)
{
    MarkdownRenderer renderer(attachments);
    walkLines(ops, renderer);
    QString& out = renderer.out;
    int end = out.size();
    while (end > 0 && (out.at(end - 1) == QLatin1Char('\n') || out.at(end - 1) == QLatin1Char(' ')))
        --end;
    out.truncate(end);
    if (!out.isEmpty())
        out += QLatin1Char('\n');
    return out;
}

QString toHtml(const QJsonArray& ops, const AttachmentLinks& attachments)
{
    HtmlRenderer renderer(attachments);
    walkLines(ops, renderer);
    renderer.closeList();
    return renderer.out + QStringLiteral("</body></html>");
}

QString textToHtml(const QString& text)
{
    QString out = QStringLiteral("<html><body>\n");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const bool endsLine = i + 1 < lines.size();
        if (!endsLine && lines.at(i).isEmpty() && i > 0)
            break; // the text's last line end opens no line of its own
        out += QStringLiteral("<p>") + withLinesKept(lines.at(i), endsLine).toHtmlEscaped() +
               QStringLiteral("</p>\n");
    }
    return out + QStringLiteral("</body></html>");
}

} // namespace DeltaConverter
