#include "document/DeltaDocument.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"
#include "document/DeltaSerializer.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

namespace
{

using namespace DeltaFormat;

// Links look the same in both themes, and the same as a link made in the editor.
const char* const kLinkColor = "#1565C0";

} // namespace

// The formats of one load. A note of thousands of lines has only a handful of
// distinct looks, and nothing can change the palette or the font scale while a body
// is being applied, so each look is built once per load; the next load builds anew.
struct DeltaDocument::LoadStyles {
    static constexpr int kCodeLine = 7; // after the six heading levels; 0 is a paragraph
    QTextCharFormat lines[8];
    bool built[8] = {};
    QHash<QJsonObject, QTextCharFormat> pieces[8];
    QTextCharFormat inlineCode;
    bool haveInlineCode = false;
};

DeltaDocument::DeltaDocument(QObject* parent) : QObject(parent), m_document(new QTextDocument(this))
{
    EditorTheme::applyDocumentDefaults(m_document);
    connect(m_document, &QTextDocument::contentsChanged, this, &DeltaDocument::contentsChanged);
}

void DeltaDocument::loadFromDelta(const QString& body)
{
    if (body.isEmpty()) {
        m_document->clear();
        return;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isArray()) {
        // Not a body this program wrote: show the text rather than lose it.
        m_document->setPlainText(body);
        return;
    }
    loadFromDelta(json.array());
}

void DeltaDocument::loadFromDelta(const QJsonArray& ops)
{
    applyDeltaToDocument(ops);
    // A loaded note starts with no history: undo must never bring back the previous note.
    m_document->clearUndoRedoStacks(QTextDocument::UndoAndRedoStacks);
}

QJsonArray DeltaDocument::toDelta() const
{
    return DeltaSerializer::serialize(m_document);
}

QString DeltaDocument::toDeltaString() const
{
    return DeltaSerializer::serializeToString(m_document);
}

QString DeltaDocument::toPlainText() const
{
    return m_document->toPlainText();
}

void DeltaDocument::applyDeltaToDocument(const QJsonArray& ops)
{
    // One edit block with the signals held back: a load is not an edit, and a long note
    // must not send a change report per line.
    const QSignalBlocker blocker(m_document);
    m_document->clear();

    const QList<DeltaOp> parsed = DeltaParser::parse(ops);
    if (parsed.isEmpty())
        return;

    LoadStyles styles;
    m_styles = &styles;
    const auto forgetStyles = qScopeGuard([this] { m_styles = nullptr; });

    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    m_pending.clear();
    m_freshBlock = true;

    for (const DeltaOp& op : parsed) {
        if (op.type == DeltaOp::InsertEmbed) {
            InlineFragment fragment;
            fragment.isEmbed = true;
            fragment.embed = op.embed;
            fragment.attributes = op.attributes;
            m_pending.append(fragment);
        } else if (op.type == DeltaOp::InsertText) {
            const QString& text = op.text;
            int start = 0;
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) != QLatin1Char('\n'))
                    continue;
                if (i > start)
                    m_pending.append({text.mid(start, i - start), op.attributes, false, {}});
                flushLine(cursor, op.attributes);
                start = i + 1;
            }
            if (start < text.size())
                m_pending.append({text.mid(start), op.attributes, false, {}});
        }
    }
    if (!m_pending.isEmpty())
        flushLine(cursor, QJsonObject());

    cursor.endEditBlock();
    m_pending.clear();
}

bool DeltaDocument::isAttachmentFragment(const InlineFragment& fragment)
{
    if (!fragment.isEmbed)
        return false;
    const QString kind = embedKind(fragment.embed);
    return kind == kAttachmentKind || kind == kImageKind;
}

