#include "document/DeltaDocument.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"
#include "document/DeltaReader.h"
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
#include <deque>
#include <optional>

namespace {

using namespace DeltaFormat;

// Links look the same in both themes, and the same as a link made in the editor.
const char* const kLinkColor = "#1565C0";

} // namespace

// One op as the load takes it, from the body's JSON text or from JSON values.
struct DeltaDocument::LoadOp {
    DeltaReader::Op::Kind kind = DeltaReader::Op::Other;
    QString text;
    QStringView attributes; // the attributes' JSON text: the key of the format caches
    QJsonObject embed;
};

// What a line's attributes make of it.
struct DeltaDocument::LineStyle {
    QTextBlockFormat blockFormat;
    int kind = 0; // LoadStyles' index: 0 paragraph, 1 to 6 heading level, 7 code line
    int level = 0;
    bool codeLine = false;
    QString listType;
};

// The formats of one load. A note of thousands of lines has only a handful of
// distinct looks, and nothing can change the palette or the font scale while a body
// is being applied, so each look is built once per load, found again by the text its
// attributes were written as; the next load builds anew.
struct DeltaDocument::LoadStyles {
    static constexpr int kCodeLine = 7; // after the six heading levels; 0 is a paragraph
    QTextCharFormat lines[8];
    bool built[8] = {};
    QHash<QStringView, QTextCharFormat> pieces[8];
    QHash<QStringView, LineStyle> lineStyles;
    // Attributes that came as JSON values rather than text, under the text made for them.
    QHash<QStringView, QJsonObject> givenAttributes;
    QStringList givenTexts;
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
    std::vector<DeltaReader::Op> read;
    if (DeltaReader::read(body, &read)) {
        std::vector<LoadOp> ops;
        ops.reserve(read.size());
        for (DeltaReader::Op& op : read) {
            LoadOp loadOp;
            loadOp.kind = op.kind;
            loadOp.attributes = op.attributes;
            if (op.kind == DeltaReader::Op::Text)
                loadOp.text = std::move(op.text);
            else if (op.kind == DeltaReader::Op::Embed)
                loadOp.embed = QJsonDocument::fromJson(op.embed.toUtf8()).object();
            ops.push_back(std::move(loadOp));
        }
        applyLoadOps(ops);
        m_document->clearUndoRedoStacks(QTextDocument::UndoAndRedoStacks);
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
    LoadStyles styles;
    std::vector<LoadOp> loadOps;
    for (const DeltaOp& op : DeltaParser::parse(ops)) {
        LoadOp loadOp;
        if (op.type == DeltaOp::InsertText) {
            loadOp.kind = DeltaReader::Op::Text;
            loadOp.text = op.text;
        } else if (op.type == DeltaOp::InsertEmbed) {
            loadOp.kind = DeltaReader::Op::Embed;
            loadOp.embed = op.embed;
        }
        if (!op.attributes.isEmpty()) {
            styles.givenTexts.append(
                QString::fromUtf8(QJsonDocument(op.attributes).toJson(QJsonDocument::Compact)));
            loadOp.attributes = styles.givenTexts.last();
            styles.givenAttributes.insert(loadOp.attributes, op.attributes);
        }
        loadOps.push_back(std::move(loadOp));
    }
    applyLoadOps(loadOps, &styles);
}

void DeltaDocument::applyLoadOps(std::vector<LoadOp>& ops, LoadStyles* given)
{
    // One edit block with the signals held back: a load is not an edit, and a long note
    // must not send a change report per line. Nor is it undoable, so nothing of it is
    // recorded for undo.
    const QSignalBlocker blocker(m_document);
    const bool undoRedo = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    const auto restoreUndoRedo = qScopeGuard([&] { m_document->setUndoRedoEnabled(undoRedo); });
    m_document->clear();
    if (ops.empty())
        return;

    LoadStyles ownStyles;
    m_styles = given ? given : &ownStyles;
    qsizetype bodySize = 0;
    for (const LoadOp& op : ops)
        bodySize += op.text.size() + op.attributes.size() + embedValue(op.embed).size();
    LinkRepeatBudget linkBudget(bodySize);
    m_linkBudget = &linkBudget;
    const auto forgetStyles = qScopeGuard([this] {
        m_styles = nullptr;
        m_linkBudget = nullptr;
    });

    // Every reader takes a text's line breaks alike (DeltaFormat::withLinesKept); a
    // text knows whether the content after it starts a new line.
    bool newlineNext = false;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        if (it->kind == DeltaReader::Op::Embed) {
            newlineNext = false;
        } else if (it->kind == DeltaReader::Op::Text && !it->text.isEmpty()) {
            const bool startsLine = it->text.startsWith(QLatin1Char('\n'));
            it->text = withLinesKept(it->text, newlineNext);
            newlineNext = startsLine;
        }
    }

    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    m_pending.clear();
    m_freshBlock = true;
    // The attribute texts of inserts whose later lines go without their link; the
    // pending pieces point into them until the load ends.
    std::deque<QString> unlinkedAttributes;

