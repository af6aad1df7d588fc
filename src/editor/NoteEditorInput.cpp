// Keyboard and mouse behaviour of the note editor on top of QTextEdit's own editing.

#include "editor/NoteEditor.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "document/DeltaDocument.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "editor/ImageLightbox.h"
#include "editor/PhysicalKeys.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

bool isListItem(const QTextBlock& block)
{
    return block.textList() || block.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker;
}

bool isEmptyBlock(const QTextBlock& block)
{
    return block.length() <= 1;
}

bool keyIs(const QKeyEvent* event, int key)
{
    return PhysicalKeys::matches(event, key);
}

// The text of one block as runs of identical format. A document fragment is no use
// here: one that spans a whole list item carries the list and opens a block of its own.
using TextRuns = QList<std::pair<QString, QTextCharFormat>>;

TextRuns blockText(const QTextBlock& block)
{
    TextRuns runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid())
            runs.append({fragment.text(), fragment.charFormat()});
    }
    return runs;
}

void insertRuns(QTextCursor& cursor, const TextRuns& runs)
{
    for (const auto& [text, format] : runs)
        cursor.insertText(text, format);
}

void rewriteBlock(const QTextBlock& block, const QTextBlockFormat& format, const QTextCharFormat& charFormat,
                  const TextRuns& text)
{
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(format);
    // A block keeps its list membership through a format change; make it join the
    // list kind its new format names, or leave its list.
    const QString listType = format.property(kListTypeProperty).toString();
    DeltaDocument::applyListStyleToBlock(cursor, listType);
    if (!listType.isEmpty() && format.marker() != QTextBlockFormat::MarkerType::NoMarker) {
        QTextBlockFormat withMarker = cursor.blockFormat();
        withMarker.setMarker(format.marker());
        cursor.setBlockFormat(withMarker);
    }
    cursor.setBlockCharFormat(charFormat);
    insertRuns(cursor, text);
}

