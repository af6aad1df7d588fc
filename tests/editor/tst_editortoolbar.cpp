/*
 * Checks that a formatting toolbar and the note editor it is bound to stay in step in both
 * directions. Buttons, the heading box and key presses go in, and the tests read the result from
 * the editor's document; caret moves and format reports come back, and the tests read them from
 * the actions' checked and enabled states. Most cases build a Host, which loads the same two-block
 * note, and then select its plain paragraph so that a command has text to work on. Dialogs are
 * modal, so their answer has to be arranged before the action or key that opens them.
 */
#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "document/RichTextProperties.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "support/ModalAnswer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// The header attribute sits on the newline and so applies to the line it ends. Block 0 is
// therefore the level 2 heading "Title" at positions 0 to 5, its end included, and block 1 is the
// plain paragraph starting at 6. The tests rely on these block numbers. In the raw string the \n
// stays an escape for the JSON parser.
const char kBody[] = R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":2}},)"
                     R"({"insert":"Some plain words\n"}])";

// The action whose tooltip is the name, or the name followed by its key in brackets.
QAction* action(EditorToolbar& toolbar, const QString& name)
{
    // The " (" in the prefix test keeps a name from matching a longer one that merely starts the
    // same way. Tooltips can change: while the caret is in a table the table button is found as
    // "Nested tables are not supported", and asking for "Insert Table" gives null.
    for (QAction* a : toolbar.actions())
        if (a->toolTip() == name || a->toolTip().startsWith(name + QLatin1String(" (")))
            return a;
    return nullptr;
}

// Takes the first combo box found below the toolbar, so a second one added there could be picked
// up instead of the heading box.
QComboBox* headingBox(EditorToolbar& toolbar)
{
    return toolbar.findChild<QComboBox*>();
}

// Names come out in the order of the toolbar's actions, so the expected lists must follow that
// order too. The key is cut off at the first " (", as in "Insert Table (Ctrl+T)", which becomes
// "Insert Table".
QStringList checkedNames(EditorToolbar& toolbar)
{
    QStringList names;
    for (QAction* a : toolbar.actions())
        if (a->isChecked())
            names << a->toolTip().section(QLatin1String(" ("), 0, 0);
    return names;
}

// A window with the toolbar bound to an editor above it, as the windows build them.
struct Host {
    // The window is the parent of both widgets and deletes them with itself. The toolbar has to be
    // activated at the end because a new one starts hidden and disabled.
    Host()
    {
        toolbar = new EditorToolbar(&window);
        editor = new NoteEditor(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(toolbar);
        layout->addWidget(editor);
        toolbar->connectEditor(editor);
        editor->loadNote(QStringLiteral("note-1"), QString::fromLatin1(kBody), true);
        toolbar->setEditorActive(true);
        window.resize(900, 400);
    }

    // Selects the text of block 1 without its paragraph end, so inline commands have characters to
    // change and block commands touch this paragraph but not the heading.
    void selectParagraph()
    {
        QTextCursor cursor(editor->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

    // Fetches the block afresh on each call, so the format is the current one even after a command
    // has changed the paragraph.
    QTextBlockFormat paragraphFormat() const
    {
        return editor->document()->findBlockByNumber(1).blockFormat();
    }
    // True once any command has changed the document since the load.
    bool edited() const { return editor->document()->isUndoAvailable(); }

    // Held by value, so it goes away with the Host and takes the remaining children along. A test
    // may delete a child earlier, since a dying QObject removes itself from its parent.
    QWidget window;
    EditorToolbar* toolbar = nullptr;
    NoteEditor* editor = nullptr;
};

// Answers the next modal dialog from inside its own event loop; records whether one came.
void answerNextDialog(bool accept, bool* seen)
{
    // Call this before triggering the action: a modal dialog does not return to the test until it
    // is closed. The flag behind the pointer must live until then, as the lambda writes through
    // it.
    answerNextModalOf<QDialog>([accept, seen](QDialog* dialog) {
        *seen = true;
        accept ? dialog->accept() : dialog->reject();
    });
}

// Turns on the five inline formats, code block, quote and the table flag, with heading 3, a bullet
// list and right alignment. Tests use it as a known state far from the plain paragraph.
void updateAllOn(EditorToolbar& toolbar)
{
    toolbar.updateState(true, true, true, true, true, 3, QStringLiteral("bullet"), true, true, true,
                        Qt::AlignRight);
}

} // namespace

// Qt Test runs the private slots as test functions, in the order declared, and a slot ending in
// _data supplies the rows for its namesake. The tests build their own toolbar or Host, so widgets
// are not shared between them.
class TestEditorToolbar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newToolbarIsHiddenAndDisabled();
    void updateStateMirrorsTheCaret_data();
    void updateStateMirrorsTheCaret();
    void updateStateNeverRunsCommands();
    void caretInHeadingSelectsItsLevel();
    void buttonsRunTheirCommand_data();
    void buttonsRunTheirCommand();
    void headingBoxSetsLevel();
    void tableButtonAsksFirst_data();
    void tableButtonAsksFirst();
    void rebindingReachesOnlyTheNewEditor();
    void unboundToolbarDoesNothing();
    void keysNamedInTooltipsWork_data();
    void keysNamedInTooltipsWork();
    void windowShortcutTakesTheKeyFirst();
    void keysDoNothingOverReadOnlyNote();
    void iconsArePaintedInPaletteColour_data();
    void iconsArePaintedInPaletteColour();

private:
    // A member rather than a local, so the directory object lasts for the whole run and the
    // database file of the key tests has a place.
    TestDataDir dataDir;
};

void TestEditorToolbar::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none of them runs without its
    // data directory.
    QVERIFY(dataDir.isValid());
}

