// Tables in the note editor: the dialog, insertion, and row, column and table edits.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "document/EditorTheme.h"
#include "editor/NoteEditor.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTextTable>
#include <QtTest>

namespace {

// Builds the two ops a blank table is expected to save as, with no brackets around them, so
// callers can join the text to other ops with commas before opsBody wraps it. For 1 row, 2 columns
// and no header, the cells join to [],[], the row becomes [[],[]] and the table text is
// {"cells":[[[],[]]],"hasHeader":false}.
QString emptyTable(int rows, int columns, bool header)
{
    QStringList rowTexts;
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << QStringLiteral("[]");
        rowTexts << QStringLiteral("[") + cells.join(QLatin1Char(',')) + QStringLiteral("]");
    }
    const QString json =
        QString::fromUtf8(R"({"cells":[%1],"hasHeader":%2})")
            .arg(rowTexts.join(QLatin1Char(',')), header ? QStringLiteral("true") : QStringLiteral("false"));
    QString escaped = json;
    // The table travels as JSON text inside a JSON string, so its quotes need a backslash to
    // survive in the outer op. One replacement is enough because the blank table text holds no
    // backslashes of its own.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QString::fromUtf8(R"({"insert":{"table":"%1"}},{"insert":"\n"})").arg(escaped);
}

// Steps a cursor through the document one character at a time until it stands inside a table.
// Returns null when the end is reached first, which the deletion tests use as proof that no table
// is left.
QTextTable* firstTable(NoteEditor& editor)
{
    QTextCursor cursor(editor.document());
    while (!cursor.currentTable() && !cursor.atEnd())
        cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.currentTable();
}

// Rows and columns count from 0. A failed check here returns from this helper and marks the test
// as failed, but does not leave the calling test.
void caretInCell(NoteEditor& editor, int row, int column)
{
    QTextTable* table = firstTable(editor);
    QVERIFY(table);
    editor.setTextCursor(table->cellAt(row, column).firstCursorPosition());
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase once before the rest; a
// slot ending in _data supplies the rows for the slot it is named after. The tests make their own
// editors and share just the data directory, so none depends on what another left behind.
class TestNoteEditorTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dialogGivesTableSpec();
    void dialogCancelGivesNothing();
    void insertIntoEmptyParagraph();
    void insertAfterParagraph();
    void insertIsOneUndoStep();
    void noTableInsideTable();
    void headerRow();
    void rowAndColumnEdits();
    void deletingLastRowOrColumnRemovesTable_data();
    void deletingLastRowOrColumnRemovesTable();
    void deleteTableAtDocumentStart();

private:
    // A member, so the directory object outlives all the tests in the class.
    TestDataDir m_dataDir;
};

void TestNoteEditorTables::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so none runs without a
    // valid directory.
    QVERIFY(m_dataDir.isValid());
}

