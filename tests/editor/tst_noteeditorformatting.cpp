// Inline and block formatting commands of the note editor.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "editor/NoteEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QTextList>
#include <QtTest>

namespace {

// Returns the format of the character at a document position. QTextCursor::charFormat() describes
// the character before the cursor, hence the + 1: for position 0 the cursor stands at 1 and
// reports the first character. The cursor is a separate one, so the editor's own caret and
// selection stay as they are. The position must belong to an existing character.
QTextCharFormat formatAt(const NoteEditor& editor, int position)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

using EditorAction = std::function<void(NoteEditor&)>;
// Lets the type be used as a column of test data, which Qt Test stores by its meta type. The alias
// gives the std::function a name the macro and the table columns can share.
Q_DECLARE_METATYPE(EditorAction)

class TestNoteEditorFormatting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void boldFollowsFirstSelectedCharacter();
    void boldWithoutSelectionAffectsTyping();
    void underlineTogglesOffOnLink();
    void inlineCodeReplacesMarksAndClearsCleanly();
    void headingReplacesInlineFormatting();
    void headingOnCodeBlockAndListItem();
    void headingZeroKeepsCodeBlockLook();
    void codeBlockToggle();
    void firstBlockDecidesQuoteToggle();
    void selectionEndingAtBlockStartIncludesBlock();
    void listToggles();
    // Qt Test matches this to the test of the same name without the suffix and runs that test once
    // for each row added here.
    void listSpacingIsTheSameTypedAndReloaded_data();
    void listSpacingIsTheSameTypedAndReloaded();
    void alignmentKeepsHorizontalBits();
    void commandIsOneUndoStep_data();
    void commandIsOneUndoStep();
    void blockCommandKeepsEmbeds_data();
    void blockCommandKeepsEmbeds();

private:
    // The one thing the tests share. Each test builds its own NoteEditor on the stack, so neither
    // text nor undo history passes from one to the next.
    TestDataDir m_dataDir;
};

void TestNoteEditorFormatting::initTestCase()
{
    // If this fails, Qt Test runs none of the tests.
    QVERIFY(m_dataDir.isValid());
}