void TestEditorToolbar::newToolbarIsHiddenAndDisabled()
{
    // isHidden() reads the widget's own flag, whereas isVisible() would also depend on its parents
    // being shown.
    EditorToolbar toolbar;
    QVERIFY(toolbar.isHidden());
    QVERIFY(!toolbar.isEnabled());

    toolbar.setEditorActive(true);
    QVERIFY(!toolbar.isHidden());
    QVERIFY(toolbar.isEnabled());
    toolbar.setEditorActive(false);
    QVERIFY(toolbar.isHidden());
    QVERIFY(!toolbar.isEnabled());

    // Keys belong to the editor and the windows' menus; a second binding here would
    // make them ambiguous and neither would fire.
    for (QAction* a : toolbar.actions())
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->toolTip()));
}

void TestEditorToolbar::updateStateMirrorsTheCaret_data()
{
    // inlineOn feeds all five inline flags and blocksOn feeds both code block and quote. The
    // checked column lists the names of all buttons that should be down, so a button left on by
    // mistake fails the row as well.
    QTest::addColumn<bool>("inlineOn");
    QTest::addColumn<int>("heading");
    QTest::addColumn<QString>("listType");
    QTest::addColumn<bool>("blocksOn");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("headingText");

    const int left = Qt::AlignLeft;
    const QStringList leftOnly{"Align Left"};
    QTest::newRow("plain") << false << 0 << "" << false << left << leftOnly << "Normal";
    QTest::newRow("inline formats") << true << 0 << "" << false << left
                                    << QStringList{"Bold",          "Italic",      "Underline",
                                                   "Strikethrough", "Inline Code", "Align Left"}
                                    << "Normal";
    QTest::newRow("heading 2") << false << 2 << "" << false << left << leftOnly << "Heading 2";
    QTest::newRow("heading 6") << false << 6 << "" << false << left << leftOnly << "Heading 6";
    // Levels the box has no entry for fall back to "Normal" instead of leaving the previous
    // heading selected. The test starts from heading 3, so a stale value would show.
    QTest::newRow("heading 7 is normal") << false << 7 << "" << false << left << leftOnly << "Normal";
    QTest::newRow("heading -1 is normal") << false << -1 << "" << false << left << leftOnly << "Normal";
    // Justified text has no button of its own here, and neither has an alignment of 0; both are
    // shown as left so that one alignment button stays down.
    QTest::newRow("justify reads left")
        << false << 0 << "" << false << int(Qt::AlignJustify) << leftOnly << "Normal";
    QTest::newRow("no alignment reads left") << false << 0 << "" << false << 0 << leftOnly << "Normal";
    // Qt::AlignCenter is AlignHCenter combined with AlignVCenter, so a plain comparison with
    // AlignHCenter would fail. The vertical bits have to be masked off first; the next row does
    // the same with AlignTop.
    QTest::newRow("centre with vertical bits")
        << false << 0 << "" << false << int(Qt::AlignCenter) << QStringList{"Align Center"} << "Normal";
    QTest::newRow("right") << false << 0 << "" << false << int(Qt::AlignRight | Qt::AlignTop)
                           << QStringList{"Align Right"} << "Normal";
    QTest::newRow("bullet") << false << 0 << "bullet" << false << left
                            << QStringList{"Bullet List", "Align Left"} << "Normal";
    QTest::newRow("ordered") << false << 0 << "ordered" << false << left
                             << QStringList{"Numbered List", "Align Left"} << "Normal";
    // Ticked and unticked items are two list types in the document but share one button.
    QTest::newRow("checked") << false << 0 << "checked" << false << left
                             << QStringList{"Checkbox List", "Align Left"} << "Normal";
    QTest::newRow("unchecked") << false << 0 << "unchecked" << false << left
                               << QStringList{"Checkbox List", "Align Left"} << "Normal";
    // The type behind the Numbered List button is called "ordered"; a kind the toolbar does not
    // know must leave all three list buttons up.
    QTest::newRow("unknown list kind") << false << 0 << "numbered" << false << left << leftOnly << "Normal";
    QTest::newRow("code block and quote")
        << false << 0 << "" << true << left << QStringList{"Code Block", "Blockquote", "Align Left"}
        << "Normal";
}