// The answer has to be set up before promptForTableSpec is called, because that call comes back
// once the dialog has been closed. The lambda copies the dialog's starting values into locals,
// which are compared afterwards.
void TestNoteEditorTables::dialogGivesTableSpec()
{
    QWidget parent;
    // These start at values the dialog is not expected to show (0, 0, false against 3, 3, true),
    // so an answer that never ran or left early fails the comparisons below.
    int defaultRows = 0;
    int defaultColumns = 0;
    bool defaultHeader = false;
    answerNextModal([&](QWidget* modal) {
        const auto spins = modal->findChildren<QSpinBox*>();
        auto* header = modal->findChild<QCheckBox*>();
        // A dialog without the expected controls is closed unanswered, so the prompt can return
        // and the test fails on its comparisons instead of waiting.
        if (spins.size() != 2 || !header) {
            modal->close();
            return;
        }
        // The two boxes are told apart by their order among the dialog's children: rows first,
        // then columns. Swapping them in the dialog would break this test.
        defaultRows = spins[0]->value();
        defaultColumns = spins[1]->value();
        defaultHeader = header->isChecked();
        QCOMPARE(spins[0]->maximum(), 100);
        QCOMPARE(spins[1]->maximum(), 20);
        // The three answers differ from the defaults, so a result that ignored the input could not
        // pass.
        spins[0]->setValue(4);
        spins[1]->setValue(2);
        header->setChecked(false);
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    const auto tableSpec = NoteEditor::promptForTableSpec(&parent);
    QCOMPARE(defaultRows, 3);
    QCOMPARE(defaultColumns, 3);
    QVERIFY(defaultHeader);
    // Has to hold before the reads through tableSpec below.
    QVERIFY(tableSpec);
    QCOMPARE(tableSpec->rows, 4);
    QCOMPARE(tableSpec->columns, 2);
    QCOMPARE(tableSpec->headerRow, false);
}

void TestNoteEditorTables::dialogCancelGivesNothing()
{
    answerNextModal([](QWidget* modal) {
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(!NoteEditor::promptForTableSpec(nullptr));
}

void TestNoteEditorTables::insertIntoEmptyParagraph()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(R"({"insert":"para"},{"insert":"\n"},{"insert":"\n"})")),
                    false);
    // "para" takes positions 0 to 3 and its paragraph end position 4, so 5 is the start of the
    // empty second paragraph.
    placeCaret(editor, 5);
    editor.insertTable(2, 3, true);
    QTextTable* table = editor.textCursor().currentTable();
    QVERIFY(table);
    // After an insertion the caret waits in the top left cell, ready for typing; other tests rely
    // on this when they edit straight after insertTable.
    QCOMPARE(editor.textCursor().position(), table->cellAt(0, 0).firstCursorPosition().position());
    // The empty paragraph that held the caret stays above the table; nothing else is added.
    const QString expected1 = opsBody(
        QString::fromUtf8(R"({"insert":"para"},{"insert":"\n"},{"insert":"\n"},)") + emptyTable(2, 3, true));
    QCOMPARE(editor.saveToDelta(), expected1);
}

void TestNoteEditorTables::insertAfterParagraph()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(R"({"insert":"hello world"},{"insert":"\n"})")), false);
    // Position 5 lies between "hello" and " world", so an insertion that split the paragraph at
    // the caret would show up in the checks below.
    placeCaret(editor, 5);
    editor.insertTable(1, 2, false);
    QVERIFY(editor.cursorInTable());
    QCOMPARE(blockAt(editor, 0).text(), QStringLiteral("hello world"));
    // The paragraph stays whole; the table follows a new plain paragraph opened at its end.
    const QString expected2 =
        opsBody(QString::fromUtf8(R"({"insert":"hello world"},{"insert":"\n"},{"insert":"\n"},)") +
                emptyTable(1, 2, false));
    QCOMPARE(editor.saveToDelta(), expected2);
}

void TestNoteEditorTables::insertIsOneUndoStep()
{
    NoteEditor editor;
    const QString original = opsBody(
        QString::fromUtf8(R"({"insert":"hello world"},{"insert":"\n"},{"insert":"tail"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), original, false);
    placeCaret(editor, 5);
    // This insertion both opens a paragraph and adds a table. The single undo that follows has to
    // take back the two together.
    editor.insertTable(2, 2, true);
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);
    // The two original paragraphs and nothing more: counts blocks in the document itself, apart
    // from what the saved text shows.
    QCOMPARE(editor.document()->blockCount(), 2);
}

// An insertion is refused when the caret is in a table or when either size is 0. A refusal has to
// leave the text as it was and add no undo step.
void TestNoteEditorTables::noTableInsideTable()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), opsBody(emptyTable(2, 2, true)), false);
    caretInCell(editor, 1, 1);
    const QString before = editor.saveToDelta();
    editor.insertTable(2, 2, true);
    editor.insertTable(0, 2, false);
    QCOMPARE(editor.saveToDelta(), before);
    QVERIFY(!editor.document()->isUndoAvailable());

    // characterCount includes the final paragraph end, so one less is the last caret position. It
    // lies below the table, which leaves the zero column count as the sole ground for refusing the
    // next insertion.
    placeCaret(editor, editor.document()->characterCount() - 1);
    editor.insertTable(2, 0, false);
    QCOMPARE(editor.saveToDelta(), before);
}

