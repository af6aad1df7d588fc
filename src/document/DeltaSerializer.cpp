#include "document/DeltaSerializer.h"

#include "document/DeltaFormat.h"
#include "document/RichTextProperties.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>

#include <vector>

namespace DeltaSerializer {

namespace {

using namespace DeltaFormat;

// One op as the walk finds it. Attributes are shared through a table, since a note
// has only a handful of distinct formats however many pieces of text it holds.
struct PendingOp {
    QString text;     // inserted text, or the embed's value
    QString embedKey; // the embed's kind; empty for a text op
    int attributes = -1;
    bool isEmbed = false;
};

class OpCollector
{
public:
    std::vector<PendingOp> ops;
    QList<QJsonObject> attributeTable;

    // Neighbouring pieces that give the same attributes are one op: two formats that
    // differ only in what the body does not hold (an empty link target, a dropped
    // object between them) read back as one piece, and a saved body must read back
    // to itself.
    void text(const QString& text, int attributes)
    {
        if (m_textOpen && ops.back().attributes == attributes) {
            ops.back().text += text;
            return;
        }
        ops.push_back({text, QString(), attributes, false});
        m_textOpen = true;
    }
    void embed(const QString& key, const QString& value)
    {
        ops.push_back({value, key, -1, true});
        m_textOpen = false;
    }
    void newline(int attributes = -1)
    {
        // Shared rather than built for each of a long note's lines.
        static const QString newlineText(kNewline);
        ops.push_back({newlineText, QString(), attributes, false});
        m_textOpen = false;
    }

    int charAttributes(const QTextFragment& fragment)
    {
        return lookup(m_charCache, fragment.charFormatIndex(),
                      [&] { return charFormatToAttrs(fragment.charFormat()); });
    }
    int blockAttributes(const QTextBlock& block);

private:
    template <typename Build> int lookup(QHash<int, int>& cache, int formatIndex, Build build)
    {
        const auto it = cache.constFind(formatIndex);
        if (it != cache.constEnd())
            return it.value();
        const QJsonObject attributes = build();
        int id = -1;
        if (!attributes.isEmpty()) {
            // Equal attributes get one id, however many formats give them, so that
            // pieces can be merged by their id.
            const auto known = m_idOfAttributes.constFind(attributes);
            if (known != m_idOfAttributes.constEnd()) {
                id = known.value();
            } else {
                id = attributeTable.size();
                attributeTable.append(attributes);
                m_idOfAttributes.insert(attributes, id);
            }
        }
        cache.insert(formatIndex, id);
        return id;
    }

    QHash<int, int> m_charCache;
    QHash<int, int> m_blockCache;
    QHash<QJsonObject, int> m_idOfAttributes;
    bool m_textOpen = false;
};

bool isEmbedObjectType(int type)
{
    return type == kAttachmentObjectType || type == kDividerObjectType || type == kTableEmbedObjectType ||
           type == kLargeTableObjectType;
}

// The text and embed ops of one paragraph fragment, in order.
void collectFragment(const QTextFragment& fragment, OpCollector& out)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString text = fragment.text();
    const QChar object(QChar::ObjectReplacementCharacter);

    if (isEmbedObjectType(format.objectType())) {
        const QString key = format.property(kEmbedKeyProperty).toString();
        const QString value = format.property(kEmbedValueProperty).toString();
        for (const QChar ch : text) {
            if (ch == object)
                out.embed(key, value);
        }
        return;
    }

    // Object characters without an embed key (an image Qt inserted on its own, an
    // empty embed) have nothing to write and are dropped without splitting the text.
    if (!format.hasProperty(kEmbedKeyProperty)) {
        if (!text.contains(object)) {
            if (!text.isEmpty())
                out.text(text, out.charAttributes(fragment));
            return;
        }
        QString remaining = text;
        remaining.remove(object);
        if (!remaining.isEmpty())
            out.text(remaining, out.charAttributes(fragment));
        return;
    }

    const QString key = format.property(kEmbedKeyProperty).toString();
    const QString value = format.property(kEmbedValueProperty).toString();
    int runStart = 0;
    for (int i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && text.at(i) != object)
            continue;
        if (i > runStart)
            out.text(text.mid(runStart, i - runStart), out.charAttributes(fragment));
        if (!atEnd)
            out.embed(key, value);
        runStart = i + 1;
    }
}

void collectBlockContent(const QTextBlock& block, OpCollector& out)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid())
            collectFragment(fragment, out);
    }
}

void copyExtraAttributes(const QVariant& extra, QJsonObject& attrs)
{
    if (extra.typeId() != QMetaType::QJsonObject)
        return;
    const QJsonObject extraAttrs = extra.toJsonObject();
    for (auto it = extraAttrs.constBegin(); it != extraAttrs.constEnd(); ++it) {
        if (!attrs.contains(it.key()))
            attrs.insert(it.key(), it.value());
    }
}