// With a mixed selection the first character decides for the whole range. "ab" bold and "cd" plain
// turns everything plain (weight 400); the other way round turns everything bold (700). Flipping
// each character by itself would merely swap the two halves.
void TestNoteEditorFormatting::boldFollowsFirstSelectedCharacter()
{
    NoteEditor editor;
    const QString mixed = opsBody(
        QString::fromUtf8(R"({"attributes":{"bold":true},"insert":"ab"},{"insert":"cd"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), mixed, false);
    selectRange(editor, 0, 4);
    editor.toggleBold();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(formatAt(editor, i).fontWeight(), 400);

    const QString plainFirst = opsBody(
        QString::fromUtf8(R"({"insert":"ab"},{"attributes":{"bold":true},"insert":"cd"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), plainFirst, true);
    selectRange(editor, 0, 4);
    editor.toggleBold();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(formatAt(editor, i).fontWeight(), 700);
}

void TestNoteEditorFormatting::boldWithoutSelectionAffectsTyping()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), deltaBody({QStringLiteral("plain")}), false);
    // Position 5 is behind the last letter and nothing is selected, so the toggle can only set the
    // format for what is typed next. The saved note must have "x" alone in bold, with "plain"
    // untouched.
    placeCaret(editor, 5);
    editor.toggleBold();
    QTest::keyClicks(&editor, QStringLiteral("x"));
    const QString expected1 = opsBody(
        QString::fromUtf8(R"({"insert":"plain"},{"attributes":{"bold":true},"insert":"x"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected1);
}

void TestNoteEditorFormatting::underlineTogglesOffOnLink()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(
                        R"({"attributes":{"link":"https://a.org"},"insert":"link"},{"insert":"\n"})")),
                    false);
    selectRange(editor, 0, 4);
    // The note stores no underline for the link, yet the link is shown underlined. The first
    // toggle therefore has to switch the underline off, and the text must remain a link.
    editor.toggleUnderline();
    QVERIFY(!formatAt(editor, 0).fontUnderline());
    QVERIFY(formatAt(editor, 0).isAnchor());
}

void TestNoteEditorFormatting::inlineCodeReplacesMarksAndClearsCleanly()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(
                        R"({"attributes":{"bold":true,"italic":true},"insert":"word"},{"insert":"\n"})")),
                    false);
    selectRange(editor, 0, 4);
    // Inline code stands alone: switching it on removes bold and italic, so the saved text carries
    // the code attribute and nothing else.
    editor.toggleInlineCode();
    QTextCharFormat code = formatAt(editor, 1);
    QVERIFY(code.fontFixedPitch());
    QCOMPARE(code.fontWeight(), 400);
    QVERIFY(!code.fontItalic());
    QCOMPARE(code.foreground().color(), EditorTheme::inlineCodeFgColor());
    const QString expected2 =
        opsBody(QString::fromUtf8(R"({"attributes":{"code":true},"insert":"word"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected2);

    selectRange(editor, 0, 4);
    // Switching it off leads to plain text, not back to the bold and italic from before.
    editor.toggleInlineCode();
    const QTextCharFormat plain = formatAt(editor, 1);
    QVERIFY(!plain.fontFixedPitch());
    // The colour must be absent, not just equal to the normal text colour, as a leftover property
    // would still override the default.
    QVERIFY(!plain.hasProperty(QTextFormat::ForegroundBrush));
    // This requires a background colour that is fully transparent, so no tint of the code remains
    // behind the word.
    QCOMPARE(plain.background().color().alpha(), 0);
    QCOMPARE(plain.intProperty(QTextFormat::FontPixelSize), EditorTheme::bodyPixelSize());
    QCOMPARE(editor.saveToDelta(), deltaBody({QStringLiteral("word")}));
}

void TestNoteEditorFormatting::headingReplacesInlineFormatting()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(
                        R"({"insert":"see "},{"attributes":{"link":"https://a.org"},"insert":"here"},)"
                        R"({"attributes":{"italic":true},"insert":" now"},{"insert":"\n"})")),
                    false);
    placeCaret(editor, 2);
    // Nothing is selected, so the command applies to the caret's whole line, including the parts
    // the caret is not in.
    editor.setHeading(2);
    const QTextBlock block = blockAt(editor, 0);
    QCOMPARE(block.blockFormat().property(kHeaderLevelProperty).toInt(), 2);
    const QTextCharFormat heading = EditorTheme::headerCharFormat(2);
    // block.length() counts the paragraph separator as well: 13 for these 12 characters, hence the
    // - 1. The index can serve as a document position because the first block starts at 0.
    for (int i = 0; i < block.length() - 1; ++i) {
        const QTextCharFormat f = formatAt(editor, i);
        QVERIFY(!f.isAnchor());
        QVERIFY(!f.fontItalic());
        QCOMPARE(f.intProperty(QTextFormat::FontPixelSize), heading.intProperty(QTextFormat::FontPixelSize));
    }
    // The three differently formatted pieces become one run. The heading's look is saved as bold
    // text, its level as an attribute of the line break.
    const QString expected3 =
        opsBody(QString::fromUtf8(R"({"attributes":{"bold":true},"insert":"see here now"},)"
                                  R"({"attributes":{"header":2},"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected3);
}

// A heading cannot be combined with a code block or a quote, so both marks are dropped, while a
// list item may be a heading and stays in its list.
void TestNoteEditorFormatting::headingOnCodeBlockAndListItem()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("code"), QStringLiteral("item")},
                              {QStringLiteral(R"("blockquote":true,"code-block":true)"),
                               QStringLiteral(R"("list":"bullet")")}),
                    false);
    placeCaret(editor, 1);
    editor.setHeading(1);
    QTextBlockFormat first = blockAt(editor, 0).blockFormat();
    QCOMPARE(first.property(kHeaderLevelProperty).toInt(), 1);
    QVERIFY(!first.hasProperty(kCodeBlockProperty));
    QVERIFY(!first.hasProperty(kBlockquoteProperty));

    // "code" takes 0 to 3 and its separator 4, so "item" starts at 5 and position 6 is inside it.
    placeCaret(editor, 6);
    editor.setHeading(3);
    const QTextBlock item = blockAt(editor, 1);
    QCOMPARE(item.blockFormat().property(kHeaderLevelProperty).toInt(), 3);
    // List membership is held twice, in the QTextList and in the block's own property, and the
    // heading must leave both in place.
    QVERIFY(item.textList());
    QCOMPARE(item.blockFormat().property(kListTypeProperty).toString(), QStringLiteral("bullet"));
}