void TestNoteEditorTables::headerRow()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), opsBody(QString::fromUtf8(R"({"insert":"\n"})")), false);
    editor.insertTable(2, 2, true);
    QTextTable* table = editor.textCursor().currentTable();
    QVERIFY(table);
    QCOMPARE(table->format().headerRowCount(), 1);
    const QColor headerBackground = EditorTheme::headerCellFormat().background().color();
    // The header look is a cell background. Body cells must have no brush at all, rather than one
    // in a plain colour.
    for (int column = 0; column < 2; ++column) {
        QCOMPARE(table->cellAt(0, column).format().background().color(), headerBackground);
        QCOMPARE(table->cellAt(1, column).format().background().style(), Qt::NoBrush);
    }
    // Typed through key events, not inserted by a cursor, so the editor's own choice of character
    // format is tested: bold in the header row, plain below it.
    QTest::keyClicks(&editor, QStringLiteral("H"));
    caretInCell(editor, 1, 0);
    QTest::keyClicks(&editor, QStringLiteral("b"));
    QCOMPARE(table->cellAt(0, 0).format().background().color(), headerBackground);
    // The quotes carry backslashes because the table is saved as a string within the outer JSON.
    // The pattern spans both rows, so it also shows that the bold did not spread to the second
    // row.
    const bool check3 = editor.saveToDelta().contains(QString::fromUtf8(
        R"([[{\"attributes\":{\"bold\":true},\"insert\":\"H\"}],[]],[[{\"insert\":\"b\"}],[]])"));
    QVERIFY(check3);

    editor.loadNote(QStringLiteral("n2"), opsBody(QString::fromUtf8(R"({"insert":"\n"})")), false);
    editor.insertTable(2, 2, false);
    // Loading the second note replaced the content that the old pointer belonged to, so the table
    // is looked up anew.
    table = editor.textCursor().currentTable();
    QCOMPARE(table->format().headerRowCount(), 0);
    QCOMPARE(table->cellAt(0, 0).format().background().style(), Qt::NoBrush);
    QTest::keyClicks(&editor, QStringLiteral("p"));
    const bool check4 = editor.saveToDelta().contains(QString::fromUtf8(R"([[{\"insert\":\"p\"}],[]])"));
    QVERIFY(check4);
}