QString sizeText(qint64 bytes)
{
    const double kb = bytes / 1024.0;
    if (kb < 1024)
        return QString::number(kb, 'f', 1) + QStringLiteral(" KB");
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// A tool tip reads its text as rich text when the first line looks like markup, and
// that line holds a file name or a link address from another person: an <img> in it
// would load whatever local file it names. The text is escaped and shown as it is.
QString plainToolTip(const QString& text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

void NoteEditor::keyPressEvent(QKeyEvent* event)
{
    if (handleListKeys(event) || handleTableKeys(event) || handleShortcutKeys(event) ||
        handleHeadingReturn(event) || handleHeadingJoin(event) || handleBlankLineReturn(event))
        return;
    const bool returnInList = !isReadOnly() &&
                              (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                              isListItem(textCursor().block());
    QTextEdit::keyPressEvent(event);
    if (returnInList)
        keepListItemSpacing();
    showEndWithLastLine();
}

// The toolkit scrolls only as far as the caret's line, which leaves the last line's
// spacing and the document margin below it out of view: on a note a little longer
// than the window, Ctrl+End or typing at the end left the thumb far from the foot of
// its track. With the caret on the last line the note's end is shown.
void NoteEditor::showEndWithLastLine()
{
    if (textCursor().block() != document()->lastBlock())
        return;
    QScrollBar* bar = verticalScrollBar();
    const QRect caret = cursorRect();
    if (caret.bottom() <= viewport()->height() && caret.top() >= 0 &&
        bar->maximum() - bar->value() <= viewport()->height())
        bar->setValue(bar->maximum());
}

// Return in a list item makes the toolkit move the item's bottom margin to the new
// item, so typed items sit closer than the same list after a reload, where every
// item has its line's own spacing. The item left behind gets its margin back, in the
// same undo step as the Return.
void NoteEditor::keepListItemSpacing()
{
    const QTextBlock above = textCursor().block().previous();
    if (!above.isValid() || !isListItem(above))
        return;
    QTextBlockFormat format = above.blockFormat();
    QTextBlockFormat styled = format;
    EditorTheme::applyBlockStyleForProperties(styled);
    if (format.bottomMargin() == styled.bottomMargin() && format.topMargin() == styled.topMargin())
        return;
    format.setTopMargin(styled.topMargin());
    format.setBottomMargin(styled.bottomMargin());
    QTextCursor cursor(above);
    cursor.joinPreviousEditBlock();
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
}

// QTextEdit treats Return in an empty paragraph whose format is not the default as a
// request to reset that format, and opens no new line. Every paragraph of a note
// carries its style, so each blank line would take two presses and lose its spacing.
// Here Return in an empty paragraph simply opens the next one, like anywhere else.
bool NoteEditor::handleBlankLineReturn(QKeyEvent* event)
{
    if (isReadOnly() || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    // A cell's first block shares its character format with the cell: leave cells alone.
    if (caret.hasSelection() || !isEmptyBlock(block) || isListItem(block) || caret.currentTable())
        return false;
    caret.beginEditBlock();
    caret.insertBlock(block.blockFormat(), block.charFormat());
    caret.endEditBlock();
    setTextCursor(caret);
    ensureCursorVisible();
    return true;
}

// A heading is one line: Return at its end goes on in normal text, as every writing
// tool does. Split in the middle, both halves stay headings (the toolkit's own Return).
bool NoteEditor::handleHeadingReturn(QKeyEvent* event)
{
    if (isReadOnly() || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    if (caret.hasSelection() || !caret.atBlockEnd() || isListItem(block) || caret.currentTable() ||
        block.blockFormat().property(kHeaderLevelProperty).toInt() <= 0)
        return false;
    QTextBlockFormat format = block.blockFormat();
    format.clearProperty(kHeaderLevelProperty);
    EditorTheme::applyBlockStyleForProperties(format);
    caret.beginEditBlock();
    caret.insertBlock(format, EditorTheme::paragraphCharFormat());
    caret.endEditBlock();
    setTextCursor(caret);
    ensureCursorVisible();
    emitFormatState();
    return true;
}

// Backspace at a line's start or Delete at its end joins two lines. Where one of them
// is a heading, the toolkit would carry the moved text's heading size and weight into
// the other line, and the weight would be saved as a bold mark the user never set.
// The moved text takes the look of the line it joins instead, as a reload shows it.
bool NoteEditor::handleHeadingJoin(QKeyEvent* event)
{
    if (isReadOnly() || (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete))
        return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QTextCursor caret = textCursor();
    // What goes: the selection, or the line end before or after the caret.
    int removeFrom = caret.selectionStart();
    int removeTo = caret.selectionEnd();
    if (!caret.hasSelection()) {
        const bool backward = event->key() == Qt::Key_Backspace;
        if (backward ? !caret.atBlockStart() : !caret.atBlockEnd())
            return false;
        removeFrom = backward ? caret.position() - 1 : caret.position();
        removeTo = removeFrom + 1;
    }
    if (removeFrom < 0)
        return false;
    const QTextBlock upper = document()->findBlock(removeFrom);
    const QTextBlock lower = document()->findBlock(removeTo);
    if (!upper.isValid() || !lower.isValid() || upper == lower || isListItem(upper) || isListItem(lower))
        return false;
    // Lines of a table, or a line beside one, join by the toolkit's own rules.
    QTextCursor upperCursor(upper);
    QTextCursor lowerCursor(lower);
    if (upperCursor.currentTable() || lowerCursor.currentTable() ||
        upperCursor.currentFrame() != lowerCursor.currentFrame())
        return false;
    const QTextBlockFormat upperFormat = upper.blockFormat();
    const QTextBlockFormat lowerFormat = lower.blockFormat();
    const int upperLevel = upperFormat.property(kHeaderLevelProperty).toInt();
    const int lowerLevel = lowerFormat.property(kHeaderLevelProperty).toInt();
    if ((upperLevel <= 0 && lowerLevel <= 0) || upperLevel == lowerLevel ||
        upperFormat.hasProperty(kCodeBlockProperty) || lowerFormat.hasProperty(kCodeBlockProperty))
        return false;

    const int joinAt = removeFrom;
    const int movedLength = lower.position() + lower.length() - 1 - removeTo;
    caret.beginEditBlock();
    caret.setPosition(removeFrom);
    caret.setPosition(removeTo, QTextCursor::KeepAnchor);
    caret.removeSelectedText();
    // The joined line keeps the upper line's formats, as the toolkit's join does.
    QTextCursor run(document());
    QList<std::pair<int, int>> textRuns;
    const QTextBlock joined = document()->findBlock(joinAt);
    for (auto it = joined.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.position() < joinAt ||
            fragment.position() >= joinAt + movedLength)
            continue;
        if (fragment.charFormat().objectType() != QTextFormat::NoObject ||
            fragment.charFormat().hasProperty(kEmbedKeyProperty))
            continue;
        textRuns.append({fragment.position(), fragment.position() + fragment.length()});
    }
    for (const auto& [from, to] : textRuns) {
        run.setPosition(from);
        run.setPosition(to, QTextCursor::KeepAnchor);
        run.setCharFormat(EditorTheme::adoptLineLook(run.charFormat(), lowerFormat, upperFormat));
    }
    caret.endEditBlock();
    caret.setPosition(joinAt);
    setTextCursor(caret);
    ensureCursorVisible();
    emitFormatState();
    return true;
}

bool NoteEditor::handleListKeys(QKeyEvent* event)
{
    if (isReadOnly() || event->modifiers() != Qt::NoModifier)
        return false;
    QTextCursor caret = textCursor();
    if (caret.hasSelection())
        return false;
    const QTextBlock block = caret.block();
    if (!isListItem(block))
        return false;

    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEmptyBlock(block)) {
            caret.beginEditBlock();
            DeltaDocument::applyListStyleToBlock(caret, QString());
            caret.endEditBlock();
            emitFormatState();
            return true;
        }
        if (caret.atBlockStart()) {
            caret.beginEditBlock();
            QTextEdit::keyPressEvent(event);
            QTextCursor after = textCursor();
            const QTextBlock above = after.block().previous();
            if (above.isValid() && isEmptyBlock(above)) {
                QTextCursor emptied(above);
                DeltaDocument::applyListStyleToBlock(emptied, QString());
                setTextCursor(emptied);
            }
            caret.endEditBlock();
            emitFormatState();
            return true;
        }
        return false;
    }

    if (event->key() == Qt::Key_Backspace && isEmptyBlock(block) && block.blockNumber() == 0 &&
        block.next().isValid()) {
        const QTextBlock next = block.next();
        const QTextBlockFormat nextFormat = next.blockFormat();
        const QTextCharFormat nextCharFormat = next.charFormat();
        caret.beginEditBlock();
        caret.deleteChar(); // the paragraph separator: the next block moves up
        caret.setBlockFormat(nextFormat);
        caret.setBlockCharFormat(nextCharFormat);
        const QString listType = nextFormat.property(kListTypeProperty).toString();
        DeltaDocument::applyListStyleToBlock(caret, listType);
        if (listType.isEmpty()) {
            caret.setBlockFormat(nextFormat);
            caret.setBlockCharFormat(nextCharFormat);
        }
        caret.endEditBlock();
        setTextCursor(caret);
        emitFormatState();
        return true;
    }
    return false;
}

bool NoteEditor::handleTableKeys(QKeyEvent* event)
{
    const bool tab = event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier;
    const bool backtab = event->key() == Qt::Key_Backtab;
    if (!tab && !backtab)
        return false;
    QTextCursor caret = textCursor();
    QTextTable* table = caret.currentTable();
    if (!table)
        return false;

    const QTextTableCell cell = table->cellAt(caret);
    int row = cell.row();
    int column = cell.column();
    if (tab) {
        if (column + cell.columnSpan() < table->columns()) {
            column += cell.columnSpan();
        } else if (row + cell.rowSpan() < table->rows()) {
            row += cell.rowSpan();
            column = 0;
        } else {
            // Tab in the last cell grows the table, as a spreadsheet does.
            if (isReadOnly())
                return true;
            caret.beginEditBlock();
            table->insertRows(table->rows(), 1);
            caret.endEditBlock();
            row = table->rows() - 1;
            column = 0;
        }
    } else {
        if (column > 0) {
            --column;
        } else if (row > 0) {
            --row;
            column = table->columns() - 1;
        } else {
            return true;
        }
    }
    setTextCursor(table->cellAt(row, column).firstCursorPosition());
    return true;
}

bool NoteEditor::handleShortcutKeys(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();

    if (mods == kCtrl) {
        if (keyIs(event, Qt::Key_0)) {
            setHeading(0);
        } else if (keyIs(event, Qt::Key_1)) {
            setHeading(1);
        } else if (keyIs(event, Qt::Key_2)) {
            setHeading(2);
        } else if (keyIs(event, Qt::Key_3)) {
            setHeading(3);
        } else if (key == Qt::Key_B) {
            toggleBold();
        } else if (key == Qt::Key_I) {
            toggleItalic();
        } else if (key == Qt::Key_U) {
            toggleUnderline();
        } else if (keyIs(event, Qt::Key_QuoteLeft)) {
            toggleInlineCode();
        } else if (key == Qt::Key_L) {
            QTextCursor caret = textCursor();
            caret.movePosition(QTextCursor::StartOfBlock);
            caret.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            setTextCursor(caret);
        } else if (key == Qt::Key_W) {
            if (!isReadOnly()) {
                QTextCursor caret = textCursor();
                if (!caret.hasSelection())
                    caret.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
                caret.removeSelectedText();
                setTextCursor(caret);
            }
        } else {
            return false;
        }
        return true;
    }

    if (mods == kCtrlShift) {
        if (keyIs(event, Qt::Key_7))
            toggleOrderedList();
        else if (keyIs(event, Qt::Key_8))
            toggleBulletList();
        else if (keyIs(event, Qt::Key_9))
            toggleCheckboxList();
        else if (key == Qt::Key_B)
            toggleBlockquote();
        else if (key == Qt::Key_X)
            toggleStrikethrough();
        else if (keyIs(event, Qt::Key_QuoteLeft))
            toggleCodeBlock();
        else if (key == Qt::Key_D)
            duplicateBlock();
        else if (key == Qt::Key_K)
            deleteBlock();
        else
            return false;
        return true;
    }

    if (mods == Qt::AltModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        swapBlockWithNeighbour(key == Qt::Key_Up);
        return true;
    }
    return false;
}

void NoteEditor::duplicateBlock()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    const TextRuns text = blockText(block);
    const QTextBlockFormat format = block.blockFormat();
    const QTextCharFormat charFormat = block.charFormat();
    caret.beginEditBlock();
    caret.clearSelection();
    caret.movePosition(QTextCursor::EndOfBlock);
    caret.insertBlock(format, charFormat);
    insertRuns(caret, text);
    caret.endEditBlock();
    setTextCursor(caret);
}

void NoteEditor::deleteBlock()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    caret.beginEditBlock();
    caret.clearSelection();
    caret.movePosition(QTextCursor::StartOfBlock);
    const QTextBlock block = caret.block();
    const QTextBlock next = block.next();
    // Across a table's border only the text can go: a cell, or the line beside a table,
    // is emptied instead of being merged into its neighbour.
    if (next.isValid() && QTextCursor(next).currentFrame() == caret.currentFrame())
        caret.setPosition(next.position(), QTextCursor::KeepAnchor);
    else
        caret.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    caret.removeSelectedText();
    caret.endEditBlock();
    setTextCursor(caret);
}