void TestNoteEditorFormatting::headingZeroKeepsCodeBlockLook()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(QString::fromUtf8(
            R"({"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},)"
            R"({"attributes":{"code":true},"insert":"x = 1"},{"attributes":{"code-block":true},"insert":"\n"})")),
        false);
    // "Title" is 0 to 4, its separator 5 and "x = 1" is 6 to 10, so the selection reaches into the
    // code line. Level 0 must turn the heading into normal text and drop its bold, but must not
    // strip the fixed-width look from the code, which is no heading.
    selectRange(editor, 0, 8);
    editor.setHeading(0);
    QVERIFY(!blockAt(editor, 0).blockFormat().hasProperty(kHeaderLevelProperty));
    QCOMPARE(formatAt(editor, 0).fontWeight(), 400);
    QVERIFY(blockAt(editor, 1).blockFormat().hasProperty(kCodeBlockProperty));
    QVERIFY(formatAt(editor, 7).fontFixedPitch());
    const QString expected4 = opsBody(QString::fromUtf8(
        R"({"insert":"Title"},{"insert":"\n"},)"
        R"({"attributes":{"code":true},"insert":"x = 1"},{"attributes":{"code-block":true},"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected4);
}

void TestNoteEditorFormatting::codeBlockToggle()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("item")}, {QStringLiteral(R"("list":"bullet")")}), false);
    placeCaret(editor, 1);
    // A code line cannot be a list item, so the item has to leave the QTextList and lose the list
    // property too. If the property stayed behind, the block would carry two contradicting marks.
    editor.toggleCodeBlock();
    QTextBlock block = blockAt(editor, 0);
    QVERIFY(!block.textList());
    QVERIFY(block.blockFormat().hasProperty(kCodeBlockProperty));
    QVERIFY(!block.blockFormat().hasProperty(kListTypeProperty));
    // The second toggle gives a plain line; the bullet from before is not restored.
    editor.toggleCodeBlock();
    QCOMPARE(editor.saveToDelta(), deltaBody({QStringLiteral("item")}));

    // A code block loaded with its language counts as on.
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(QString::fromUtf8(
            R"({"attributes":{"code":true},"insert":"fn"},{"attributes":{"code-block":"rust"},"insert":"\n"})")),
        true);
    // The line's attribute is the text "rust" here instead of true. Switching off must also clear
    // the code mark from the letters, since the expected note has no attributes at all.
    editor.toggleCodeBlock();
    QCOMPARE(editor.saveToDelta(), deltaBody({QStringLiteral("fn")}));
}

void TestNoteEditorFormatting::firstBlockDecidesQuoteToggle()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("quoted"), QStringLiteral("plain")},
                              {QStringLiteral(R"("blockquote":true)")}),
                    false);
    // "quoted" is 0 to 5 and "plain" starts at 7, so both lines are touched. The first is a quote,
    // which makes the toggle remove quotes: the second line stays plain instead of becoming one.
    selectRange(editor, 2, 9);
    editor.toggleBlockquote();
    QCOMPARE(editor.saveToDelta(), deltaBody({QStringLiteral("quoted"), QStringLiteral("plain")}));
}

void TestNoteEditorFormatting::selectionEndingAtBlockStartIncludesBlock()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}),
                    false);
    selectRange(editor, 0, 4); // ends at the start of "two"
    // "one" is 0 to 2 and its separator 3, so the selection ends at 4 without containing a letter
    // of "two". That block is changed all the same, while "three" is not.
    editor.toggleBlockquote();
    QVERIFY(blockAt(editor, 0).blockFormat().property(kBlockquoteProperty).toBool());
    QVERIFY(blockAt(editor, 1).blockFormat().property(kBlockquoteProperty).toBool());
    QVERIFY(!blockAt(editor, 2).blockFormat().property(kBlockquoteProperty).toBool());
}

