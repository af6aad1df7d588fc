// Inserting tables and editing their rows and columns in the note editor.

#include "editor/NoteEditor.h"

#include "document/DeltaDocument.h"
#include "document/EditorTheme.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>

// The spin boxes limit the answer to 1 to 100 rows and 1 to 20 columns, so an accepted result
// always passes the size check in insertTable(). Cancelling gives nullopt.
std::optional<NoteEditor::TableSpec> NoteEditor::promptForTableSpec(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Insert Table"));
    auto* form = new QFormLayout;
    auto* rows = new QSpinBox(&dialog);
    rows->setRange(1, 100);
    rows->setValue(3);
    auto* columns = new QSpinBox(&dialog);
    columns->setRange(1, 20);
    columns->setValue(3);
    form->addRow(tr("Rows:"), rows);
    form->addRow(tr("Columns:"), columns);
    auto* header = new QCheckBox(tr("Include header row"), &dialog);
    header->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(header);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return TableSpec{rows->value(), columns->value(), header->isChecked()};
}

// currentTable() is null when the caret is outside a table; insertTable() relies on this to refuse
// nesting.
bool NoteEditor::cursorInTable() const
{
    return textCursor().currentTable() != nullptr;
}

void NoteEditor::insertTable(int rows, int columns, bool headerRow)
{
    // Tables are never nested: the body format has no place for a table in a cell.
    if (isReadOnly() || rows < 1 || columns < 1 || cursorInTable())
        return;

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    // Selected text is kept: only the selection is dropped, and the table goes in relative to the
    // caret's end of it.
    cursor.clearSelection();
    // Start and end of block coincide only in an empty block, which the table can use directly. In
    // any other block the cursor first goes to the end, so a caret in the middle of "abcd" puts
    // the table after "abcd" instead of splitting it.
    if (!(cursor.atBlockStart() && cursor.atBlockEnd())) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        // Default formats keep a heading or list style of the paragraph above from carrying over
        // into the new block.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }

    QTextTable* table = DeltaDocument::insertTableWithFramingMarkers(cursor, rows, columns,
                                                                     EditorTheme::tableFormat(headerRow));
    if (table && headerRow) {
        for (int column = 0; column < columns; ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            // The cell format is also the character format of the cell's first block:
            // one format holds the header background and the bold weight of typing.
            QTextTableCellFormat format = EditorTheme::headerCellFormat();
            format.setFontWeight(QFont::Bold);
            cell.setFormat(format);
        }
    }
    cursor.endEditBlock();

    // The caret moves into the first cell once the edit block is closed, ready for typing.
    if (table)
        setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    setFocus();
}

namespace {

// Runs one row or column edit on the table at the caret as a single undo step.
template <typename Edit> void editTableAtCaret(QTextCursor caret, Edit edit)
{
    // Outside a table nothing happens and no undo step is opened, so callers need no check of
    // their own.
    QTextTable* table = caret.currentTable();
    if (!table)
        return;
    // The cell is looked up before the edit, because its row and column tell the edit where to
    // act.
    const QTextTableCell cell = table->cellAt(caret);
    caret.beginEditBlock();
    edit(table, cell);
    caret.endEditBlock();
}

} // namespace

// insertRows() adds before the given index. With the caret in row 2, the new row becomes 2 and the
// old one moves to 3.
void NoteEditor::insertRowAbove()
{
    if (!isReadOnly())
        editTableAtCaret(textCursor(),
                         [](QTextTable* t, const QTextTableCell& c) { t->insertRows(c.row(), 1); });
}

// One past the caret's row means directly below it. In the last row this index equals the row
// count, and Qt then appends.
void NoteEditor::insertRowBelow()
{
    if (!isReadOnly())
        editTableAtCaret(textCursor(),
                         [](QTextTable* t, const QTextTableCell& c) { t->insertRows(c.row() + 1, 1); });
}

// Same indexing as for rows: the new column takes the caret's index and pushes its column to the
// right.
void NoteEditor::insertColumnLeft()
{
    if (!isReadOnly())
        editTableAtCaret(textCursor(),
                         [](QTextTable* t, const QTextTableCell& c) { t->insertColumns(c.column(), 1); });
}

// From the last column, the index equals the column count and the new column is appended.
void NoteEditor::insertColumnRight()
{
    if (!isReadOnly())
        editTableAtCaret(textCursor(),
                         [](QTextTable* t, const QTextTableCell& c) { t->insertColumns(c.column() + 1, 1); });
}

void NoteEditor::deleteCurrentRow()
{
    if (isReadOnly())
        return;
    // The last row goes with its table: a table without rows has no place in a body.
    const QTextTable* table = textCursor().currentTable();
    if (table && table->rows() <= 1) {
        deleteCurrentTable();
        return;
    }
    // Without a table at the caret the check above is skipped, and editTableAtCaret() does
    // nothing.
    editTableAtCaret(textCursor(), [](QTextTable* t, const QTextTableCell& c) { t->removeRows(c.row(), 1); });
}

// Works like deleteCurrentRow(): removing the only column removes the whole table.
void NoteEditor::deleteCurrentColumn()
{
    if (isReadOnly())
        return;
    const QTextTable* table = textCursor().currentTable();
    if (table && table->columns() <= 1) {
        deleteCurrentTable();
        return;
    }
    editTableAtCaret(textCursor(),
                     [](QTextTable* t, const QTextTableCell& c) { t->removeColumns(c.column(), 1); });
}

void NoteEditor::deleteCurrentTable()
{
    if (isReadOnly())
        return;
    QTextTable* table = textCursor().currentTable();
    if (!table)
        return;
    // firstPosition() and lastPosition() lie inside the table, so the range is widened by one on
    // each side to take in its frame characters. A table spanning 11 to 20 inside is selected from
    // 10 to 21; selecting the inside alone would only empty the cells.
    const int start = std::max(0, table->firstPosition() - 1);
    // characterCount() includes the final block separator, so one less is the last position a
    // cursor may take.
    const int end = std::min(table->lastPosition() + 1, document()->characterCount() - 1);
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // After the removal the cursor has no selection and stands where the table was; the editor's
    // caret goes there.
    setTextCursor(cursor);
}
