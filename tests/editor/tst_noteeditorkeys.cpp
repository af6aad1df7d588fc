// The note editor's own key rules: lists, table cells, shortcuts and paragraph moves.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "document/RichTextProperties.h"
#include "editor/NoteEditor.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

namespace {

// A key press as a real keyboard delivers it, with the symbol and the physical key.
void pressKey(NoteEditor& editor, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode = 0,
              const QString& text = QString())
{
    // Both other native fields stay 0, so the scan code is the one native value the editor can go
    // by. QTest::keyClick has no parameter for it, which is why this helper builds the event by
    // hand.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    // sendEvent delivers before it returns, so the event can live on the stack and a caller can
    // check the document on its next line. No release event follows.
    QApplication::sendEvent(&editor, &press);
}

// A snapshot of one formatStateChanged emission, with a name for each argument so that the checks
// in shortcuts_data() can read it.
struct FormatState {
    bool bold = false;
    bool underline = false;
    bool strike = false;
    bool italic = false;
    bool code = false;
    // 0 stands for a line that is no heading; otherwise it holds the level, as in the ctrl+2 row,
    // which expects 2.
    int heading = 0;
    // Empty outside a list, otherwise the same words the note body uses: "bullet", "ordered",
    // "unchecked" and so on.
    QString listType;
    bool codeBlock = false;
    bool blockquote = false;
};

// Gets the state by asking the editor to announce it and catching the signal. The spy has to be
// connected before emitFormatState() runs, or takeFirst() would find an empty list.
FormatState stateOf(NoteEditor& editor)
{
    QSignalSpy spy(&editor, &NoteEditor::formatStateChanged);
    editor.emitFormatState();
    const QList<QVariant> a = spy.takeFirst();
    FormatState s;
    // The indexes follow the signal's argument order, which is not the order of the fields above:
    // italic is argument 1 but the fourth field. Assigning by name keeps a reordering of the
    // struct harmless; a change to the signal's arguments has to be repeated here.
    s.bold = a[0].toBool();
    s.italic = a[1].toBool();
    s.underline = a[2].toBool();
    s.strike = a[3].toBool();
    s.code = a[4].toBool();
    s.heading = a[5].toInt();
    s.listType = a[6].toString();
    s.codeBlock = a[7].toBool();
    s.blockquote = a[8].toBool();
    return s;
}

} // namespace

using StateCheck = std::function<bool(const FormatState&)>;
// Lets QTest store the type in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it stands at global scope and ahead of the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(StateCheck)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestNoteEditorKeys : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the tests through these private slots. This one runs once before all others,
    // and a failure in it keeps them from running.
    void initTestCase();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row with a fresh editor.
    void returnInEmptyItemLeavesList_data();
    void returnInEmptyItemLeavesList();
    void returnAtItemStartOpensParagraphAbove();
    void modifiedReturnTakesNoListRule_data();
    void modifiedReturnTakesNoListRule();
    void returnInBlankLineOpensNextLine();
    void returnAfterHeading_data();
    void returnAfterHeading();
    void headingJoinedIntoTheLineAboveLosesItsLook_data();
    void headingJoinedIntoTheLineAboveLosesItsLook();
    void backspaceInEmptyFirstItem();
    void tabMovesThroughCells();
    void shortcuts_data();
    void shortcuts();
    void selectAndDeleteWords();
    void duplicateBlock();
    void deleteBlock();
    void swapBlocks();
    void readOnlyKeysChangeNothing_data();
    void readOnlyKeysChangeNothing();

private:
    // A member rather than a local, so that the directory lasts as long as the test object and not
    // just for initTestCase().
    TestDataDir m_dataDir;
};

void TestNoteEditorKeys::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
}

// One row per list type, since a checkbox item keeps part of its look in the block's marker and
// not in the list alone.
void TestNoteEditorKeys::returnInEmptyItemLeavesList_data()
{
    QTest::addColumn<QString>("listType");
    QTest::newRow("bullet") << QStringLiteral("bullet");
    QTest::newRow("ordered") << QStringLiteral("ordered");
    QTest::newRow("unchecked") << QStringLiteral("unchecked");
    QTest::newRow("checked") << QStringLiteral("checked");
}