void TestEditorToolbar::updateStateMirrorsTheCaret()
{
    QFETCH(bool, inlineOn);
    QFETCH(int, heading);
    QFETCH(QString, listType);
    QFETCH(bool, blocksOn);
    QFETCH(int, alignment);
    QFETCH(QStringList, checked);
    QFETCH(QString, headingText);

    EditorToolbar toolbar;
    // Start from the opposite of most rows, caret in a table, so every value is really set.
    updateAllOn(toolbar);
    // Confirms that the table flag arrived, since the later check that the button is enabled again
    // would prove nothing if it had never been disabled.
    QVERIFY(!action(toolbar, "Nested tables are not supported")->isEnabled());

    toolbar.updateState(inlineOn, inlineOn, inlineOn, inlineOn, inlineOn, heading, listType, blocksOn,
                        blocksOn, false, Qt::Alignment(alignment));
    QCOMPARE(checkedNames(toolbar), checked);
    QCOMPARE(headingBox(toolbar)->currentText(), headingText);

    // Leaving the table gives the table button back; the insert buttons never change.
    QAction* table = action(toolbar, "Insert Table");
    QVERIFY(table);
    QCOMPARE(table->toolTip(), QStringLiteral("Insert Table (Ctrl+T)"));
    // Runs after an update with the table flag off. The four names are looked up by tooltip, so
    // this also requires the table button to have its usual name back.
    for (const char* name : {"Insert Link", "Insert Divider", "Insert Table", "Insert Attachment"})
        QVERIFY2(action(toolbar, name)->isEnabled(), name);
}

// Setting a combo box index or a checked state from code emits change signals just as a user's
// click can. Going on, off and on again moves the controls both ways, so a signal passed on to the
// editor would show up as an edit.
void TestEditorToolbar::updateStateNeverRunsCommands()
{
    Host host;
    host.selectParagraph();
    const QString body = host.editor->saveToDelta();

    updateAllOn(*host.toolbar);
    host.toolbar->updateState(false, false, false, false, false, 0, QString(), false, false, false,
                              Qt::AlignLeft);
    updateAllOn(*host.toolbar);

    // The undo state catches a command whose effects cancel out, such as bold switched on and off
    // again; comparing the delta catches a change that left nothing to undo.
    QVERIFY(!host.edited());
    QCOMPARE(host.editor->saveToDelta(), body);
    QCOMPARE(action(*host.toolbar, "Nested tables are not supported")->toolTip(),
             QStringLiteral("Nested tables are not supported"));
}

void TestEditorToolbar::caretInHeadingSelectsItsLevel()
{
    Host host;
    QComboBox* box = headingBox(*host.toolbar);

    // The caret goes to the paragraph first, so that the move into the heading is a real change
    // for the box. Position 2 lies inside "Title".
    QTextCursor caret(host.editor->document()->findBlockByNumber(1));
    host.editor->setTextCursor(caret);
    QCOMPARE(box->currentText(), QStringLiteral("Normal"));

    caret.setPosition(2);
    host.editor->setTextCursor(caret);
    QCOMPARE(box->currentText(), QStringLiteral("Heading 2"));
    // Showing the new level must not write it back into the document.
    QVERIFY(!host.edited());
}