void DeltaDocument::flushLine(QTextCursor& cursor, const QJsonObject& storedLineAttributes)
{
    QJsonObject lineAttributes = storedLineAttributes;
    bool largeTable = false;
    // A table stands alone on its line when nothing else there would be written back:
    // an empty embed and object characters in text leave nothing in a saved body, and
    // the body must read the same before and after a save.
    const InlineFragment* alone = nullptr;
    int written = 0;
    for (const InlineFragment& fragment : std::as_const(m_pending)) {
        const bool writesNothing =
            fragment.isEmbed ? fragment.embed.isEmpty()
                             : fragment.text.count(QChar::ObjectReplacementCharacter) == fragment.text.size();
        if (!writesNothing) {
            alone = &fragment;
            ++written;
        }
    }
    if (written == 1 && alone->isEmbed && embedKind(alone->embed) == kTableKind) {
        const InlineFragment embed = *alone;
        m_pending = {embed};
        const DeltaTable table = DeltaParser::parseTable(embedValue(embed.embed));
        if (table.isTooLarge()) {
            // Kept as it is, shown as a chip; like a table's, its line has no attributes.
            largeTable = true;
            lineAttributes = QJsonObject();
        } else {
            const bool wasFresh = m_freshBlock;
            const int insertAt = cursor.position();
            m_pending.clear();
            if (insertNativeTable(cursor, table)) {
                // A table on a note's first line sits below the empty block every
                // document starts with. No line of the body made that block, so it is
                // framing like the one after the table, and saving must not turn it
                // into an empty first line.
                if (wasFresh) {
                    const QTextBlock before = m_document->findBlock(insertAt);
                    if (before.isValid() && !QTextCursor(before).currentTable() && before.length() == 1)
                        markFramingBlock(before);
                }
                m_freshBlock = true;
            }
            return;
        }
    }

    QTextBlockFormat blockFormat = buildBlockFormat(lineAttributes);
    if (largeTable || std::any_of(m_pending.cbegin(), m_pending.cend(), isAttachmentFragment))
        blockFormat.setLineHeight(0, QTextBlockFormat::SingleHeight);
    const int level = headerLevel(lineAttributes);
    const bool codeLine = level == 0 && lineAttributes.contains(kCodeBlockKey);
    const QTextCharFormat lineFormat = lineCharFormat(level, codeLine);

    // A new block made with its own formats replaces, rather than inherits, the
    // previous line's look and list, exactly as setting both on it afterwards would.
    if (m_freshBlock) {
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(lineFormat);
    } else {
        cursor.insertBlock(blockFormat, lineFormat);
    }
    m_freshBlock = false;

    const QString listType = lineAttributes.value(kListKey).toString();
    if (!listType.isEmpty())
        applyListStyleToBlock(cursor, listType);

    for (const InlineFragment& fragment : std::as_const(m_pending)) {
        if (fragment.isEmbed) {
            QTextCharFormat embedFormat;
            if (!fragment.embed.isEmpty()) {
                const QString kind = embedKind(fragment.embed);
                QString value = embedValue(fragment.embed);
                const bool attachment = kind == kAttachmentKind || (kind == kImageKind && isAttachmentUrl(value));
                // The value is only ever an attachment's database key behind a fixed
                // scheme; it is never turned into a path here.
                if (attachment && !isAttachmentUrl(value))
                    value = attachmentUrl(value);
                embedFormat.setProperty(kEmbedKeyProperty, kind);
                embedFormat.setProperty(kEmbedValueProperty, value);
                if (attachment)
                    embedFormat.setObjectType(kAttachmentObjectType);
                else if (kind == kDividerKind)
                    embedFormat.setObjectType(kDividerObjectType);
                else if (kind == kTableKind)
                    embedFormat.setObjectType(DeltaParser::parseTable(value).isTooLarge() ? kLargeTableObjectType
                                                                                          : kTableEmbedObjectType);
            }
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), embedFormat);
            continue;
        }
        if (fragment.text.isEmpty())
            continue;
        cursor.insertText(fragment.text, pieceCharFormat(level, codeLine, fragment.attributes));
    }
    m_pending.clear();
}

QTextCharFormat DeltaDocument::lineCharFormat(int level, bool codeLine)
{
    auto build = [&] {
        if (level > 0)
            return EditorTheme::headerCharFormat(level);
        if (codeLine)
            return EditorTheme::codeBlockCharFormat();
        return EditorTheme::paragraphCharFormat();
    };
    if (!m_styles)
        return build();
    const int kind = level > 0 ? level : (codeLine ? LoadStyles::kCodeLine : 0);
    if (!m_styles->built[kind]) {
        m_styles->lines[kind] = build();
        m_styles->built[kind] = true;
    }
    return m_styles->lines[kind];
}

QTextCharFormat DeltaDocument::pieceCharFormat(int level, bool codeLine, const QJsonObject& attributes)
{
    const QTextCharFormat line = lineCharFormat(level, codeLine);
    if (attributes.isEmpty())
        return line;

    const int kind = level > 0 ? level : (codeLine ? LoadStyles::kCodeLine : 0);
    if (m_styles) {
        const auto it = m_styles->pieces[kind].constFind(attributes);
        if (it != m_styles->pieces[kind].constEnd())
            return it.value();
    }

    QJsonObject marks = attributes;
    // The writer marks all code-block text "code" because it is monospace; laying
    // the inline-code look over it would make a reloaded code block look unlike the
    // one that was typed.
    if (codeLine && isOn(marks, kCodeKey))
        marks.remove(kCodeKey);
    QTextCharFormat format = line;
    format.merge(buildCharFormat(marks));

    if (m_styles)
        m_styles->pieces[kind].insert(attributes, format);
    return format;
}