void TestNoteEditorKeys::returnInEmptyItemLeavesList()
{
    QFETCH(QString, listType);
    NoteEditor editor;
    // Just the inner part of an attributes object, such as "list":"bullet", without braces;
    // deltaBody() gets one such string per line.
    const QString item = QStringLiteral("\"list\":\"%1\"").arg(listType);
    editor.loadNote(QStringLiteral("n"), deltaBody({QStringLiteral("one"), QString()}, {item, item}), false);
    // "one" takes positions 0 to 2 and its separator 3, so 4 is the empty second item.
    placeCaret(editor, 4);
    QTest::keyClick(&editor, Qt::Key_Return);
    // Still two blocks: Return changed the empty item into a plain paragraph in place of splitting
    // it.
    QCOMPARE(editor.document()->blockCount(), 2);
    QVERIFY(!blockAt(editor, 1).textList());
    // Leaving the list object is not enough for a checkbox item: a marker left in the block format
    // would still draw a box beside a plain paragraph.
    QCOMPARE(blockAt(editor, 1).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    QVERIFY(blockAt(editor, 0).textList());
    // A single undo has to bring the item back, so the whole change must be one undo step. The
    // redo then sets up the plain paragraph that the second Return needs.
    editor.undo();
    QVERIFY(blockAt(editor, 1).textList());
    editor.redo();

    // A second Return splits as in any paragraph.
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(editor.document()->blockCount(), 3);
}

// Return at position 0 of a filled item puts an empty plain paragraph above it, and the item moves
// down unchanged. An ordinary split would leave two list items instead.
void TestNoteEditorKeys::returnAtItemStartOpensParagraphAbove()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("item")}, {QStringLiteral("\"list\":\"bullet\"")}), false);
    placeCaret(editor, 0);
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(editor.document()->blockCount(), 2);
    QVERIFY(!blockAt(editor, 0).textList());
    QVERIFY(blockAt(editor, 0).text().isEmpty());
    // The caret stays in the new empty paragraph, ready for typing, and does not follow the item
    // down to block 1.
    QCOMPARE(editor.textCursor().blockNumber(), 0);
    QCOMPARE(blockAt(editor, 1).text(), QStringLiteral("item"));
    QVERIFY(blockAt(editor, 1).textList());
    QCOMPARE(editor.saveToDelta(), deltaBody({QString(), QStringLiteral("item")},
                                             {QString(), QStringLiteral("\"list\":\"bullet\"")}));
    editor.undo();
    QCOMPARE(editor.saveToDelta(),
             deltaBody({QStringLiteral("item")}, {QStringLiteral("\"list\":\"bullet\"")}));
}

// The modifiers are wrapped in Qt::KeyboardModifiers because a row's value must have the column's
// exact type; a bare Qt::ShiftModifier is an enumerator of another type.
void TestNoteEditorKeys::modifiedReturnTakesNoListRule_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("shift+return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("ctrl+return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void TestNoteEditorKeys::modifiedReturnTakesNoListRule()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("item")}, {QStringLiteral("\"list\":\"bullet\"")}), false);
    // The same caret position as in returnAtItemStartOpensParagraphAbove(), so the modifier, or
    // the keypad key, is all that differs.
    placeCaret(editor, 0);
    QTest::keyClick(&editor, Qt::Key(key), modifiers);
    // The rule for Return at an item's start would leave an empty plain paragraph above.
    QVERIFY(!(editor.document()->blockCount() == 2 && !blockAt(editor, 0).textList()));
    // The item's text has to survive whatever the key does. The two checks leave the exact result
    // open: a line break inside the item passes, and so does a split into two list items.
    QVERIFY(editor.toPlainText().contains(QStringLiteral("item")));
}

void TestNoteEditorKeys::returnInBlankLineOpensNextLine()
{
    NoteEditor editor;
    const QString original = deltaBody({QStringLiteral("text"), QString()});
    editor.loadNote(QStringLiteral("n"), original, false);
    // Taken before the key press as the reference: the blank line and the new one below must both
    // keep this format.
    const QTextBlockFormat style = blockAt(editor, 1).blockFormat();
    // "text" fills 0 to 3 and its separator is 4, so 5 is the blank line.
    placeCaret(editor, 5);
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(editor.document()->blockCount(), 3);
    QCOMPARE(editor.textCursor().blockNumber(), 2);
    QCOMPARE(blockAt(editor, 1).blockFormat(), style);
    QCOMPARE(blockAt(editor, 2).blockFormat(), style);
    // In a blank line outside a list the keypad's Enter opens a line just as Return does.
    QTest::keyClick(&editor, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(editor.document()->blockCount(), 4);
    // Two key presses, two undo steps: the first undo goes from four blocks to three, the second
    // back to the loaded two.
    editor.undo();
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);
}