    for (const LoadOp& op : ops) {
        if (op.kind == DeltaReader::Op::Embed) {
            InlineFragment fragment;
            fragment.isEmbed = true;
            fragment.embed = op.embed;
            m_pending.push_back(std::move(fragment));
        } else if (op.kind == DeltaReader::Op::Text) {
            const QString& text = op.text;
            // The pieces share the op's characters; the document copies what it inserts.
            auto piece = [&](qsizetype from, qsizetype to) {
                return QString::fromRawData(text.constData() + from, to - from);
            };
            // A link goes on to the later lines with text while the body's budget for
            // repeated addresses lasts (DeltaFormat::LinkRepeatBudget). Most inserts
            // hold one line, so their attributes are read only for a second.
            QStringView pieceAttributes = op.attributes;
            int pieces = 0;
            auto addPiece = [&](qsizetype from, qsizetype to) {
                if (++pieces == 2 && !op.attributes.isEmpty()) {
                    const QJsonObject attributes = attributesOf(op.attributes);
                    if (attributes.contains(kLinkKey) &&
                        !m_linkBudget->allow(attributes.value(kLinkKey).toString().size(),
                                             laterTextLines(text))) {
                        const QJsonObject rest = withoutLink(attributes);
                        if (rest.isEmpty()) {
                            pieceAttributes = QStringView();
                        } else {
                            unlinkedAttributes.push_back(
                                QString::fromUtf8(QJsonDocument(rest).toJson(QJsonDocument::Compact)));
                            pieceAttributes = unlinkedAttributes.back();
                        }
                    }
                }
                m_pending.push_back({piece(from, to), pieceAttributes, false, {}});
            };
            qsizetype start = 0;
            for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;
                 at = text.indexOf(QLatin1Char('\n'), start)) {
                if (at > start)
                    addPiece(start, at);
                flushLine(cursor, op.attributes);
                start = at + 1;
            }
            if (start < text.size())
                addPiece(start, text.size());
        }
    }
    if (!m_pending.empty())
        flushLine(cursor, QStringView());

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