QTextCharFormat DeltaDocument::buildCharFormat(const QJsonObject& attributes) const
{
    QTextCharFormat format;
    QJsonObject extra;
    // QJsonObject iterates in sorted key order, which is the order the marks apply in:
    // "code" replaces the whole font, so it undoes "bold" but not the marks after it.
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == kLinkKey) {
            format.setAnchor(true);
            format.setAnchorHref(value.isString() ? value.toString() : QString());
            format.setFontUnderline(true);
            format.setForeground(QBrush(QColor(QLatin1String(kLinkColor))));
        } else if (isLineKey(key)) {
            // Line keys on a text piece say nothing about its characters.
        } else if (isInlineKey(key) && isOn(value)) {
            if (key == kBoldKey) {
                format.setFontWeight(700);
            } else if (key == kCodeKey) {
                QTextCharFormat code;
                if (m_styles && m_styles->haveInlineCode) {
                    code = m_styles->inlineCode;
                } else {
                    code = EditorTheme::inlineCodeCharFormat();
                    if (m_styles) {
                        m_styles->inlineCode = code;
                        m_styles->haveInlineCode = true;
                    }
                }
                format.setFont(code.font(), QTextCharFormat::FontPropertiesAll);
                format.setForeground(code.foreground());
                format.setBackground(code.background());
            } else if (key == kItalicKey) {
                format.setFontItalic(true);
            } else if (key == kStrikeKey) {
                format.setFontStrikeOut(true);
            } else if (key == kUnderlineKey) {
                format.setFontUnderline(true);
            }
        } else {
            extra.insert(key, value);
        }
    }
    if (!extra.isEmpty())
        format.setProperty(kCharExtraAttributesProperty, QVariant::fromValue(extra));
    return format;
}

QTextBlockFormat DeltaDocument::buildBlockFormat(const QJsonObject& attributes) const
{
    QTextBlockFormat format;
    QJsonObject extra;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == kHeaderKey) {
            const int level = value.toInt(0);
            if (level >= 1 && level <= 6)
                format.setProperty(kHeaderLevelProperty, level);
        } else if (key == kListKey) {
            format.setProperty(kListTypeProperty, value.isString() ? value.toString() : QString());
        } else if (key == kCodeBlockKey) {
            if (value.isString())
                format.setProperty(kCodeBlockProperty, value.toString());
            else
                format.setProperty(kCodeBlockProperty, true);
        } else if (key == kBlockquoteKey) {
            format.setProperty(kBlockquoteProperty, true);
        } else if (key == kAlignKey) {
            const QString align = value.toString();
            if (align == kAlignCenter)
                format.setAlignment(Qt::AlignHCenter);
            else if (align == kAlignRight)
                format.setAlignment(Qt::AlignRight);
            else if (align == kAlignJustify)
                format.setAlignment(Qt::AlignJustify);
            else
                format.setAlignment(Qt::AlignLeft);
        } else if (isInlineKey(key)) {
            // Inline marks on a newline have no line effect.
        } else {
            extra.insert(key, value);
        }
    }
    if (!extra.isEmpty())
        format.setProperty(kBlockExtraAttributesProperty, QVariant::fromValue(extra));
    EditorTheme::applyBlockStyleForProperties(format);
    return format;
}

void DeltaDocument::applyListStyleToBlock(QTextCursor& cursor, const QString& type)
{
    // Work on the cursor's block alone, whatever the cursor has selected.
    const QTextBlock block = cursor.block();
    QTextCursor blockCursor(block);

    QTextBlockFormat format = block.blockFormat();
    if (QTextList* list = block.textList())
        list->remove(block);
    format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
    format.setObjectIndex(-1);
    format.setIndent(0);
    format.clearProperty(kListTypeProperty);
    blockCursor.setBlockFormat(format);
    if (type.isEmpty())
        return;

    const bool checklist = isChecklistKind(type);
    const QTextListFormat::Style style =
        type == kListOrdered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;

    const QTextBlock previous = block.previous();
    QTextList* previousList = previous.isValid() ? previous.textList() : nullptr;
    if (previousList && previousList->format().style() == style) {
        previousList->add(block);
    } else {
        QTextListFormat listFormat;
        listFormat.setStyle(style);
        listFormat.setIndent(1);
        blockCursor.createList(listFormat);
    }

    QTextBlockFormat itemFormat = blockCursor.blockFormat();
    if (checklist) {
        itemFormat.setMarker(type == kListChecked ? QTextBlockFormat::MarkerType::Checked
                                                              : QTextBlockFormat::MarkerType::Unchecked);
    }
    itemFormat.setProperty(kListTypeProperty, type);
    blockCursor.setBlockFormat(itemFormat);
}