void TestNoteEditorKeys::returnAfterHeading_data()
{
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("secondIsHeading");
    // "Title" has five characters, so caret 5 is its end, while caret 2 splits it into "Ti" and
    // "tle".
    QTest::newRow("at the end: normal text follows") << 5 << false;
    QTest::newRow("in the middle: both halves stay headings") << 2 << true;
}

void TestNoteEditorKeys::returnAfterHeading()
{
    QFETCH(int, caret);
    QFETCH(bool, secondIsHeading);
    NoteEditor editor;
    const QString original =
        deltaBody({QStringLiteral("Title"), QStringLiteral("body")}, {QStringLiteral("\"header\":2")});
    editor.loadNote(QStringLiteral("n"), original, false);
    // The later comparison uses the editor's own output after loading, so it shows what the keys
    // and undos changed and not how the input was written.
    const QString loaded = editor.saveToDelta();
    // The "body" line serves as the model of normal text. Both formats are copied now because the
    // new line pushes "body" from block 1 to block 2.
    const QTextBlockFormat bodyStyle = blockAt(editor, 1).blockFormat();
    const QTextCharFormat bodyText = blockAt(editor, 1).charFormat();
    placeCaret(editor, caret);
    QTest::keyClick(&editor, Qt::Key_Return);
    // Typing a character shows which character format the caret carries after the split. An empty
    // line could look normal and still produce text of heading size.
    QTest::keyClicks(&editor, QStringLiteral("x"));

    QCOMPARE(editor.document()->blockCount(), 3);
    QCOMPARE(blockAt(editor, 0).blockFormat().property(kHeaderLevelProperty).toInt(), 2);
    const QTextBlock second = blockAt(editor, 1);
    // For the middle split the check ends here: the second half is a heading too, so comparing it
    // with body text would not apply.
    if (secondIsHeading) {
        QCOMPARE(second.blockFormat().property(kHeaderLevelProperty).toInt(), 2);
        return;
    }
    // Exactly the look of a normal line, typed text included, as a reload gives it.
    QCOMPARE(second.blockFormat(), bodyStyle);
    // The block's own character format and that of the typed fragment are separate values in Qt,
    // so each is checked; one can be reset while the other keeps the heading's size.
    QCOMPARE(second.charFormat().font().pixelSize(), bodyText.font().pixelSize());
    QCOMPARE(second.begin().fragment().charFormat().font().pixelSize(), bodyText.font().pixelSize());
    QCOMPARE(second.begin().fragment().charFormat().fontWeight(), bodyText.fontWeight());
    const QString saved = editor.saveToDelta();
    NoteEditor reloaded;
    reloaded.loadNote(QStringLiteral("n"), saved, false);
    QCOMPARE(reloaded.saveToDelta(), saved);
    QCOMPARE(blockAt(reloaded, 1).blockFormat(), second.blockFormat());
    // The first undo takes back the typed "x", the second the split, so the reset to normal text
    // must belong to the same step as the split.
    editor.undo();
    editor.undo();
    QCOMPARE(editor.saveToDelta(), loaded);
}