void NoteEditor::swapBlockWithNeighbour(bool up)
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    const QTextBlock current = caret.block();
    const int target = current.blockNumber() + (up ? -1 : 1);
    if (target < 0 || target >= document()->blockCount())
        return;
    const QTextBlock other = document()->findBlockByNumber(target);

    const TextRuns currentText = blockText(current);
    const TextRuns otherText = blockText(other);
    const QTextBlockFormat currentFormat = current.blockFormat();
    const QTextBlockFormat otherFormat = other.blockFormat();
    const QTextCharFormat currentChar = current.charFormat();
    const QTextCharFormat otherChar = other.charFormat();
    const int column = caret.position() - current.position();
    const int currentNumber = current.blockNumber();

    caret.beginEditBlock();
    rewriteBlock(document()->findBlockByNumber(currentNumber), otherFormat, otherChar, otherText);
    rewriteBlock(document()->findBlockByNumber(target), currentFormat, currentChar, currentText);
    caret.endEditBlock();

    const QTextBlock moved = document()->findBlockByNumber(target);
    QTextCursor placed(document());
    placed.setPosition(moved.position() + std::min(column, moved.length() - 1));
    setTextCursor(placed);
}

void NoteEditor::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (event->modifiers() & Qt::ControlModifier) {
            if (const auto span = linkSpanAt(cursorForPosition(pos).position())) {
                openLink(span->href);
                event->accept();
                return;
            }
        }
        if (m_tripleClickTimer.isValid() &&
            m_tripleClickTimer.elapsed() < QApplication::doubleClickInterval() &&
            (pos - m_lastDoubleClickPoint).manhattanLength() <= 3) {
            QTextCursor cursor = cursorForPosition(pos);
            cursor.movePosition(QTextCursor::StartOfBlock);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            m_tripleClickTimer.invalidate();
            event->accept();
            return;
        }
    }

    // QTextEdit runs a triple click of its own, with looser limits, in the same interval
    // after a double click. Here a press that is no triple click is an ordinary press:
    // it leaves no selection behind unless Shift extends one.
    const bool baseMayTripleClick = event->button() == Qt::LeftButton && m_lastDoubleClick.isValid() &&
                                    m_lastDoubleClick.elapsed() < QApplication::doubleClickInterval();
    QTextEdit::mousePressEvent(event);
    if (baseMayTripleClick && !(event->modifiers() & Qt::ShiftModifier) && textCursor().hasSelection())
        setTextCursor(cursorForPosition(pos));
}