bool DeltaDocument::isPreexistingBlock(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(kPreexistingBlockProperty);
}

void DeltaDocument::markFramingBlock(const QTextBlock& block)
{
    QTextBlockFormat format = block.blockFormat();
    format.setProperty(kTableFramingProperty, true);
    QTextCursor(block).setBlockFormat(format);
}

QTextTable* DeltaDocument::insertTableWithFramingMarkers(QTextCursor& cursor, int rows, int columns,
                                                         const QTextTableFormat& format)
{
    QTextDocument* document = cursor.document();
    if (!document)
        return nullptr;

    // A table goes in at one position, so the only blocks that existed before and can
    // end up beside it are the cursor's block and its two neighbours. Marking just
    // those tells old from new exactly as marking every block would, without touching
    // the format of every block of a long note for each table.
    QList<QTextBlock> marked;
    const QTextBlock here = cursor.block();
    for (const QTextBlock& block : {here.previous(), here, here.next()}) {
        if (!block.isValid())
            continue;
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setProperty(kPreexistingBlockProperty, true);
        QTextCursor(block).setBlockFormat(blockFormat);
        marked.append(block);
    }

    QTextTable* table = cursor.insertTable(rows, columns, format);
    if (table) {
        const QTextBlock before = document->findBlock(table->firstPosition() - 1);
        const QTextBlock after = document->findBlock(table->lastPosition() + 1);
        if (before.isValid() && !isPreexistingBlock(before))
            markFramingBlock(before);
        if (after.isValid() && !isPreexistingBlock(after))
            markFramingBlock(after);
    }

    for (const QTextBlock& block : std::as_const(marked)) {
        if (!block.isValid() || !block.blockFormat().hasProperty(kPreexistingBlockProperty))
            continue;
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.clearProperty(kPreexistingBlockProperty);
        QTextCursor(block).setBlockFormat(blockFormat);
    }
    return table;
}

bool DeltaDocument::insertNativeTable(QTextCursor& cursor, const DeltaTable& value)
{
    if (value.rows.isEmpty() || value.columns == 0)
        return false;

    QTextTable* table = insertTableWithFramingMarkers(cursor, value.rowCount(), value.columns,
                                                      EditorTheme::tableFormat(value.hasHeader));
    if (!table)
        return false;

    for (int r = 0; r < value.rowCount(); ++r) {
        for (int c = 0; c < value.columns; ++c) {
            const bool isHeader = value.hasHeader && r == 0;
            QTextTableCell cell = table->cellAt(r, c);
            if (isHeader)
                cell.setFormat(EditorTheme::headerCellFormat());
            applyCellOps(cell, value.cell(r, c), isHeader);
        }
    }
    cursor.setPosition(table->lastPosition() + 1);
    return true;
}

void DeltaDocument::applyCellOps(const QTextTableCell& cell, const QJsonValue& value, bool isHeader)
{
    QTextCursor cursor = cell.firstCursorPosition();
    QTextCharFormat base;
    if (isHeader)
        base.setFontWeight(700);
    // The first block's character format is also where the cell keeps its own format
    // (the header background), so the weight is merged in rather than set over it.
    cursor.mergeBlockCharFormat(base);

    if (value.isString()) {
        const QString text = withLinesKept(value.toString());
        if (!text.isEmpty())
            cursor.insertText(text, base);
        return;
    }
    if (!value.isArray())
        return;

    for (const DeltaOp& op : DeltaParser::parse(value.toArray())) {
        if (op.type != DeltaOp::InsertText || op.text.isEmpty())
            continue;
        if (op.text == kNewline) {
            cursor.insertBlock(cursor.blockFormat(), base);
            continue;
        }
        QTextCharFormat format = base;
        format.merge(buildCharFormat(op.attributes));
        const QStringList pieces = op.text.split(QLatin1Char('\n'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(cursor.blockFormat(), base);
            if (!pieces.at(i).isEmpty())
                cursor.insertText(pieces.at(i), format);
        }
    }
}