void TestNoteEditorKeys::headingJoinedIntoTheLineAboveLosesItsLook_data()
{
    QTest::addColumn<QString>("body");
    // With a selection, anchor and caret are its two ends; otherwise caret alone gives the
    // position.
    QTest::addColumn<int>("anchor"); // -1: no selection
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");

    // "above" fills 0 to 4, its separator is 5 and "Title" starts at 6. Backspace at 6 and Delete
    // at 5 therefore remove the same separator and must give the same result.
    const QString plain =
        deltaBody({QStringLiteral("above"), QStringLiteral("Title")}, {{}, QStringLiteral("\"header\":1")});
    // One text run with no attributes: neither the header nor a bold or size left over from the
    // heading's look may reach the saved note.
    const QString joined = opsBody(json("{'insert':'aboveTitle'},{'insert':'\\n'}"));
    QTest::newRow("backspace at the heading's start") << plain << -1 << 6 << int(Qt::Key_Backspace) << joined;
    QTest::newRow("delete at the end of the line above") << plain << -1 << 5 << int(Qt::Key_Delete) << joined;
    QTest::newRow("level 2") << deltaBody({QStringLiteral("above"), QStringLiteral("Title")},
                                          {{}, QStringLiteral("\"header\":2")})
                             << -1 << 6 << int(Qt::Key_Backspace) << joined;
    // A bold mark the user set on the line above stays where it was.
    QTest::newRow("bold above stays")
        << opsBody(json("{'insert':'above','attributes':{'bold':true}},{'insert':'\\n'},"
                        "{'insert':'Title'},{'insert':'\\n','attributes':{'header':1}}"))
        << -1 << 6 << int(Qt::Key_Backspace)
        << opsBody(json("{'attributes':{'bold':true},'insert':'above'},{'insert':'Title'},{'insert':'\\n'}"));
    // Italic in the heading is the user's: it stays.
    QTest::newRow("italic in the heading stays")
        << opsBody(json("{'insert':'above\\n'},{'insert':'Ti','attributes':{'italic':true}},"
                        "{'insert':'tle'},{'insert':'\\n','attributes':{'header':2}}"))
        << -1 << 6 << int(Qt::Key_Backspace)
        << opsBody(json("{'insert':'above'},{'attributes':{'italic':true},'insert':'Ti'},{'insert':'tle'},"
                        "{'insert':'\\n'}"));
    // A selection from the line above into the heading, deleted: the rest of the
    // heading joins the line above.
    QTest::newRow("selection into the heading, deleted")
        << plain << 3 << 8 << int(Qt::Key_Delete) << opsBody(json("{'insert':'abotle'},{'insert':'\\n'}"));
    // Positions 3 to 8 cover "ve", the separator and "Ti", which leaves "abo" and "tle". Backspace
    // and Delete must agree on a selection.
    QTest::newRow("selection into the heading, backspace")
        << plain << 3 << 8 << int(Qt::Key_Backspace) << opsBody(json("{'insert':'abotle'},{'insert':'\\n'}"));
}

void TestNoteEditorKeys::headingJoinedIntoTheLineAboveLosesItsLook()
{
    QFETCH(QString, body);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, expected);

    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body, false);
    const QString loaded = editor.saveToDelta();
    // A copy of the upper line's format from before the join, to be held against each fragment
    // after it.
    const QTextCharFormat bodyText = blockAt(editor, 0).charFormat();
    if (anchor < 0)
        placeCaret(editor, caret);
    else
        selectRange(editor, anchor, caret);
    QTest::keyClick(&editor, Qt::Key(key));

    QCOMPARE(editor.document()->blockCount(), 1);
    QCOMPARE(editor.saveToDelta(), expected);
    // On screen too: the joined text has the size of the line it joined.
    const QTextBlock line = blockAt(editor, 0);
    // Goes through the fragments one by one, since kept bold or italic splits the line into
    // several and a wrong size could sit in just one of them.
    for (auto it = line.begin(); !it.atEnd(); ++it)
        QCOMPARE(it.fragment().charFormat().font().pixelSize(), bodyText.font().pixelSize());
    // The caret ends at the seam: 5, right after "above", for a plain join, or 3, the start of the
    // removed selection.
    QCOMPARE(editor.textCursor().position(), anchor < 0 ? 5 : anchor);
    // Join and clean-up of the look must form one undo step, or this single undo would stop
    // halfway with a changed heading.
    editor.undo();
    QCOMPARE(editor.saveToDelta(), loaded);
}