QJsonObject blockFormatToAttrs(const QTextBlockFormat& format)
{
    QJsonObject attrs;

    bool ok = false;
    const int level = format.property(kHeaderLevelProperty).toInt(&ok);
    if (ok && level >= 1 && level <= 6)
        attrs.insert(kHeaderKey, level);

    // The marker is what the user sees and ticks, so it outranks the stored kind.
    const QTextBlockFormat::MarkerType marker = format.marker();
    if (marker == QTextBlockFormat::MarkerType::Checked) {
        attrs.insert(kListKey, QString(kListChecked));
    } else if (marker == QTextBlockFormat::MarkerType::Unchecked) {
        attrs.insert(kListKey, QString(kListUnchecked));
    } else {
        const QString listType = format.property(kListTypeProperty).toString();
        if (!listType.isEmpty())
            attrs.insert(kListKey, listType);
    }

    if (format.hasProperty(kCodeBlockProperty)) {
        const QVariant value = format.property(kCodeBlockProperty);
        const QString language = value.typeId() == QMetaType::QString ? value.toString() : QString();
        if (!language.isEmpty())
            attrs.insert(kCodeBlockKey, language);
        else
            attrs.insert(kCodeBlockKey, true);
    }

    if (format.boolProperty(kBlockquoteProperty))
        attrs.insert(kBlockquoteKey, true);

    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        attrs.insert(kAlignKey, QString(kAlignCenter));
    else if (horizontal & Qt::AlignRight)
        attrs.insert(kAlignKey, QString(kAlignRight));
    else if (horizontal & Qt::AlignJustify)
        attrs.insert(kAlignKey, QString(kAlignJustify));

    copyExtraAttributes(format.property(kBlockExtraAttributesProperty), attrs);
    return attrs;
}

int OpCollector::blockAttributes(const QTextBlock& block)
{
    return lookup(m_blockCache, block.blockFormatIndex(),
                  [&] { return blockFormatToAttrs(block.blockFormat()); });
}

bool isStrippableFramingBlock(const QTextBlock& block)
{
    if (!block.blockFormat().boolProperty(kTableFramingProperty))
        return false;
    OpCollector probe;
    collectBlockContent(block, probe);
    return probe.ops.empty();
}

void appendTableEmbed(QTextTable* table, OpCollector& out)
{
    QJsonArray rows;
    for (int row = 0; row < table->rows(); ++row) {
        QJsonArray cells;
        for (int column = 0; column < table->columns(); ++column)
            cells.append(serializeCell(table->cellAt(row, column)));
        rows.append(cells);
    }
    QJsonObject object;
    object.insert(kCellsKey, rows);
    object.insert(kHasHeaderKey, table->format().headerRowCount() > 0);
    out.embed(QString(kTableKind), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    out.newline();
}

OpCollector collect(const QTextDocument* document)
{
    OpCollector out;
    if (!document)
        return out;

    std::vector<QTextBlock> blocks;
    std::vector<QTextTable*> tables;
    blocks.reserve(document->blockCount());
    tables.reserve(document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        blocks.push_back(block);
        tables.push_back(QTextCursor(block).currentTable());
    }

    // The empty blocks Qt needs around a table exist only for the editor's sake: a
    // body that never had them must not gain them by being opened and saved.
    const size_t count = blocks.size();
    std::vector<bool> skip(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (tables[i])
            continue;
        const bool besideTable = (i > 0 && tables[i - 1]) || (i + 1 < count && tables[i + 1]);
        if (besideTable && isStrippableFramingBlock(blocks[i]))
            skip[i] = true;
    }

    out.ops.reserve(count * 2);
    QSet<QTextTable*> written;
    for (size_t i = 0; i < count; ++i) {
        if (skip[i])
            continue;
        if (QTextTable* table = tables[i]) {
            if (!written.contains(table)) {
                written.insert(table);
                appendTableEmbed(table, out);
            }
            continue;
        }
        collectBlockContent(blocks[i], out);
        out.newline(out.blockAttributes(blocks[i]));
    }
    return out;
}

QJsonObject toJsonOp(const PendingOp& op, const QList<QJsonObject>& attributeTable)
{
    QJsonObject json;
    if (op.isEmbed) {
        json.insert(kInsertKey, QJsonObject{{op.embedKey, op.text}});
        return json;
    }
    if (op.attributes >= 0)
        json.insert(kAttributesKey, attributeTable.at(op.attributes));
    json.insert(kInsertKey, op.text);
    return json;
}

inline QChar hexDigit(uint value)
{
    return QLatin1Char("0123456789abcdef"[value & 0xf]);
}

// Writes a JSON string exactly as QJsonDocument's compact form does, so that the
// text form and the array form of a body can never disagree by a byte: the short
// escapes for quote, backslash and \b \f \n \r \t, \u00xx for the other control
// characters, a lone surrogate as \uxxxx, everything else as itself.
void appendJsonString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    qsizetype plainStart = 0;
    auto flushPlain = [&](qsizetype end) {
        if (end > plainStart)
            out.append(data + plainStart, end - plainStart);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = data[i].unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\' && !QChar::isSurrogate(u))
            continue;
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode())) {
            ++i;
            continue;
        }
        flushPlain(i);
        plainStart = i + 1;
        out += QLatin1Char('\\');
        switch (u) {
        case u'"':
            out += QLatin1Char('"');
            break;
        case u'\\':
            out += QLatin1Char('\\');
            break;
        case 0x08:
            out += QLatin1Char('b');
            break;
        case 0x0c:
            out += QLatin1Char('f');
            break;
        case 0x0a:
            out += QLatin1Char('n');
            break;
        case 0x0d:
            out += QLatin1Char('r');
            break;
        case 0x09:
            out += QLatin1Char('t');
            break;
        default:
            out += QLatin1Char('u');
            out += hexDigit(u >> 12);
            out += hexDigit(u >> 8);
            out += hexDigit(u >> 4);
            out += hexDigit(u);
            break;
        }
    }
    flushPlain(size);
    out += QLatin1Char('"');
}

} // namespace

