// Inline and block formatting commands of the note editor.

#include "editor/NoteEditor.h"

#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>

namespace {

// Carries out formatting commands on the selection or, without one, on the caret's paragraph or
// the format for the next typed text. Inline toggles read the current format and pass a small
// change to applyInlineFormat. Block commands walk the result of selectedBlocks; those for
// headings, code and quotes change stored properties first and then derive the paragraph and text
// look from them, so the properties remain the source of the style. List commands leave the work
// on each block to DeltaDocument. Changes to the document sit in one edit block per command, so a
// single undo takes the command back, and emitFormatState follows them.
QTextCharFormat charFormatForBlock(const QTextBlockFormat& format)
{
    // A missing property reads as 0. A level from 1 to 6 wins over a code block; with any other
    // level the block gets the code format if it is one, else the paragraph format.
    const int level = format.property(kHeaderLevelProperty).toInt();
    if (format.hasProperty(kHeaderLevelProperty) && level >= 1 && level <= 6)
        return EditorTheme::headerCharFormat(level);
    if (format.hasProperty(kCodeBlockProperty))
        return EditorTheme::codeBlockCharFormat();
    return EditorTheme::paragraphCharFormat();
}

// An object character (attachment, divider, table embed, any embed without a handler)
// carries its identity in its character format; restyling must leave it alone.
bool isEmbedFormat(const QTextCharFormat& format)
{
    return format.objectType() != QTextFormat::NoObject || format.hasProperty(kEmbedKeyProperty);
}

// One attachment among ordinary text is enough for the whole paragraph to count.
bool blockHoldsAttachment(const QTextBlock& block)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.charFormat().objectType() == kAttachmentObjectType)
            return true;
    }
    return false;
}

// Block styles set a proportional line height; an attachment line keeps single height,
// as a loaded one has, so an image is not spread apart.
void applyStyleFor(const QTextBlock& block, QTextBlockFormat& format)
{
    // The theme call comes first, as it would otherwise overwrite the single line height set
    // below.
    EditorTheme::applyBlockStyleForProperties(format);
    if (blockHoldsAttachment(block))
        format.setLineHeight(0, QTextBlockFormat::SingleHeight);
}

} // namespace

// Returns whole paragraphs, even those the selection only touches. Without a selection, start and
// end are equal and the caret's paragraph is the one result. With "ab" at position 0 and "cd" at
// 3, a selection from 0 to 3 returns both, since position 3 already belongs to the second.
QList<QTextBlock> NoteEditor::selectedBlocks() const
{
    QList<QTextBlock> blocks;
    const QTextCursor caret = textCursor();
    QTextBlock block = document()->findBlock(caret.selectionStart());
    if (!block.isValid())
        return blocks;
    const QTextBlock last = document()->findBlock(caret.selectionEnd());
    while (block.isValid()) {
        blocks.append(block);
        if (block == last)
            break;
        block = block.next();
    }
    return blocks;
}

void NoteEditor::applyInlineFormat(const std::function<void(QTextCharFormat&)>& fill)
{
    if (isReadOnly())
        return;
    // The format starts empty, so the merge changes only what the callback sets and keeps the
    // text's other properties.
    QTextCharFormat format;
    fill(format);
    QTextCursor caret = textCursor();
    if (caret.hasSelection()) {
        caret.beginEditBlock();
        caret.mergeCharFormat(format);
        caret.endEditBlock();
    } else {
        // With nothing selected, the change applies to what is typed next.
        mergeCurrentCharFormat(format);
    }
    emitFormatState();
}

void NoteEditor::toggleBold()
{
    // QFont::Bold is 700, so that weight and heavier count as on; text of weight 600 is made bold,
    // not normal.
    const bool on = currentFormat().fontWeight() > 699;
    applyInlineFormat([on](QTextCharFormat& f) { f.setFontWeight(on ? QFont::Normal : QFont::Bold); });
}

void NoteEditor::toggleItalic()
{
    const bool on = currentFormat().fontItalic();
    applyInlineFormat([on](QTextCharFormat& f) { f.setFontItalic(!on); });
}

void NoteEditor::toggleUnderline()
{
    // Here a link's underline counts: the user sees it and expects the toggle to remove it.
    const bool on = currentFormat().fontUnderline();
    applyInlineFormat([on](QTextCharFormat& f) { f.setFontUnderline(!on); });
}

void NoteEditor::toggleStrikethrough()
{
    const bool on = currentFormat().fontStrikeOut();
    applyInlineFormat([on](QTextCharFormat& f) { f.setFontStrikeOut(!on); });
}