void TestNoteEditorKeys::backspaceInEmptyFirstItem()
{
    NoteEditor editor;
    // Four lines: an empty bullet, the ordered item "Next", another empty bullet and plain "tail".
    // The first and third are alike except for their place in the document.
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QString(), QStringLiteral("Next"), QString(), QStringLiteral("tail")},
                              {QStringLiteral("\"list\":\"bullet\""), QStringLiteral("\"list\":\"ordered\""),
                               QStringLiteral("\"list\":\"bullet\"")}),
                    false);
    placeCaret(editor, 0);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QCOMPARE(editor.document()->blockCount(), 3);
    QCOMPARE(blockAt(editor, 0).text(), QStringLiteral("Next"));
    QVERIFY(blockAt(editor, 0).textList());
    // "Next" must stay in its own ordered list. A plain merge of the two blocks could leave it
    // with the bullet format of the removed first line.
    QCOMPARE(blockAt(editor, 0).textList()->format().style(), QTextListFormat::ListDecimal);
    editor.undo();
    QCOMPARE(editor.document()->blockCount(), 4);

    // Elsewhere the base class handles it: it takes the item out of its list, and no
    // paragraph separator is deleted.
    editor.redo();
    // After the redo "Next" is block 0, so block 1 is the second empty bullet, which has a line
    // above it.
    placeCaret(editor, blockAt(editor, 1).position());
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QCOMPARE(editor.document()->blockCount(), 3);
    QCOMPARE(blockAt(editor, 0).text(), QStringLiteral("Next"));
}

void TestNoteEditorKeys::tabMovesThroughCells()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), QStringLiteral("[{\"insert\":\"\\n\"}]"), false);
    editor.insertTable(2, 2, false);
    // Relies on insertTable() leaving the caret inside the new table; currentTable() gives null
    // for a cursor outside one.
    QTextTable* table = editor.textCursor().currentTable();
    const auto cellOfCaret = [&] {
        const QTextTableCell cell = table->cellAt(editor.textCursor());
        // Column first, then row, as x and y: QPoint(1, 0) is the second cell of the first row.
        return QPoint(cell.column(), cell.row());
    };

    // Backtab in the first cell has nowhere to go and must leave the caret there.
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(cellOfCaret(), QPoint(0, 0));
    QTest::keyClick(&editor, Qt::Key_Tab);
    QCOMPARE(cellOfCaret(), QPoint(1, 0));
    QTest::keyClick(&editor, Qt::Key_Tab);
    QCOMPARE(cellOfCaret(), QPoint(0, 1));
    // The first of these two Tabs reaches the last cell, (1, 1). The second has no next cell, so
    // it adds a row and lands in that row's first cell.
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClick(&editor, Qt::Key_Tab);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(cellOfCaret(), QPoint(0, 2));
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(cellOfCaret(), QPoint(1, 1));
    // A Tab that moved the caret must not also have been typed into a cell.
    QVERIFY(!editor.toPlainText().contains(QLatin1Char('\t')));

    // Outside a table Tab types a tab character.
    placeCaret(editor, editor.document()->characterCount() - 1);
    QTest::keyClick(&editor, Qt::Key_Tab);
    QVERIFY(editor.toPlainText().contains(QLatin1Char('\t')));
}