QJsonObject DeltaDocument::attributesOf(QStringView text) const
{
    if (text.isEmpty())
        return QJsonObject();
    if (m_styles) {
        const auto given = m_styles->givenAttributes.constFind(text);
        if (given != m_styles->givenAttributes.constEnd())
            return given.value();
    }
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

const DeltaDocument::LineStyle& DeltaDocument::lineStyle(QStringView attributesText)
{
    const auto known = m_styles->lineStyles.constFind(attributesText);
    if (known != m_styles->lineStyles.constEnd())
        return known.value();

    const QJsonObject attributes = attributesOf(attributesText);
    LineStyle style;
    style.blockFormat = buildBlockFormat(attributes);
    style.level = headerLevel(attributes);
    style.codeLine = style.level == 0 && attributes.contains(kCodeBlockKey);
    style.kind = style.level > 0 ? style.level : (style.codeLine ? LoadStyles::kCodeLine : 0);
    style.listType = attributes.value(kListKey).toString();
    return m_styles->lineStyles.insert(attributesText, style).value();
}

void DeltaDocument::flushLine(QTextCursor& cursor, QStringView lineAttributes)
{
    bool largeTable = false;
    // A table stands alone on its line when nothing else there would be written back:
    // an empty embed and object characters in text leave nothing in a saved body, and
    // the body must read the same before and after a save.
    const InlineFragment* alone = nullptr;
    int written = 0;
    for (const InlineFragment& fragment : m_pending) {
        const bool writesNothing =
            fragment.isEmbed ? fragment.embed.isEmpty()
                             : fragment.text.count(QChar::ObjectReplacementCharacter) == fragment.text.size();
        if (!writesNothing) {
            alone = &fragment;
            ++written;
        }
    }
    if (written == 1 && alone->isEmbed && embedKind(alone->embed) == kTableKind) {
        InlineFragment embed = *alone;
        m_pending.clear();
        m_pending.push_back(std::move(embed));
        const DeltaTable table = DeltaParser::parseTable(embedValue(m_pending.front().embed));
        if (table.isTooLarge()) {
            // Kept as it is, shown as a chip; like a table's, its line has no attributes.
            largeTable = true;
            lineAttributes = QStringView();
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

    const LineStyle& style = lineStyle(lineAttributes);
    const QTextCharFormat lineFormat = lineCharFormat(style.level, style.codeLine);
    QTextBlockFormat blockFormat = style.blockFormat;
    if (largeTable || std::any_of(m_pending.cbegin(), m_pending.cend(), isAttachmentFragment))
        blockFormat.setLineHeight(0, QTextBlockFormat::SingleHeight);

    // A list item right after an item of a list of its style joins that list; it is
    // made with its final format at once, as applyListStyleToBlock would leave it.
    bool listDone = false;
    if (!style.listType.isEmpty() && !m_freshBlock) {
        QTextList* previous = cursor.block().textList();
        if (previous && previous->format().style() == listStyleOf(style.listType)) {
            blockFormat.setMarker(style.listType == kListChecked ? QTextBlockFormat::MarkerType::Checked
                                  : style.listType == kListUnchecked
                                      ? QTextBlockFormat::MarkerType::Unchecked
                                      : QTextBlockFormat::MarkerType::NoMarker);
            blockFormat.setIndent(0);
            blockFormat.setObjectIndex(previous->objectIndex());
            blockFormat.setProperty(kListTypeProperty, style.listType);
            listDone = true;
        }
    }

    // A new block made with its own formats replaces, rather than inherits, the
    // previous line's look and list, exactly as setting both on it afterwards would.
    if (m_freshBlock) {
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(lineFormat);
    } else {
        cursor.insertBlock(blockFormat, lineFormat);
    }
    m_freshBlock = false;

    if (!style.listType.isEmpty() && !listDone)
        applyListStyleToBlock(cursor, style.listType);

    for (const InlineFragment& fragment : m_pending) {
        if (fragment.isEmbed) {
            QTextCharFormat embedFormat;
            if (!fragment.embed.isEmpty()) {
                const QString kind = embedKind(fragment.embed);
                QString value = embedValue(fragment.embed);
                const bool attachment =
                    kind == kAttachmentKind || (kind == kImageKind && isAttachmentUrl(value));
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
                    embedFormat.setObjectType(DeltaParser::parseTable(value).isTooLarge()
                                                  ? kLargeTableObjectType
                                                  : kTableEmbedObjectType);
            }
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), embedFormat);
            continue;
        }
        if (fragment.text.isEmpty())
            continue;
        cursor.insertText(fragment.text, pieceCharFormat(style, fragment.attributes));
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

QTextCharFormat DeltaDocument::pieceCharFormat(const LineStyle& line, QStringView attributesText)
{
    if (attributesText.isEmpty())
        return lineCharFormat(line.level, line.codeLine);
    QHash<QStringView, QTextCharFormat>& pieces = m_styles->pieces[line.kind];
    const auto it = pieces.constFind(attributesText);
    if (it != pieces.constEnd())
        return it.value();

    QJsonObject marks = attributesOf(attributesText);
    // The writer marks all code-block text "code" because it is monospace; laying
    // the inline-code look over it would make a reloaded code block look unlike the
    // one that was typed.
    if (line.codeLine && isOn(marks, kCodeKey))
        marks.remove(kCodeKey);
    QTextCharFormat format = lineCharFormat(line.level, line.codeLine);
    format.merge(buildCharFormat(marks));
    pieces.insert(attributesText, format);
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
    const QTextListFormat::Style style = listStyleOf(type);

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

QTextListFormat::Style DeltaDocument::listStyleOf(const QString& type)
{
    return type == kListOrdered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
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

    const QList<DeltaOp> ops = DeltaParser::parse(value.toArray());
    std::optional<LinkRepeatBudget> ownBudget;
    LinkRepeatBudget* budget = m_linkBudget;
    if (!budget) {
        qsizetype cellSize = 0;
        for (const DeltaOp& op : ops)
            cellSize += op.text.size() + op.attributes.value(kLinkKey).toString().size();
        budget = &ownBudget.emplace(cellSize);
    }
    for (const DeltaOp& op : ops) {
        if (op.type != DeltaOp::InsertText || op.text.isEmpty())
            continue;
        if (op.text == kNewline) {
            cursor.insertBlock(cursor.blockFormat(), base);
            continue;
        }
        QTextCharFormat format = base;
        format.merge(buildCharFormat(op.attributes));
        // As in the body's own lines, a link goes on to the cell's later lines while the
        // budget for repeated addresses lasts.
        bool linkPlaced =
            !op.attributes.contains(kLinkKey) ||
            budget->allow(op.attributes.value(kLinkKey).toString().size(), laterTextLines(op.text));
        const QStringList pieces = op.text.split(QLatin1Char('\n'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(cursor.blockFormat(), base);
            if (pieces.at(i).isEmpty())
                continue;
            cursor.insertText(pieces.at(i), format);
            if (!linkPlaced) {
                linkPlaced = true;
                format = base;
                format.merge(buildCharFormat(withoutLink(op.attributes)));
            }
        }
    }
}
