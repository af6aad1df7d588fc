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
    cursor.clearSelection();
    if (!(cursor.atBlockStart() && cursor.atBlockEnd())) {
        cursor.movePosition(QTextCursor::EndOfBlock);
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

    if (table)
        setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    setFocus();
}

void NoteEditor::insertRowAbove()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    if (QTextTable* table = caret.currentTable()) {
        caret.beginEditBlock();
        table->insertRows(table->cellAt(caret).row(), 1);
        caret.endEditBlock();
    }
}

void NoteEditor::insertRowBelow()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    if (QTextTable* table = caret.currentTable()) {
        caret.beginEditBlock();
        table->insertRows(table->cellAt(caret).row() + 1, 1);
        caret.endEditBlock();
    }
}

void NoteEditor::insertColumnLeft()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    if (QTextTable* table = caret.currentTable()) {
        caret.beginEditBlock();
        table->insertColumns(table->cellAt(caret).column(), 1);
        caret.endEditBlock();
    }
}

void NoteEditor::insertColumnRight()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    if (QTextTable* table = caret.currentTable()) {
        caret.beginEditBlock();
        table->insertColumns(table->cellAt(caret).column() + 1, 1);
        caret.endEditBlock();
    }
}

void NoteEditor::deleteCurrentRow()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    QTextTable* table = caret.currentTable();
    if (!table)
        return;
    if (table->rows() <= 1) {
        deleteCurrentTable();
        return;
    }
    caret.beginEditBlock();
    table->removeRows(table->cellAt(caret).row(), 1);
    caret.endEditBlock();
}

void NoteEditor::deleteCurrentColumn()
{
    if (isReadOnly())
        return;
    QTextCursor caret = textCursor();
    QTextTable* table = caret.currentTable();
    if (!table)
        return;
    if (table->columns() <= 1) {
        deleteCurrentTable();
        return;
    }
    caret.beginEditBlock();
    table->removeColumns(table->cellAt(caret).column(), 1);
    caret.endEditBlock();
}

void NoteEditor::deleteCurrentTable()
{
    if (isReadOnly())
        return;
    QTextTable* table = textCursor().currentTable();
    if (!table)
        return;
    const int start = std::max(0, table->firstPosition() - 1);
    const int end = std::min(table->lastPosition() + 1, document()->characterCount() - 1);
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
}