void NoteEditor::toggleInlineCode()
{
    // Tested here as well, because switching code off edits the document directly instead of going
    // through applyInlineFormat.
    if (isReadOnly())
        return;
    const bool on = currentFormat().fontFixedPitch();
    if (!on) {
        const QTextCharFormat code = EditorTheme::inlineCodeCharFormat();
        // Capturing by reference works because the callback runs before applyInlineFormat returns.
        applyInlineFormat([&code](QTextCharFormat& f) {
            f.setFont(code.font(), QTextCharFormat::FontPropertiesAll);
            f.setForeground(code.foreground());
            f.setBackground(code.background());
        });
        return;
    }

    const QTextCharFormat cleared = EditorTheme::clearedInlineCodeFormat();
    // Holds font and background only. The text colour has to end up absent, not replaced by
    // another, and is handled separately below.
    QTextCharFormat merge;
    merge.setFont(cleared.font(), QTextCharFormat::FontPropertiesAll);
    merge.setBackground(cleared.background());

    QTextCursor caret = textCursor();
    if (!caret.hasSelection()) {
        // Here the complete typing format is at hand, so the colour can simply be cleared. It must
        // be set, not merged, or the old colour would survive.
        QTextCharFormat typing = caret.charFormat();
        typing.merge(merge);
        typing.clearForeground();
        setCurrentCharFormat(typing);
        emitFormatState();
        return;
    }

    // A merge cannot remove a property, so the code colour is taken off piece by piece,
    // all inside the same undo step as the merge.
    const int start = caret.selectionStart();
    // Format changes do not move text, so both positions stay valid through the loop.
    const int end = caret.selectionEnd();
    caret.beginEditBlock();
    // The fragments are read after this merge, so the formats written back below already contain
    // the cleared font.
    caret.mergeCharFormat(merge);
    QTextBlock block = document()->findBlock(start);
    while (block.isValid() && block.position() <= end) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // Clips the fragment to the selection. For a selection from 5 to 12, a fragment at 8
            // of length 10 gives 8 to 12, while one from 0 to 5 gives 5 to 5 and is skipped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            format.clearForeground();
            QTextCursor piece(document());
            piece.setPosition(from);
            piece.setPosition(to, QTextCursor::KeepAnchor);
            piece.setCharFormat(format);
        }
        block = block.next();
    }
    caret.endEditBlock();
    emitFormatState();
}

// Sets the block's own character format as well as that of its text, so an empty paragraph also
// takes the new look. The text's format is replaced, not merged, so inline styling such as bold
// goes with it.
void NoteEditor::restyleBlock(const QTextBlock& block, const QTextCharFormat& format)
{
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // The first block of a table cell shares its character format with the cell itself
    // (header background); only the text part of it may change.
    QTextCharFormat blockChar = format;
    const QTextCharFormat existing = block.charFormat();
    if (existing.isTableCellFormat()) {
        blockChar = existing;
        blockChar.merge(format);
    }
    cursor.setBlockCharFormat(blockChar);

    // The text takes the block's look; embedded objects keep their own format, which
    // holds what they are (attachment id, divider, table).
    QList<std::pair<int, int>> textRuns;
    // The ranges are collected before any is written, because a format change can split or join
    // the fragments being walked.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || isEmbedFormat(fragment.charFormat()))
            continue;
        textRuns.append({fragment.position(), fragment.position() + fragment.length()});
    }
    for (const auto& [from, to] : textRuns) {
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

void NoteEditor::applyBlockProperty(int propertyId, const QVariant& value)
{
    if (isReadOnly())
        return;
    const QList<QTextBlock> blocks = selectedBlocks();
    if (blocks.isEmpty())
        return;
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextBlockFormat format = block.blockFormat();
        // A heading takes the place of a code block or quote, but a list item stays in its list.
        if (propertyId == kHeaderLevelProperty) {
            format.clearProperty(kCodeBlockProperty);
            format.clearProperty(kBlockquoteProperty);
        }
        format.setProperty(propertyId, value);
        // The style is computed from the properties, so this must follow every change to them.
        applyStyleFor(block, format);
        QTextCursor(block).setBlockFormat(format);
        restyleBlock(block, charFormatForBlock(format));
    }
    caret.endEditBlock();
    emitFormatState();
}