void TestNoteEditorFormatting::listToggles()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("task")}, {QStringLiteral(R"("list":"checked")")}), false);
    // A checkbox goes through two steps: the first toggle on a ticked item only unticks it, the
    // second ends the list and leaves plain text.
    editor.toggleCheckboxList();
    QTextBlock block = blockAt(editor, 0);
    QVERIFY(block.textList());
    QCOMPARE(block.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    editor.toggleCheckboxList();
    QVERIFY(!blockAt(editor, 0).textList());
    QCOMPARE(editor.saveToDelta(), deltaBody({QStringLiteral("task")}));

    // Ticked by a click, which the toolkit does by turning the marker alone: the item
    // counts as checked, so the toggle unticks it rather than ending the list.
    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("task")}, {QStringLiteral(R"("list":"unchecked")")}), true);
    // Writes the marker through a cursor of its own, past the editor's commands. The block's list
    // property still says "unchecked" afterwards, so the toggle has to go by the marker to see the
    // tick.
    QTextCursor tick(blockAt(editor, 0));
    QTextBlockFormat ticked = tick.blockFormat();
    ticked.setMarker(QTextBlockFormat::MarkerType::Checked);
    tick.setBlockFormat(ticked);
    editor.toggleCheckboxList();
    QVERIFY(blockAt(editor, 0).textList());
    QCOMPARE(blockAt(editor, 0).blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);

    editor.loadNote(QStringLiteral("n"),
                    deltaBody({QStringLiteral("a"), QStringLiteral("b")},
                              {QStringLiteral(R"("list":"bullet")"), QStringLiteral(R"("list":"bullet")")}),
                    true);
    // "a" is 0, the separator 1 and "b" is 2, so the range covers both items.
    selectRange(editor, 0, 3);
    editor.toggleOrderedList();
    QVERIFY(blockAt(editor, 0).textList());
    // Both items must share one QTextList, because numbering is counted per list: in two separate
    // lists each item would be number 1.
    QCOMPARE(blockAt(editor, 0).textList(), blockAt(editor, 1).textList());
    QCOMPARE(blockAt(editor, 0).textList()->format().style(), QTextListFormat::ListDecimal);
    const QString expected5 =
        deltaBody({QStringLiteral("a"), QStringLiteral("b")},
                  {QStringLiteral(R"("list":"ordered")"), QStringLiteral(R"("list":"ordered")")});
    QCOMPARE(editor.saveToDelta(), expected5);
}

void TestNoteEditorFormatting::alignmentKeepsHorizontalBits()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), deltaBody({QStringLiteral("text")}), false);
    // Qt::AlignCenter combines AlignHCenter and AlignVCenter. A block has use for the horizontal
    // part alone, and keeping the vertical bit would make later comparisons with AlignHCenter
    // fail.
    editor.setBlockAlignment(Qt::AlignCenter);
    QCOMPARE(blockAt(editor, 0).blockFormat().alignment(), Qt::Alignment(Qt::AlignHCenter));
    const QString expected6 = deltaBody({QStringLiteral("text")}, {QStringLiteral(R"("align":"center")")});
    QCOMPARE(editor.saveToDelta(), expected6);
}

// Each row gives a step that brings the note into the starting state and the command under test.
// The command must change the saved note, which is why switching inline code off first needs it
// switched on, whereas "normal text" works directly because the note begins with a heading.
void TestNoteEditorFormatting::commandIsOneUndoStep_data()
{
    QTest::addColumn<EditorAction>("prepare");
    QTest::addColumn<EditorAction>("action");
    // The lambdas are turned into EditorAction explicitly, since Qt Test checks that each value
    // has the type of its column.
    const EditorAction none = [](NoteEditor&) {};
    QTest::newRow("bold") << none << EditorAction([](NoteEditor& e) { e.toggleBold(); });
    QTest::newRow("italic") << none << EditorAction([](NoteEditor& e) { e.toggleItalic(); });
    QTest::newRow("underline") << none << EditorAction([](NoteEditor& e) { e.toggleUnderline(); });
    QTest::newRow("strike") << none << EditorAction([](NoteEditor& e) { e.toggleStrikethrough(); });
    QTest::newRow("inline code") << none << EditorAction([](NoteEditor& e) { e.toggleInlineCode(); });
    QTest::newRow("inline code off") << EditorAction([](NoteEditor& e) { e.toggleInlineCode(); })
                                     << EditorAction([](NoteEditor& e) { e.toggleInlineCode(); });
    QTest::newRow("heading") << none << EditorAction([](NoteEditor& e) { e.setHeading(1); });
    QTest::newRow("normal text") << none << EditorAction([](NoteEditor& e) { e.setHeading(0); });
    QTest::newRow("bullets") << none << EditorAction([](NoteEditor& e) { e.toggleBulletList(); });
    QTest::newRow("numbers") << none << EditorAction([](NoteEditor& e) { e.toggleOrderedList(); });
    QTest::newRow("checkboxes") << none << EditorAction([](NoteEditor& e) { e.toggleCheckboxList(); });
    QTest::newRow("code block") << none << EditorAction([](NoteEditor& e) { e.toggleCodeBlock(); });
    QTest::newRow("quote") << none << EditorAction([](NoteEditor& e) { e.toggleBlockquote(); });
    QTest::newRow("align") << none
                           << EditorAction([](NoteEditor& e) { e.setBlockAlignment(Qt::AlignRight); });
}