void TestEditorToolbar::buttonsRunTheirCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reportsChecked");

    // Align Left is missing because the loaded paragraph is already left aligned, so its button is
    // down from the start and the check before the trigger would fail. It is exercised by the two
    // other alignment rows instead.
    for (const char* name :
         {"Bold", "Italic", "Underline", "Strikethrough", "Inline Code", "Bullet List", "Numbered List",
          "Checkbox List", "Code Block", "Blockquote", "Align Center", "Align Right"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("Insert Divider") << QStringLiteral("Insert Divider") << false;
}

void TestEditorToolbar::buttonsRunTheirCommand()
{
    QFETCH(QString, name);
    QFETCH(bool, reportsChecked);

    Host host;
    host.selectParagraph();
    const QString loaded = host.editor->saveToDelta();
    QAction* button = action(*host.toolbar, name);
    QVERIFY(button);
    QVERIFY(!button->isChecked());

    button->trigger();
    QVERIFY(host.editor->saveToDelta() != loaded);
    // The editor's report of the new format brings the button in line.
    QCOMPARE(button->isChecked(), reportsChecked);
    // The divider is not text, and in the document's plain text it appears as the object
    // replacement character.
    if (name == QLatin1String("Insert Divider"))
        QVERIFY(host.editor->toPlainText().contains(QChar::ObjectReplacementCharacter));

    // Going back to left proves that command and also that the alignment buttons exclude one
    // another: the earlier one has to come up when Align Left goes down.
    if (name.startsWith(QLatin1String("Align"))) {
        action(*host.toolbar, "Align Left")->trigger();
        QCOMPARE(host.paragraphFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QCOMPARE(checkedNames(*host.toolbar), QStringList{"Align Left"});
    }
}

void TestEditorToolbar::headingBoxSetsLevel()
{
    Host host;
    host.selectParagraph();
    QComboBox* box = headingBox(*host.toolbar);

    // The index is set from code, but it differs from the current "Normal", so the box emits its
    // change signal as it would for a user's choice.
    box->setCurrentIndex(box->findText(QStringLiteral("Heading 3")));
    QCOMPARE(host.paragraphFormat().intProperty(kHeaderLevelProperty), 3);

    box->setCurrentIndex(box->findText(QStringLiteral("Normal")));
    // "Normal" must remove the property altogether; a stored level of 0 would still count as
    // present.
    QVERIFY(!host.paragraphFormat().hasProperty(kHeaderLevelProperty));
    QCOMPARE(box->currentText(), QStringLiteral("Normal"));
}

void TestEditorToolbar::tableButtonAsksFirst_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok inserts") << true;
    QTest::newRow("cancel inserts nothing") << false;
}

void TestEditorToolbar::tableButtonAsksFirst()
{
    QFETCH(bool, accept);

    Host host;
    // The end of the document lies in the plain paragraph, so the table does not land in the
    // heading.
    host.editor->moveCursor(QTextCursor::End);
    QAction* table = action(*host.toolbar, "Insert Table");
    bool asked = false;
    answerNextDialog(accept, &asked);
    table->trigger();

    QVERIFY(asked);
    // A table is a frame, so in this note, which starts without any, the root frame's child count
    // is the number of top-level tables.
    QCOMPARE(host.editor->document()->rootFrame()->childFrames().size(), accept ? 1 : 0);
    if (!accept)
        return;

    // With the caret inside the new table the button turns itself off.
    QVERIFY(host.editor->textCursor().currentTable());
    // The action is kept in a variable because its tooltip has just changed and a fresh lookup of
    // "Insert Table" would find nothing.
    QVERIFY(!table->isEnabled());
    QCOMPARE(table->toolTip(), QStringLiteral("Nested tables are not supported"));
    host.editor->moveCursor(QTextCursor::Start);
    QVERIFY(table->isEnabled());
    QCOMPARE(table->toolTip(), QStringLiteral("Insert Table (Ctrl+T)"));
}

void TestEditorToolbar::rebindingReachesOnlyTheNewEditor()
{
    // Both editors hold the same note and have the same paragraph selected, so a command sent to
    // the wrong one would leave a visible edit there. The second is not in the layout, but the
    // window still owns it.
    Host host;
    auto* second = new NoteEditor(&host.window);
    second->loadNote(QStringLiteral("note-2"), QString::fromLatin1(kBody), true);
    QTextCursor paragraph(second->document()->lastBlock());
    paragraph.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    second->setTextCursor(paragraph);
    host.selectParagraph();

    host.toolbar->connectEditor(second);
    host.toolbar->connectEditor(second); // binding the same editor twice must not double the commands

    // Bold toggles: run twice, it would be off again.
    QAction* bold = action(*host.toolbar, "Bold");
    bold->trigger();
    // Anything from 700 upwards passes, 700 being the weight of QFont::Bold.
    QVERIFY(second->currentFormat().fontWeight() > 699);
    QVERIFY(bold->isChecked());

    action(*host.toolbar, "Align Center")->trigger();
    // Index and level coincide in this box: 0 is "Normal" and index 4 gives level 4, which the
    // property check below confirms.
    headingBox(*host.toolbar)->setCurrentIndex(4);
    const QTextBlockFormat secondFormat = second->document()->lastBlock().blockFormat();
    QCOMPARE(secondFormat.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(secondFormat.intProperty(kHeaderLevelProperty), 4);
    // This has to come before the old editor's italic is toggled, as that edits its document.
    QVERIFY(!host.edited());

    // Reports of the old editor no longer move the buttons.
    host.editor->toggleItalic();
    QVERIFY(!action(*host.toolbar, "Italic")->isChecked());
    second->toggleItalic();
    QVERIFY(action(*host.toolbar, "Italic")->isChecked());
}

void TestEditorToolbar::unboundToolbarDoesNothing()
{
    Host host;
    host.selectParagraph();
    // A null editor unbinds the toolbar while its buttons stay enabled, so the triggers below
    // really fire. No dialog answer is armed here: if Insert Link, Insert Table or Insert
    // Attachment opened one, the test would hang.
    host.toolbar->connectEditor(nullptr);

    for (const char* name : {"Bold", "Bullet List", "Align Right", "Insert Divider", "Insert Link",
                             "Insert Table", "Insert Attachment"})
        action(*host.toolbar, name)->trigger();
    headingBox(*host.toolbar)->setCurrentIndex(2);
    QVERIFY(!host.edited());

    // A toolbar that outlives its editor stays harmless too.
    host.toolbar->connectEditor(host.editor);
    // The window's child list drops the editor at this point, so it is not deleted twice.
    // host.editor dangles from here on and must not be used again; the remaining lines go through
    // the toolbar alone.
    delete host.editor;
    action(*host.toolbar, "Align Right")->trigger();
    action(*host.toolbar, "Bold")->trigger();
    headingBox(*host.toolbar)->setCurrentIndex(3);
}

void TestEditorToolbar::keysNamedInTooltipsWork_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // For the rows that open a dialog, 0 also tells the test to arm an answer before pressing the
    // key.
    QTest::addColumn<int>(
        "alignment"); // the paragraph's alignment afterwards, or 0 when a dialog is expected

    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Shift+E centres") << int(Qt::Key_E) << ctrlShift << int(Qt::AlignHCenter);
    QTest::newRow("Ctrl+Shift+R aligns right") << int(Qt::Key_R) << ctrlShift << int(Qt::AlignRight);
    QTest::newRow("Ctrl+Shift+L aligns left") << int(Qt::Key_L) << ctrlShift << int(Qt::AlignLeft);
    QTest::newRow("Ctrl+K asks for a link") << int(Qt::Key_K) << int(Qt::ControlModifier) << 0;
    QTest::newRow("Ctrl+T asks for a table") << int(Qt::Key_T) << int(Qt::ControlModifier) << 0;
    QTest::newRow("Ctrl+Shift+A asks for a file") << int(Qt::Key_A) << ctrlShift << 0;
}

void TestEditorToolbar::keysNamedInTooltipsWork()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, alignment);

    // The attachment prompt needs a store to put the file in.
    Database database;
    // Database, repository and Host are declared in this order so that they are destroyed in
    // reverse, and the editor is gone before the repository it points to.
    QVERIFY(database.open(dataDir.filePath(QStringLiteral("keys.db"))));
    AttachmentRepository attachments(&database);

    Host host;
    host.editor->setAttachmentRepository(&attachments);
    host.window.show();
    // Focus and window shortcuts depend on the window being active, so the key must not be sent
    // before that.
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.editor->setFocus();
    host.selectParagraph();
    // The loaded paragraph is left aligned already; moving it to the right first makes the effect
    // of Ctrl+Shift+L visible.
    if (alignment == int(Qt::AlignLeft))
        host.editor->setBlockAlignment(Qt::AlignRight);

    bool asked = false;
    if (alignment == 0)
        answerNextDialog(false, &asked);
    QTest::keyClick(host.editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (alignment == 0) {
        QVERIFY(asked);
    } else {
        QCOMPARE(int(host.paragraphFormat().alignment() & Qt::AlignHorizontal_Mask), alignment);
        // The whole paragraph is selected, so a key that also typed its letter would have replaced
        // the text.
        QVERIFY(host.editor->toPlainText().endsWith(QLatin1String("Some plain words")));
    }
}