void NoteEditor::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool pointing = !attachmentIdAtViewportPos(pos).isEmpty();
    if (!pointing && (event->modifiers() & Qt::ControlModifier))
        pointing = linkSpanAt(cursorForPosition(pos).position()).has_value();
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

bool NoteEditor::openAttachment(const QString& attachmentId)
{
    if (!m_attachmentRepository || attachmentId.isEmpty())
        return false;
    const std::optional<Attachment> record = m_attachmentRepository->getById(attachmentId);
    if (!record)
        return false;
    if (record->isImage()) {
        QImage image;
        if (image.loadFromData(m_attachmentRepository->loadFile(attachmentId))) {
            auto* viewer = new ImageLightbox(image, record->filename, this);
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            viewer->show();
            return true;
        }
    }
    // Anything the viewer cannot show goes to the desktop's handler.
    return openAttachmentWithSystemHandler(attachmentId, record->filename);
}

void NoteEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_tripleClickTimer.start();
    m_lastDoubleClick.start();
    m_lastDoubleClickPoint = pos;

    if (openAttachment(attachmentIdAtViewportPos(pos))) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

bool NoteEditor::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTextEdit::event(event);

    auto* help = static_cast<QHelpEvent*>(event);
    // Tool tip events arrive in the editor's coordinates; the document lives in the viewport.
    const QPoint viewportPos = viewport()->mapFrom(this, help->pos());
    QString text;
    const QString id = attachmentIdAtViewportPos(viewportPos);
    if (!id.isEmpty() && m_attachmentRepository) {
        if (const std::optional<Attachment> record = m_attachmentRepository->getById(id)) {
            text = tr("%1 (%2)\n(Double-click to open, right-click for more)")
                       .arg(record->filename, sizeText(record->sizeBytes));
        }
    }
    if (text.isEmpty()) {
        if (const auto span = linkSpanAt(cursorForPosition(viewportPos).position()))
            text = tr("%1\n(Ctrl+click to open)").arg(span->href);
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(text), this, QRect(), -1);
    }
    return true;
}