void TestNoteEditorFormatting::commandIsOneUndoStep()
{
    QFETCH(EditorAction, prepare);
    QFETCH(EditorAction, action);
    NoteEditor editor;
    const QString original = opsBody(QString::fromUtf8(
        R"({"attributes":{"bold":true},"insert":"Head"},{"attributes":{"header":1},"insert":"\n"},)"
        R"({"insert":"one "},{"attributes":{"italic":true},"insert":"two"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
        R"({"insert":"three"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), original, false);
    // "Head" is 0 to 3, "one two" 5 to 11 and "three" 13 to 17. From 2 to 15 the selection
    // therefore spans a heading, a list item and a normal line, and a command has to edit several
    // blocks in one undo step.
    selectRange(editor, 2, 15); // from the heading into the last line
    prepare(editor);
    // Taken after the preparation, so the undo below has to take back the command and leave the
    // preparation in place.
    const QString before = editor.saveToDelta();
    action(editor);
    // Without a visible change the undo would prove nothing about this command.
    QVERIFY(editor.saveToDelta() != before);
    editor.undo();
    // A command that recorded one step per block or per property would be only partly undone here.
    QCOMPARE(editor.saveToDelta(), before);
}

// Combines three kinds of embedded object with four commands, which makes 12 rows. The last two
// columns hold the attributes expected on the text around the object and on the line break; an
// empty string means none.
void TestNoteEditorFormatting::blockCommandKeepsEmbeds_data()
{
    QTest::addColumn<QString>("embed");
    QTest::addColumn<EditorAction>("action");
    QTest::addColumn<QString>("textAttributes");
    QTest::addColumn<QString>("lineAttributes");

    const QString attachment =
        QString::fromUtf8(R"({"ombrel-notes-attachment":"ombrel-notes://attachment/a1"})");
    const QString divider = QString::fromUtf8(R"({"divider":"hr"})");
    // The table's value is itself a JSON text inside the JSON, hence the escaped quotes.
    const QString table = QString::fromUtf8(R"({"table":"{\"cells\":[[\"x\"]]}"})");
    const EditorAction heading = [](NoteEditor& e) { e.setHeading(2); };
    const EditorAction code = [](NoteEditor& e) { e.toggleCodeBlock(); };
    const EditorAction quote = [](NoteEditor& e) { e.toggleBlockquote(); };
    // Goes to a heading and back, so the object has to survive two conversions and the heading's
    // bold must be gone from the text.
    const EditorAction normal = [](NoteEditor& e) {
        e.setHeading(1);
        e.setHeading(0);
    };

    const struct {
        const char* name;
        QString embed;
    } embeds[] = {{"attachment", attachment}, {"divider", divider}, {"table embed", table}};
    for (const auto& e : embeds) {
        QTest::addRow("%s, heading", e.name) << e.embed << heading << QString::fromUtf8(R"("bold":true)")
                                             << QString::fromUtf8(R"("header":2)");
        QTest::addRow("%s, code block", e.name) << e.embed << code << QString::fromUtf8(R"("code":true)")
                                                << QString::fromUtf8(R"("code-block":true)");
        QTest::addRow("%s, quote", e.name)
            << e.embed << quote << QString() << QString::fromUtf8(R"("blockquote":true)");
        // Nothing may be left over from the heading, so both expectations are empty.
        QTest::addRow("%s, normal text", e.name) << e.embed << normal << QString() << QString();
    }
}

void TestNoteEditorFormatting::blockCommandKeepsEmbeds()
{
    QFETCH(QString, embed);
    QFETCH(EditorAction, action);
    QFETCH(QString, textAttributes);
    QFETCH(QString, lineAttributes);

    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(QString::fromUtf8(R"({"insert":"see "},{"insert":%1},{"insert":" end"},{"insert":"\n"})")
                    .arg(embed)),
        false);
    // The caret is in "see " and the object at position 4. The command changes the whole line, so
    // it passes over the object although the caret is not on it.
    placeCaret(editor, 1);
    action(editor);
    // With single line height the line grows with its content. The other types would tie it to a
    // height or spacing set for text, while an attachment can be taller than that.
    if (embed.contains(QStringLiteral("attachment")))
        QCOMPARE(blockAt(editor, 0).blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));

    // Built with a trailing comma so that it fits in front of "insert". For a heading the first
    // piece becomes {"attributes":{"bold":true},"insert":"see "}; with no attributes the string is
    // empty and the braces hold the text alone.
    const QString marks =
        textAttributes.isEmpty() ? QString() : QString::fromUtf8(R"("attributes":{%1},)").arg(textAttributes);
    const QString newline =
        lineAttributes.isEmpty()
            ? QString::fromUtf8(R"({"insert":"\n"})")
            : QString::fromUtf8(R"({"attributes":{%1},"insert":"\n"})").arg(lineAttributes);
    // The object itself is expected without attributes: the marks belong to the text before and
    // after it. The arguments are passed in one arg() call, which fills both places of %1 and does
    // not search the inserted text for further markers.
    const QString expected7 =
        opsBody(QString::fromUtf8(R"({%1"insert":"see "},{"insert":%2},{%1"insert":" end"},%3)")
                    .arg(marks, embed, newline));
    QCOMPARE(editor.saveToDelta(), expected7);
}

// The keys are pressed together with Ctrl and Shift. They are stored as int and turned back into
// Qt::Key by the test.
void TestNoteEditorFormatting::listSpacingIsTheSameTypedAndReloaded_data()
{
    QTest::addColumn<int>("toggleKey");
    QTest::newRow("bullets") << int(Qt::Key_8);
    QTest::newRow("numbers") << int(Qt::Key_7);
    QTest::newRow("checkboxes") << int(Qt::Key_9);
}

// Builds a list of three items by typing and loads its saved form into a second editor. Items must
// lie at the same heights in both, or a note would shift when it is opened again.
void TestNoteEditorFormatting::listSpacingIsTheSameTypedAndReloaded()
{
    QFETCH(int, toggleKey);
    NoteEditor typed;
    // Both editors get the same size, since a different width could wrap lines differently and
    // make the heights incomparable.
    typed.resize(500, 400);
    typed.show();
    typed.loadNote(QStringLiteral("n"), deltaBody({QString()}), false);
    QTest::keyClick(&typed, Qt::Key(toggleKey), Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(&typed, QStringLiteral("one"));
    QTest::keyClick(&typed, Qt::Key_Return);
    QTest::keyClicks(&typed, QStringLiteral("two"));
    QTest::keyClick(&typed, Qt::Key_Return);
    QTest::keyClicks(&typed, QStringLiteral("three"));

    NoteEditor reloaded;
    reloaded.resize(500, 400);
    reloaded.show();
    reloaded.loadNote(QStringLiteral("n"), typed.saveToDelta(), false);
    // Loading and saving again must give the same text; otherwise the comparison of heights would
    // be between two different notes.
    QCOMPARE(reloaded.saveToDelta(), typed.saveToDelta());

    // Collects the top edge of each block in document coordinates, so the scroll position has no
    // influence. Asking for a block's rectangle makes the layout compute it first if needed.
    const auto tops = [](NoteEditor& editor) {
        QList<qreal> y;
        QAbstractTextDocumentLayout* layout = editor.document()->documentLayout();
        for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
            y << layout->blockBoundingRect(block).top();
        return y;
    };
    const QList<qreal> typedTops = tops(typed);
    // One block per typed item; an extra empty line would show up here rather than as a puzzling
    // difference in the heights.
    QCOMPARE(typedTops.size(), 3);
    QCOMPARE(typedTops, tops(reloaded));
    // Compares the margins themselves too, because the last item's bottom margin does not move the
    // top of any block.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(blockAt(typed, i).blockFormat().bottomMargin(),
                 blockAt(reloaded, i).blockFormat().bottomMargin());
    // The spacing came with the Return: undoing the last word and its Return leaves
    // the items above as they were.
    typed.undo();
    typed.undo();
    // The first undo takes back "three" and the second the Return before it, so "one" and "two"
    // remain.
    QCOMPARE(typed.document()->blockCount(), 2);
    // The first item still has another below it, as in the reloaded list, so its margin must not
    // have changed. If the spacing had been a separate undo step, the two undos would have ended
    // at a different state.
    QCOMPARE(blockAt(typed, 0).blockFormat().bottomMargin(),
             blockAt(reloaded, 0).blockFormat().bottomMargin());
}

QTEST_MAIN(TestNoteEditorFormatting)
#include "tst_noteeditorformatting.moc"