QJsonObject formattingAttrs(const QTextCharFormat& format)
{
    QJsonObject attrs;
    if (format.fontWeight() > 699)
        attrs.insert(kBoldKey, true);
    if (format.fontItalic())
        attrs.insert(kItalicKey, true);
    // A link's underline belongs to the link look, not to the text.
    if (format.fontUnderline() && !format.isAnchor())
        attrs.insert(kUnderlineKey, true);
    if (format.fontStrikeOut())
        attrs.insert(kStrikeKey, true);
    // The HTML reader shows <code>, <pre> and Markdown code spans in the "monospace"
    // family without setting fixed pitch, so either one means code; otherwise code
    // would be lost on every paste.
    if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QLatin1String("monospace")))
        attrs.insert(kCodeKey, true);
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        attrs.insert(kLinkKey, format.anchorHref());
    return attrs;
}

QJsonObject charFormatToAttrs(const QTextCharFormat& format)
{
    QJsonObject attrs = formattingAttrs(format);
    copyExtraAttributes(format.property(kCharExtraAttributesProperty), attrs);
    return attrs;
}

QJsonArray serializeCell(const QTextTableCell& cell)
{
    QJsonArray ops;
    if (!cell.isValid())
        return ops;

    // A piece is held back until the next one shows whether it continues it.
    QString pendingText;
    QJsonObject pendingAttributes;
    auto flushPending = [&] {
        if (pendingText.isEmpty())
            return;
        QJsonObject op;
        if (!pendingAttributes.isEmpty())
            op.insert(kAttributesKey, pendingAttributes);
        op.insert(kInsertKey, pendingText);
        ops.append(op);
        pendingText.clear();
    };

    bool firstParagraph = true;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue; // a table nested in the cell is written on its own
        if (!firstParagraph) {
            flushPending();
            ops.append(QJsonObject{{kInsertKey, kNewline}});
        }
        firstParagraph = false;
        for (auto fit = block.begin(); !fit.atEnd(); ++fit) {
            const QTextFragment fragment = fit.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter);
            if (text.isEmpty())
                continue;
            const QJsonObject attributes = charFormatToAttrs(fragment.charFormat());
            if (!pendingText.isEmpty() && attributes == pendingAttributes) {
                pendingText += text;
                continue;
            }
            flushPending();
            pendingText = text;
            pendingAttributes = attributes;
        }
    }
    flushPending();
    return ops;
}

QJsonArray serialize(const QTextDocument* document)
{
    const OpCollector collected = collect(document);
    QJsonArray ops;
    for (const PendingOp& op : collected.ops)
        ops.append(toJsonOp(op, collected.attributeTable));
    return ops;
}

QString serializeToString(const QTextDocument* document)
{
    // Written directly rather than through a QJsonArray: building and then encoding
    // the array costs more than the whole walk of a long note.
    const OpCollector collected = collect(document);

    QStringList encodedAttributes;
    encodedAttributes.reserve(collected.attributeTable.size());
    for (const QJsonObject& attributes : collected.attributeTable)
        encodedAttributes.append(QString::fromUtf8(QJsonDocument(attributes).toJson(QJsonDocument::Compact)));

    QString out;
    out.reserve(qsizetype(collected.ops.size()) * 24);
    out += QLatin1Char('[');
    bool first = true;
    for (const PendingOp& op : collected.ops) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        if (op.isEmbed) {
            out += QLatin1String("{\"insert\":{");
            appendJsonString(out, op.embedKey);
            out += QLatin1Char(':');
            appendJsonString(out, op.text);
            out += QLatin1String("}}");
            continue;
        }
        out += QLatin1Char('{');
        if (op.attributes >= 0) {
            out += QLatin1String("\"attributes\":");
            out += encodedAttributes.at(op.attributes);
            out += QLatin1Char(',');
        }
        out += QLatin1String("\"insert\":");
        appendJsonString(out, op.text);
        out += QLatin1Char('}');
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace DeltaSerializer