// Each row gives a key, its modifiers, a scan code (0 for none) and a test on the resulting state.
// The lambdas are wrapped in StateCheck because QTest compares the value's type with the column's.
void TestNoteEditorKeys::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<StateCheck>("check");

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const StateCheck ordered = [](const FormatState& s) { return s.listType == QLatin1String("ordered"); };
    const StateCheck bullet = [](const FormatState& s) { return s.listType == QLatin1String("bullet"); };
    const StateCheck checkbox = [](const FormatState& s) { return s.listType == QLatin1String("unchecked"); };
    const StateCheck codeBlock = [](const FormatState& s) { return s.codeBlock; };
    const StateCheck heading1 = [](const FormatState& s) { return s.heading == 1; };
    // Looks at the formats a loosely matched shortcut in the last rows would set: bold or quote
    // for B, heading for 1, a list for 7.
    const StateCheck unchanged = [](const FormatState& s) {
        return !s.bold && !s.italic && s.heading == 0 && s.listType.isEmpty() && !s.blockquote;
    };

    QTest::newRow("ctrl+1") << int(Qt::Key_1) << ctrl << 0 << heading1;
    QTest::newRow("ctrl+2") << int(Qt::Key_2) << ctrl << 0
                            << StateCheck([](const FormatState& s) { return s.heading == 2; });
    QTest::newRow("ctrl+3") << int(Qt::Key_3) << ctrl << 0
                            << StateCheck([](const FormatState& s) { return s.heading == 3; });
    QTest::newRow("ctrl+b") << int(Qt::Key_B) << ctrl << 0
                            << StateCheck([](const FormatState& s) { return s.bold; });
    QTest::newRow("ctrl+i") << int(Qt::Key_I) << ctrl << 0
                            << StateCheck([](const FormatState& s) { return s.italic; });
    QTest::newRow("ctrl+u") << int(Qt::Key_U) << ctrl << 0
                            << StateCheck([](const FormatState& s) { return s.underline; });
    QTest::newRow("ctrl+grave") << int(Qt::Key_QuoteLeft) << ctrl << 0
                                << StateCheck([](const FormatState& s) { return s.code; });
    QTest::newRow("ctrl+shift+b") << int(Qt::Key_B) << ctrlShift << 0
                                  << StateCheck([](const FormatState& s) { return s.blockquote; });
    QTest::newRow("ctrl+shift+x") << int(Qt::Key_X) << ctrlShift << 0
                                  << StateCheck([](const FormatState& s) { return s.strike; });

    // Key codes as QTest sends them.
    QTest::newRow("ctrl+shift+7, key code") << int(Qt::Key_7) << ctrlShift << 0 << ordered;
    QTest::newRow("ctrl+shift+8, key code") << int(Qt::Key_8) << ctrlShift << 0 << bullet;
    QTest::newRow("ctrl+shift+9, key code") << int(Qt::Key_9) << ctrlShift << 0 << checkbox;
    QTest::newRow("ctrl+shift+grave, key code") << int(Qt::Key_QuoteLeft) << ctrlShift << 0 << codeBlock;
    // What a US layout reports, without a scan code.
    QTest::newRow("US &") << int(Qt::Key_Ampersand) << ctrlShift << 0 << ordered;
    QTest::newRow("US *") << int(Qt::Key_Asterisk) << ctrlShift << 0 << bullet;
    QTest::newRow("US (") << int(Qt::Key_ParenLeft) << ctrlShift << 0 << checkbox;
    QTest::newRow("US ~") << int(Qt::Key_AsciiTilde) << ctrlShift << 0 << codeBlock;
    // Real keyboards: the physical key decides, whatever symbol the layout gives it.
    QTest::newRow("US &, scan code") << int(Qt::Key_Ampersand) << ctrlShift << 16 << ordered;
    QTest::newRow("German /, scan code") << int(Qt::Key_Slash) << ctrlShift << 16 << ordered;
    // The symbol "(" shows the precedence: with no scan code it gives a checkbox, with 17 a bullet
    // and with 18 a checkbox again.
    QTest::newRow("German (, scan code") << int(Qt::Key_ParenLeft) << ctrlShift << 17 << bullet;
    QTest::newRow("German ), scan code") << int(Qt::Key_ParenRight) << ctrlShift << 18 << checkbox;
    QTest::newRow("US (, scan code") << int(Qt::Key_ParenLeft) << ctrlShift << 18 << checkbox;
    // The same symbol as in the "US &" rows, but with Ctrl alone and another physical key, and so
    // a heading in place of an ordered list.
    QTest::newRow("French ctrl+&, scan code") << int(Qt::Key_Ampersand) << ctrl << 10 << heading1;
    // Modifier sets are compared exactly.
    QTest::newRow("ctrl+alt+b") << int(Qt::Key_B) << (ctrl | Qt::AltModifier) << 0 << unchanged;
    QTest::newRow("ctrl+shift+1") << int(Qt::Key_1) << ctrlShift << 0 << unchanged;
    QTest::newRow("plain 7") << int(Qt::Key_7) << Qt::KeyboardModifiers() << 0 << unchanged;
}

void TestNoteEditorKeys::shortcuts()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, scanCode);
    QFETCH(StateCheck, check);

    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), deltaBody({QStringLiteral("some words here")}), false);
    // Selects "some", so that character formats have text to act on and the state read afterwards
    // reflects it.
    selectRange(editor, 0, 4);
    pressKey(editor, key, modifiers, quint32(scanCode));
    QVERIFY(check(stateOf(editor)));
}