// The edits build on one another, so each expected position depends on the steps before it. The
// grid starts as a b over c d with the caret on a, and the caret stays with a as rows and columns
// appear around it.
void TestNoteEditorTables::rowAndColumnEdits()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), opsBody(QStringLiteral("{\"insert\":\"\\n\"}")), false);
    editor.insertTable(2, 2, true);
    QTextTable* table = editor.textCursor().currentTable();
    const QStringList texts = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                               QStringLiteral("d")};
    // Fills row by row: i = 2 gives row 1, column 0, which receives "c".
    for (int i = 0; i < 4; ++i)
        table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(texts[i]);
    // Selects from the first to the last caret position of a cell; a blank cell yields an empty
    // string. It holds the table pointer taken before the edits, so the edits must change that
    // table in place rather than build a new one.
    const auto text = [table](int row, int column) {
        QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
        cursor.setPosition(table->cellAt(row, column).lastCursorPosition().position(),
                           QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    caretInCell(editor, 0, 0);

    // The blank row goes on top and a moves to row 1. The header count stays 1, so the new top row
    // is now the header.
    editor.insertRowAbove();
    QCOMPARE(table->rows(), 3);
    QCOMPARE(text(0, 0), QString());
    QCOMPARE(text(1, 0), QStringLiteral("a"));
    QCOMPARE(table->format().headerRowCount(), 1);
    // The rows are now blank, a b, blank, c d.
    editor.insertRowBelow();
    QCOMPARE(table->rows(), 4);
    QCOMPARE(text(2, 0), QString());
    QCOMPARE(text(3, 0), QStringLiteral("c"));
    // A blank column to the left pushes a to column 1; the one then added to its right takes
    // column 2 and pushes b to column 3.
    editor.insertColumnLeft();
    QCOMPARE(table->columns(), 3);
    QCOMPARE(text(1, 1), QStringLiteral("a"));
    editor.insertColumnRight();
    QCOMPARE(table->columns(), 4);
    QCOMPARE(text(1, 2), QString());
    QCOMPARE(text(1, 3), QStringLiteral("b"));

    // The caret is still on a in row 1, so that row goes and c moves up from row 3 to row 2, still
    // in column 1.
    editor.deleteCurrentRow();
    QCOMPARE(table->rows(), 3);
    QCOMPARE(text(2, 1), QStringLiteral("c"));
    QVERIFY(!editor.toPlainText().contains(QLatin1Char('a')));
    // The caret's former row is gone, so it is placed on c explicitly. Removing column 1 then
    // shifts d from column 3 to column 2.
    caretInCell(editor, 2, 1);
    editor.deleteCurrentColumn();
    QCOMPARE(table->columns(), 3);
    QCOMPARE(text(2, 2), QStringLiteral("d"));
    QVERIFY(!editor.toPlainText().contains(QLatin1Char('c')));

    // Outside a table the edits do nothing.
    placeCaret(editor, editor.document()->characterCount() - 1);
    const QString before = editor.saveToDelta();
    editor.insertRowAbove();
    editor.deleteCurrentRow();
    editor.deleteCurrentColumn();
    editor.deleteCurrentTable();
    QCOMPARE(editor.saveToDelta(), before);
}

// In both rows the other side measures 3, so what removes the table is that the deleted row or
// column was the last of its kind, not that a single cell was left.
void TestNoteEditorTables::deletingLastRowOrColumnRemovesTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("byRow");
    QTest::newRow("only row") << 1 << 3 << true;
    QTest::newRow("only column") << 3 << 1 << false;
}

void TestNoteEditorTables::deletingLastRowOrColumnRemovesTable()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(bool, byRow);
    NoteEditor editor;
    const QString original = opsBody(
        QString::fromUtf8(R"({"insert":"above"},{"insert":"\n"},{"insert":"below"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), original, false);
    placeCaret(editor, 2);
    editor.insertTable(rows, columns, false);
    // No caret move is needed, as insertTable left it in the first cell.
    if (byRow)
        editor.deleteCurrentRow();
    else
        editor.deleteCurrentColumn();
    QVERIFY(!firstTable(editor));
    // The caret stands where the table was, in the paragraph opened for it.
    const QString withoutTable = opsBody(QString::fromUtf8(
        R"({"insert":"above"},{"insert":"\n"},{"insert":"\n"},{"insert":"below"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), withoutTable);
    QVERIFY(!editor.cursorInTable());
    // One undo brings the table back without also undoing its insertion, so the removal is a step
    // of its own.
    editor.undo();
    QVERIFY(firstTable(editor));
}

// Here the table comes first in the loaded note, with no paragraph op before it, so deletion
// cannot lean on text above.
void TestNoteEditorTables::deleteTableAtDocumentStart()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(emptyTable(2, 2, true) + QString::fromUtf8(R"(,{"insert":"after"},{"insert":"\n"})")), false);
    caretInCell(editor, 1, 1);
    editor.deleteCurrentTable();
    QVERIFY(!firstTable(editor));
    QVERIFY(editor.toPlainText().contains(QStringLiteral("after")));
    // The remaining text is "after", so a match for "table" could come just from a table op.
    QVERIFY(!editor.saveToDelta().contains(QStringLiteral("table")));
    editor.undo();
    QVERIFY(firstTable(editor));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestNoteEditorTables)
#include "tst_noteeditortables.moc"