void TestEditorToolbar::windowShortcutTakesTheKeyFirst()
{
    Host host;
    int windowActionRuns = 0;
    auto* menuEntry = new QAction(&host.window);
    // The same key that centres the paragraph in the editor, as keysNamedInTooltipsWork shows.
    menuEntry->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    // The window's entry does something else with the key, so a second handler would show.
    QObject::connect(menuEntry, &QAction::triggered, &host.window, [&] {
        ++windowActionRuns;
        host.editor->setBlockAlignment(Qt::AlignRight);
    });
    // Being the action's parent is not enough: a shortcut works once the action has been added to
    // a widget.
    host.window.addAction(menuEntry);
    host.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.editor->setFocus();
    host.selectParagraph();

    QTest::keyClick(host.editor, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // One run and right alignment together show that the window's entry fired once and the
    // editor's own centring did not follow it.
    QCOMPARE(windowActionRuns, 1);
    QCOMPARE(host.paragraphFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

void TestEditorToolbar::keysDoNothingOverReadOnlyNote()
{
    Host host;
    host.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.editor->setFocus();
    host.selectParagraph();
    const QString loaded = host.editor->saveToDelta();

    // The window hides the toolbar over a note the user may not edit.
    host.toolbar->setEditorActive(false);
    host.editor->setReadOnly(true);
    QTest::keyClick(host.editor, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    host.editor->setReadOnly(false);
    // The editor can be written to again, but the toolbar is still inactive. The first key meets
    // both barriers, this one the inactive toolbar alone, and neither may change the note.
    QTest::keyClick(host.editor, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!host.edited());
    QCOMPARE(host.editor->saveToDelta(), loaded);
}

void TestEditorToolbar::iconsArePaintedInPaletteColour_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor("#FAFAFA") << QColor("#212121");
    QTest::newRow("dark") << QColor("#1E1E1E") << QColor("#E0E0E0");
}

void TestEditorToolbar::iconsArePaintedInPaletteColour()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Set before the toolbar is built, so that its icons are made under these colours. The palette
    // belongs to the application and stays in force after this test.
    QApplication::setPalette(palette);
    EditorToolbar toolbar;

    for (QAction* a : toolbar.actions()) {
        // Some toolbar entries, such as the one for the heading box, need not carry an icon and
        // have nothing to measure.
        if (a->icon().isNull())
            continue;
        // A 16 by 16 icon at a pixel ratio of 2 must deliver 32 by 32 real pixels; a smaller
        // pixmap would look blurred on such screens.
        const QPixmap pixmap = a->icon().pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Looks for the most opaque pixel, because antialiased edges are partly transparent and
        // say less about the ink. ARGB32 keeps the colour separate from alpha, so it can be
        // compared directly.
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > ink.alpha())
                    ink = image.pixelColor(x, y);
        // An icon whose glyph was not drawn stays transparent and fails here, before its colour is
        // looked at.
        QVERIFY2(ink.alpha() > 200, qPrintable(a->toolTip()));
        if (a == action(toolbar, "Insert Attachment"))
            continue; // the paperclip may come from a colour emoji font
        // Two steps per channel allow for rounding: with the light text #212121, each channel is
        // 33 and values from 31 to 35 pass.
        QVERIFY2(qAbs(ink.red() - text.red()) <= 2 && qAbs(ink.green() - text.green()) <= 2 &&
                     qAbs(ink.blue() - text.blue()) <= 2,
                 qPrintable(a->toolTip() + QLatin1Char(' ') + ink.name()));
    }
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_MAIN(TestEditorToolbar)
#include "tst_editortoolbar.moc"