void TestNoteEditorKeys::selectAndDeleteWords()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("first"), QStringLiteral("some words here")}), false);
    // The second line starts at 6, after "first" and its separator, so 10 lies inside it, right
    // behind "some".
    placeCaret(editor, 10);
    QTest::keyClick(&editor, Qt::Key_L, Qt::ControlModifier);
    // The selection stops before the paragraph separator, which would otherwise show up as an
    // extra character in selectedText().
    QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("some words here"));

    placeCaret(editor, 16); // after "words"
    QTest::keyClick(&editor, Qt::Key_W, Qt::ControlModifier);
    // Only the word goes. The spaces on both sides stay, hence the two in a row.
    QCOMPARE(blockAt(editor, 1).text(), QStringLiteral("some  here"));
    // Positions 8 to 10 hold "me". With a selection Ctrl+W removes just that and not the whole
    // word around it.
    selectRange(editor, 8, 10);
    QTest::keyClick(&editor, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(blockAt(editor, 1).text(), QStringLiteral("so  here"));
}

void TestNoteEditorKeys::duplicateBlock()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("Title"), QStringLiteral("item"), QStringLiteral("end")},
                              {QStringLiteral("\"header\":2"), QStringLiteral("\"list\":\"bullet\"")}),
                    false);
    const QString original = editor.saveToDelta();
    placeCaret(editor, 2);
    pressKey(editor, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(blockAt(editor, 1).text(), QStringLiteral("Title"));
    QCOMPARE(blockAt(editor, 1).blockFormat().property(kHeaderLevelProperty).toInt(), 2);
    // The caret goes to the end of the copy, five characters in, and not to column 2 where it
    // stood in the original.
    QCOMPARE(editor.textCursor().position(), blockAt(editor, 1).position() + 5);
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);

    placeCaret(editor, 8);
    pressKey(editor, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(blockAt(editor, 2).text(), QStringLiteral("item"));
    QVERIFY(blockAt(editor, 2).textList());
    // The same QTextList object, not merely an equal format: a copy placed in a list of its own
    // would, in an ordered list, start counting afresh.
    QCOMPARE(blockAt(editor, 2).textList(), blockAt(editor, 1).textList());
}

void TestNoteEditorKeys::deleteBlock()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}),
                    false);
    // "two" starts at 4, so the caret is inside the line, not at its edge; the whole block goes
    // all the same.
    placeCaret(editor, 5);
    pressKey(editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("one\nthree"));
    // The caret moves to the start of the line that took the deleted one's place, so a second
    // press deletes "three".
    QCOMPARE(editor.textCursor().position(), 4);
    pressKey(editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // The last block is emptied and stays.
    QCOMPARE(editor.toPlainText(), QStringLiteral("one\n"));
    QCOMPARE(editor.document()->blockCount(), 2);
    // Takes back the second press alone, which shows that the two deletions are separate undo
    // steps.
    editor.undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("one\nthree"));
}