void NoteEditor::toggleBlockProperty(int propertyId, const QVariant& value)
{
    if (isReadOnly())
        return;
    const QList<QTextBlock> blocks = selectedBlocks();
    if (blocks.isEmpty())
        return;

    // The first paragraph decides for all: if it is a quote, toggling quotes clears the whole
    // selection, otherwise every paragraph becomes one. A code block counts as on whatever value
    // its property holds.
    const QTextBlockFormat first = blocks.first().blockFormat();
    const bool alreadyOn = propertyId == kCodeBlockProperty
                               ? first.hasProperty(kCodeBlockProperty)
                               : first.hasProperty(propertyId) && first.property(propertyId) == value;

    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextBlockFormat format;
        if (alreadyOn) {
            format = block.blockFormat();
            format.clearProperty(propertyId);
        } else {
            // The block leaves its list before its format is read; a copy taken earlier would
            // write the old list settings back.
            QTextCursor cursor(block);
            DeltaDocument::applyListStyleToBlock(cursor, QString());
            format = block.blockFormat();
            // Heading, list, code block and quote exclude one another here, so all four go before
            // the new one is set. Switching off, by contrast, clears just the one property.
            format.clearProperty(kHeaderLevelProperty);
            format.clearProperty(kListTypeProperty);
            format.clearProperty(kCodeBlockProperty);
            format.clearProperty(kBlockquoteProperty);
            format.setProperty(propertyId, value);
        }
        applyStyleFor(block, format);
        QTextCursor(block).setBlockFormat(format);
        restyleBlock(block, charFormatForBlock(format));
    }
    caret.endEditBlock();
    emitFormatState();
}

void NoteEditor::setHeading(int level)
{
    if (isReadOnly())
        return;
    // Level 0 means normal text and cannot go through applyBlockProperty, which would store a
    // level of 0 and strip the code block and quote properties.
    if (level != 0) {
        applyBlockProperty(kHeaderLevelProperty, level);
        return;
    }
    const QList<QTextBlock> blocks = selectedBlocks();
    if (blocks.isEmpty())
        return;
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(kHeaderLevelProperty);
        applyStyleFor(block, format);
        QTextCursor(block).setBlockFormat(format);
        // A code block stays one and keeps its monospace text, as it will after a reload.
        restyleBlock(block, charFormatForBlock(format));
    }
    caret.endEditBlock();
    emitFormatState();
}

void NoteEditor::toggleListStyle(const QString& listType)
{
    if (isReadOnly())
        return;
    const QList<QTextBlock> blocks = selectedBlocks();
    if (blocks.isEmpty())
        return;
    const QTextBlockFormat first = blocks.first().blockFormat();
    QString current = first.property(kListTypeProperty).toString();
    // A click on a checkbox ticks it through the toolkit, which turns the marker but
    // leaves the list type as it was: the marker is what the item shows and stores.
    if (first.marker() == QTextBlockFormat::MarkerType::Checked)
        current = QString(DeltaFormat::kListChecked);
    else if (first.marker() == QTextBlockFormat::MarkerType::Unchecked)
        current = QString(DeltaFormat::kListUnchecked);
    // Asking for the type already present removes the list. A ticked first item differs from the
    // unticked type that toggleCheckboxList passes, so the first call makes the items unticked and
    // the next one ends the list.
    const QString target = current == listType ? QString() : listType;

    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextCursor cursor(block);
        DeltaDocument::applyListStyleToBlock(cursor, target);
    }
    caret.endEditBlock();
    emitFormatState();
}

void NoteEditor::toggleBulletList()
{
    toggleListStyle(QString(DeltaFormat::kListBullet));
}

void NoteEditor::toggleOrderedList()
{
    toggleListStyle(QString(DeltaFormat::kListOrdered));
}

void NoteEditor::toggleCheckboxList()
{
    toggleListStyle(QString(DeltaFormat::kListUnchecked));
}

void NoteEditor::toggleCodeBlock()
{
    toggleBlockProperty(kCodeBlockProperty, true);
}

void NoteEditor::toggleBlockquote()
{
    toggleBlockProperty(kBlockquoteProperty, true);
}

void NoteEditor::setBlockAlignment(Qt::Alignment alignment)
{
    if (isReadOnly())
        return;
    const QList<QTextBlock> blocks = selectedBlocks();
    if (blocks.isEmpty())
        return;
    // Vertical flags are dropped: AlignRight with AlignVCenter becomes AlignRight.
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        // Starting from the block's existing format keeps its heading, list and quote properties.
        // Alignment does not affect characters, so the text is not restyled.
        QTextBlockFormat format = block.blockFormat();
        format.setAlignment(horizontal);
        QTextCursor(block).setBlockFormat(format);
    }
    caret.endEditBlock();
    emitFormatState();
}