void TestNoteEditorKeys::swapBlocks()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("alpha"), QStringLiteral("be"), QStringLiteral("gamma")},
                              {QStringLiteral("\"header\":1"), QStringLiteral("\"list\":\"bullet\"")}),
                    false);
    const QString original = editor.saveToDelta();

    // In the first block Alt+Up has no neighbour to swap with and must leave the note as it is.
    placeCaret(editor, 2);
    pressKey(editor, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(editor.saveToDelta(), original);

    placeCaret(editor, 4); // column 4 of "alpha"
    pressKey(editor, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("be\nalpha\ngamma"));
    // Heading and list membership travel with their text. Swapping the text alone would turn "be"
    // into the heading and "alpha" into the bullet.
    QCOMPARE(blockAt(editor, 1).blockFormat().property(kHeaderLevelProperty).toInt(), 1);
    QVERIFY(!blockAt(editor, 1).textList());
    QVERIFY(blockAt(editor, 0).textList());
    // The caret follows its block and keeps its column: "alpha" now starts at 3, so the caret is
    // at 7.
    QCOMPARE(editor.textCursor().position(), blockAt(editor, 1).position() + 4);
    editor.undo();
    QCOMPARE(editor.saveToDelta(), original);

    // The mirror case: the last block has nothing below it, so Alt+Down does nothing.
    placeCaret(editor, blockAt(editor, 2).position() + 1);
    pressKey(editor, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(editor.saveToDelta(), original);

    // Moving up from a long line into a short one caps the column.
    placeCaret(editor, blockAt(editor, 2).position() + 5);
    pressKey(editor, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("alpha\ngamma\nbe"));
    // "gamma" now starts at 6, after "alpha" and its separator, and the caret is still at its end,
    // position 11.
    QCOMPARE(editor.textCursor().position(), blockAt(editor, 1).position() + 5);
}

using KeyAction = std::function<void(NoteEditor&)>;
// Lets a data row carry the key press itself, as a function that readOnlyKeysChangeNothing() calls
// once the note is loaded and locked.
Q_DECLARE_METATYPE(KeyAction)

void TestNoteEditorKeys::readOnlyKeysChangeNothing_data()
{
    // Positions in the note built by the test: 0 is the empty first item, 1 to 5 "words", 7 the
    // empty second item. -1 asks for the table's last cell.
    QTest::addColumn<int>("caret");
    QTest::addColumn<KeyAction>("keys");
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("return in empty item")
        << 7 << KeyAction([](NoteEditor& e) { QTest::keyClick(&e, Qt::Key_Return); });
    QTest::newRow("backspace in first item")
        << 0 << KeyAction([](NoteEditor& e) { QTest::keyClick(&e, Qt::Key_Backspace); });
    QTest::newRow("ctrl+w") << 3 << KeyAction([](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_W, Qt::ControlModifier);
    });
    QTest::newRow("ctrl+b") << 3 << KeyAction([](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_B, Qt::ControlModifier);
    });
    QTest::newRow("ctrl+shift+8") << 3 << KeyAction([=](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_8, ctrlShift);
    });
    QTest::newRow("ctrl+shift+d") << 3 << KeyAction([=](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_D, ctrlShift);
    });
    QTest::newRow("ctrl+shift+k") << 3 << KeyAction([=](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_K, ctrlShift);
    });
    QTest::newRow("alt+down") << 3 << KeyAction([](NoteEditor& e) {
        QTest::keyClick(&e, Qt::Key_Down, Qt::AltModifier);
    });
    QTest::newRow("tab in last cell")
        << -1 << KeyAction([](NoteEditor& e) { QTest::keyClick(&e, Qt::Key_Tab); });
}

void TestNoteEditorKeys::readOnlyKeysChangeNothing()
{
    QFETCH(int, caret);
    QFETCH(KeyAction, keys);
    NoteEditor editor;
    // One row with the cells "a" and "b". The table is itself a JSON string inside the JSON body,
    // which is why its quotes are escaped twice over.
    const QString table = QStringLiteral("{\"insert\":{\"table\":\"{\\\"cells\\\":[[\\\"a\\\",\\\"b\\\"]],"
                                         "\\\"hasHeader\\\":false}\"}},{\"insert\":\"\\n\"}");
    QString body =
        deltaBody({QString(), QStringLiteral("words"), QString()},
                  {QStringLiteral("\"list\":\"bullet\""), QString(), QStringLiteral("\"list\":\"bullet\"")});
    // Drops the closing bracket of the array so that the table and a last line can be appended;
    // the string added next closes it again.
    body.chop(1);
    body += QLatin1Char(',') + table + QStringLiteral(",{\"insert\":\"end\"},{\"insert\":\"\\n\"}]");
    editor.loadNote(QStringLiteral("n"), body, false);
    const QString original = editor.saveToDelta();
    // Also guards the loop below: with no table in the document the cursor would stop at the last
    // block and the loop would never end.
    QVERIFY(original.contains(QStringLiteral("table")));
    // Locked only after loading, with the reference text already taken, so what the keys do is all
    // that can differ.
    editor.setReadOnly(true);
    if (caret < 0) {
        QTextCursor cursor(editor.document());
        while (!cursor.currentTable())
            cursor.movePosition(QTextCursor::NextBlock);
        QTextTable* t = cursor.currentTable();
        // In the last cell Tab would add a row in an editable note, which makes it the cell where
        // a missing read-only check would show.
        editor.setTextCursor(t->cellAt(t->rows() - 1, t->columns() - 1).firstCursorPosition());
    } else {
        placeCaret(editor, caret);
    }
    keys(editor);
    QCOMPARE(editor.saveToDelta(), original);
    // Stricter than comparing the text: an edit that left the saved note equal, or was reversed at
    // once, would still leave an undo step behind.
    QVERIFY(!editor.document()->isUndoAvailable());
}

// Supplies main() with the QApplication that the editor widgets need. The moc file is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestNoteEditorKeys)
#include "tst_noteeditorkeys.moc"
