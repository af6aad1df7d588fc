/*
 * Drives a real main window through its menu bar and checks how its entries read, which keys they
 * carry and what happens when they run. The table in expectedEntries() is the reference for both
 * the order test and the row-by-row test, so a changed menu entry is changed there once. Each test
 * gets a fresh data directory and hub from init(), opens the window itself with openWindow(), and
 * leaves teardown to cleanup(). Services are pointed at a local socket that accepts connections
 * but answers nothing; the update test puts its own HTTP server in place for the feed and points
 * the services back when it is done.
 */
#include "OmbrFeedback/FeedbackDialog.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/WhatsNewDialog.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "document/RichTextProperties.h"
#include "document/Style.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "screens/ImportDialog.h"
#include "screens/NoteListWidget.h"
#include "screens/SettingsDialog.h"
#include "server/TestHttpServer.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "shell/StatusBar.h"
#include "support/ModalAnswer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <memory>

namespace {

// Stands for a separator both in the expected lists and in what entriesOf() reads from a menu. No
// real entry may have this as its whole text, or the row-by-row test would leave it out.
const QString kSeparator = QStringLiteral("—");

struct Entry {
    // Read as Latin-1 where it is compared, so a menu title has to stay within that range. The
    // entry texts are QString because several of them end in "…", which Latin-1 does not have.
    const char* menu;
    QString text;
    // An empty sequence is an expectation too: the entry must then have no shortcut at all.
    QKeySequence key;
};

// The menus as a user reads them, separators included, in order.
QList<Entry> expectedEntries()
{
    // Which keys mean Find Next depends on the platform. Where F3 is one of them, View > Find is
    // expected on Ctrl+Alt+F, because a key bound to two shortcuts of one window is ambiguous and
    // triggers neither.
    const bool findNextHasF3 =
        QKeySequence::keyBindings(QKeySequence::FindNext).contains(QKeySequence(Qt::Key_F3));
    const QKeySequence none;
    const QString sep = kSeparator;
    // Rows with a standard key such as QKeySequence::Save resolve to the running platform's first
    // binding, while those built from a string are fixed. "Preferences…" is listed under both File
    // and Edit, but Ctrl+, belongs to the File entry alone.
    return {
        {"&File", "New Note", QKeySequence("Ctrl+N")},
        {"&File", "New Note in Window", QKeySequence("Ctrl+Shift+N")},
        {"&File", "Save Snapshot", QKeySequence::Save},
        {"&File", sep, none},
        {"&File", "Import...", QKeySequence("Ctrl+Shift+I")},
        {"&File", "Export...", QKeySequence("Ctrl+E")},
        {"&File", sep, none},
        {"&File", "Print...", QKeySequence::Print},
        {"&File", "Print Preview...", QKeySequence("Ctrl+Shift+P")},
        {"&File", sep, none},
        {"&File", "Backup Database...", none},
        {"&File", "Restore Database...", none},
        {"&File", sep, none},
        {"&File", "&Sign In...", none},
        {"&File", "&Manage Account…", none},
        {"&File", "Sign &Out", none},
        {"&File", sep, none},
        {"&File", "Preferences…", QKeySequence("Ctrl+,")},
        {"&File", sep, none},
        {"&File", "Quit", QKeySequence::Quit},

        {"&Edit", "Undo", QKeySequence::Undo},
        {"&Edit", "Redo", QKeySequence::Redo},
        {"&Edit", sep, none},
        {"&Edit", "Find in Note...", QKeySequence::Find},
        {"&Edit", "Find Next", QKeySequence::FindNext},
        {"&Edit", "Find Previous", QKeySequence::FindPrevious},
        {"&Edit", sep, none},
        {"&Edit", "Preferences…", none},

        {"F&ormat", "Bold", QKeySequence::Bold},
        {"F&ormat", "Italic", QKeySequence::Italic},
        {"F&ormat", "Underline", QKeySequence::Underline},
        {"F&ormat", "Strikethrough", QKeySequence("Ctrl+Shift+X")},
        {"F&ormat", "Code", QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft)},
        {"F&ormat", sep, none},
        {"F&ormat", "Heading 1", QKeySequence("Ctrl+1")},
        {"F&ormat", "Heading 2", QKeySequence("Ctrl+2")},
        {"F&ormat", "Heading 3", QKeySequence("Ctrl+3")},
        {"F&ormat", "Normal Text", QKeySequence("Ctrl+0")},
        {"F&ormat", sep, none},
        {"F&ormat", "Bullet List", QKeySequence("Ctrl+Shift+8")},
        {"F&ormat", "Numbered List", QKeySequence("Ctrl+Shift+7")},
        {"F&ormat", "Checkbox List", QKeySequence("Ctrl+Shift+9")},
        {"F&ormat", sep, none},
        {"F&ormat", "Code Block", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft)},
        {"F&ormat", "Blockquote", QKeySequence("Ctrl+Shift+B")},
        {"F&ormat", sep, none},
        {"F&ormat", "Align Left", QKeySequence("Ctrl+Shift+L")},
        {"F&ormat", "Align Center", QKeySequence("Ctrl+Shift+E")},
        {"F&ormat", "Align Right", QKeySequence("Ctrl+Shift+R")},
        {"F&ormat", sep, none},
        {"F&ormat", "Insert Link...", QKeySequence("Ctrl+K")},
        {"F&ormat", "Insert Divider", none},
        {"F&ormat", "Insert Table...", QKeySequence("Ctrl+T")},

        {"&Note", "Move to Notebook...", QKeySequence("Ctrl+M")},
        {"&Note", "Version History...", QKeySequence("Ctrl+H")},
        {"&Note", "Open in New Window", QKeySequence("Ctrl+Shift+O")},
        {"&Note", sep, none},
        {"&Note", "Move to Trash…", QKeySequence("Ctrl+D")},

        {"&View", "To-Dos", QKeySequence("Ctrl+Alt+T")},
        // F3 stays the platform's Find Next where that includes it.
        {"&View", "Find", findNextHasF3 ? QKeySequence("Ctrl+Alt+F") : QKeySequence(Qt::Key_F3)},
        {"&View", "Search All Notes...", QKeySequence("Ctrl+Shift+F")},
        {"&View", "Trash", QKeySequence("Ctrl+Alt+D")},
        {"&View", "Shared with Me", QKeySequence("Ctrl+Alt+S")},
        {"&View", "Shared by Me", QKeySequence("Ctrl+Alt+Shift+S")},
        {"&View", sep, none},
        {"&View", "Focus Mode", QKeySequence(Qt::CTRL | Qt::Key_Backslash)},
        {"&View", "Show Notebook Sidebar", QKeySequence("Ctrl+Alt+B")},
        {"&View", sep, none},
        {"&View", "Sync Now", QKeySequence("Ctrl+Alt+R")},
        {"&View", "Force Full Resync…", none},

        {"&Help", "About Ombrel Notes", none},
        {"&Help", "What's &New...", none},
        {"&Help", "Check for &Updates...", none},
        {"&Help", "Send &Feedback...", none},
        {"&Help", sep, none},
        {"&Help", "About Qt", none},
    };
}

// Titles keep their "&" mnemonic marks, so a moved mnemonic counts as a difference.
QStringList menuTitles(const QMainWindow* window)
{
    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles.append(action->text());
    return titles;
}

// Needs the title exactly as set, "&" included: "F&ormat" finds the menu, "Format" gives null.
QMenu* menuTitled(const QMainWindow* window, const QString& title)
{
    for (QAction* action : window->menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Separators come out as kSeparator, so a missing or doubled one shows up when two lists are
// compared.
QStringList entriesOf(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? kSeparator : action->text());
    return texts;
}

// Looks in one menu only, because a text may occur in several, as "Preferences…" does. Null when
// the menu or the entry is not there.
QAction* entry(const QMainWindow* window, const QString& menu, const QString& text)
{
    if (QMenu* found = menuTitled(window, menu))
        for (QAction* action : found->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

// Hidden windows are passed over because a closed dialog can stay in the application's list until
// its deferred delete is delivered. With several visible windows of one type, whichever comes
// first in that list is returned.
template <typename Widget> Widget* shownTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* match = qobject_cast<Widget*>(widget); match && match->isVisible())
            return match;
    return nullptr;
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test function and
// around each row of a data-driven one. A row therefore never sees the hub, window or notes of the
// row before it.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusHoldTheirEntriesInOrder();
    void entryHasItsTextAndKey_data();
    void entryHasItsTextAndKey();
    void quickTrashIsHiddenAndAsksNothing();
    void formatKeysGoByThePhysicalKey_data();
    void formatKeysGoByThePhysicalKey();
    void formatKeyInTheEditorActsOnce();
    void sampleNotesOnlyWithTheDeveloperSwitch_data();
    void sampleNotesOnlyWithTheDeveloperSwitch();
    void aboutBoxes();
    void whatsNewAndFeedbackOpenTheirWindows();
    void preferencesOpenAFurtherWindowEachTime();
    void importOpensANewWizardEachTime();
    void updateCheckReportsThroughTheStatusBar();
    void syncEntriesDoNothingSignedOut();

private:
    void openWindow();
    QString openNewNote();
    // The block commands leave their result here as properties of the paragraph at the caret; a
    // test reads them back to see which command ran.
    QTextBlockFormat caretBlock() const { return m_editor->textCursor().blockFormat(); }
    void physicalKey(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text);

    // Created before the hub and released after it, so the hub never exists without its directory.
    std::unique_ptr<TestDataDir> m_data;
    // Listens for the whole run but never replies, so a request that a test sets off by accident
    // stays on this machine and gets no result.
    QTcpServer m_deadEnd;
    AppState* m_hub = nullptr;
    MainWindow* m_window = nullptr;
    // Belongs to the window and is looked up again by openWindow(); it is valid only while that
    // window lives.
    NoteEditor* m_editor = nullptr;
};

void TestMainWindowMenus::initTestCase()
{
    // Port 0 lets the system pick a free one, so parallel runs do not collide.
    QVERIFY(m_deadEnd.listen(QHostAddress::LocalHost, 0));
    pointServicesAt(m_deadEnd.serverPort());
    // Fixed here because two tests depend on it: the About box must show 1.1.1, and a feed that
    // offers 1.1.1 must count as up to date.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.1"));
}

void TestMainWindowMenus::init()
{
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    // A value inherited from the developer's own shell would add the sample notes entry and upset
    // the expected Help menu.
    qunsetenv("NOTES_DEV");
    m_hub = new AppState;
    NoteWindow::installFactory(m_hub);
    QVERIFY(m_hub->initialize());
}

void TestMainWindowMenus::cleanup()
{
    // Dialogs and further windows a test left open are closed first. The main window is left out
    // because it is deleted outright below.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != m_window && widget->isVisible())
            widget->close();
    // The window was given the hub's pointer, so it goes before the hub.
    delete m_window;
    m_window = nullptr;
    delete m_hub;
    m_hub = nullptr;
    // Windows that delete themselves on close do so through a posted event. It is delivered here,
    // while the data directory still exists, so that none of them lives on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
    qunsetenv("NOTES_DEV");
}

// Builds the window on the current hub and returns once it is active. Shortcuts of window context
// fire only in the active window, and QApplication::focusWidget() is null without one, so the key
// tests depend on this wait.
void TestMainWindowMenus::openWindow()
{
    m_window = new MainWindow(m_hub, nullptr);
    m_editor = m_window->findChild<NoteEditor*>();
    QVERIFY(m_editor);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// Creates the note through the window's own slot, without going by the menu. The id is read from
// the editor, so callers check it for empty before they rely on an open note.
QString TestMainWindowMenus::openNewNote()
{
    m_window->onNewNote();
    return m_editor->noteId();
}

// Types a key the way the toolkit delivers one from a real keyboard, scan code
// included: the focused widget and its parents are asked first whether they take the
// key themselves; only when none does, the shortcuts bound to the reported key run.
void TestMainWindowMenus::physicalKey(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                                      const QString& text)
{
    // Null when no window of the application is active, hence the check before anything is sent.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, 0, text);
    // Events start out accepted. Cleared first, the flag is set afterwards only if some widget
    // claimed the key.
    override.ignore();
    QApplication::sendEvent(focus, &override);
    if (!override.isAccepted()) {
        // keyClick() consults the shortcut map, which an event handed straight to a widget would
        // bypass. It carries no scan code, so from here on only the reported key and modifiers
        // count.
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        return;
    }
    // The key was claimed, so the press goes directly to the focused widget with its scan code
    // intact. Skipping the shortcut map keeps a window shortcut on the same key from running as
    // well.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(focus, &release);
}

void TestMainWindowMenus::menusHoldTheirEntriesInOrder()
{
    openWindow();
    QCOMPARE(menuTitles(m_window),
             QStringList({QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("F&ormat"),
                          QStringLiteral("&Note"), QStringLiteral("&View"), QStringLiteral("&Help")}));
    // Filters the flat table by title while keeping its order. For "&Note" that yields five
    // strings, the fourth being the separator.
    for (const QString& title : menuTitles(m_window)) {
        QStringList expected;
        for (const Entry& e : expectedEntries())
            if (QLatin1String(e.menu) == title)
                expected.append(e.text);
        QCOMPARE(entriesOf(menuTitled(m_window, title)), expected);
    }
}

// Separators have neither text nor key to check and get no row. The menu is part of the row name,
// which keeps the two "Preferences…" rows apart.
void TestMainWindowMenus::entryHasItsTextAndKey_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("key");
    for (const Entry& e : expectedEntries())
        if (e.text != kSeparator)
            QTest::addRow("%s %s", e.menu, qPrintable(e.text))
                << QString::fromLatin1(e.menu) << e.text << e.key;
}

void TestMainWindowMenus::entryHasItsTextAndKey()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, key);
    openWindow();
    QAction* action = entry(m_window, menu, text);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), key);
    // These four work from any window of the program, while the other entries answer only in the
    // main window. The strings are menu title, a space and the entry text, put together the same
    // way in the comparison below.
    const QStringList applicationWide = {
        QStringLiteral("&File New Note"), QStringLiteral("&File New Note in Window"),
        QStringLiteral("&File Preferences…"), QStringLiteral("&Note Move to Trash…")};
    QCOMPARE(action->shortcutContext(), applicationWide.contains(menu + QLatin1Char(' ') + text)
                                            ? Qt::ApplicationShortcut
                                            : Qt::WindowShortcut);
    // The two entries that show a state. The text alone is enough to pick them, as each appears
    // once in the table.
    const bool checkable =
        text == QLatin1String("Focus Mode") || text == QLatin1String("Show Notebook Sidebar");
    QCOMPARE(action->isCheckable(), checkable);
}

void TestMainWindowMenus::quickTrashIsHiddenAndAsksNothing()
{
    openWindow();
    QAction* hidden = nullptr;
    // The action is in no menu, so it is found by its key among the actions added to the window
    // itself; a shortcut works only if its action is attached to some widget.
    for (QAction* action : m_window->actions())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Backspace))
            hidden = action;
    QVERIFY(hidden);
    QCOMPARE(hidden->parent(), m_window);
    // findChildren() goes down the whole tree, so submenus are covered too.
    for (QMenu* menu : m_window->menuBar()->findChildren<QMenu*>())
        QVERIFY(!menu->actions().contains(hidden));

    const QString id = openNewNote();
    QVERIFY(!id.isEmpty());
    // In a text field Ctrl+Backspace commonly deletes a word, so the focus is taken out of the
    // editor and the key is left to the window.
    m_window->findChild<NoteListWidget*>()->setFocus();
    // No answer to a dialog is lined up, so a confirmation question would hold the test here.
    QTest::keyClick(m_window, Qt::Key_Backspace, Qt::ControlModifier);
    // The note is still found by its id and carries a deleted mark: it went to the trash and was
    // not erased.
    QVERIFY(m_hub->notes()->getById(id)->isDeleted());
}

void TestMainWindowMenus::formatKeysGoByThePhysicalKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<QString>("text");
    // 0 and an empty string stand for a property that is not set. Both columns are checked in each
    // row, so a key that ran a heading and a list command together would fail.
    QTest::addColumn<int>("heading");
    QTest::addColumn<QString>("listType");
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // What the keyboard reports for the key: a US layout gives the shifted symbol, a
    // German one "/" for Shift+7, a French one "&" for the unshifted 1.
    QTest::newRow("us ctrl+shift+8") << int(Qt::Key_Asterisk) << ctrlShift << 17u << "*" << 0 << "bullet";
    // A symbol does not identify a key across layouts: "(" is Shift+9 on a US keyboard but Shift+8
    // on a German one. The scan code settles it. In these rows 10 is the 1 key and the digits
    // count up from there, so 12 is 3, 16 is 7 and 18 is 9.
    QTest::newRow("us ctrl+shift+9") << int(Qt::Key_ParenLeft) << ctrlShift << 18u << "(" << 0 << "unchecked";
    QTest::newRow("german ctrl+shift+7") << int(Qt::Key_Slash) << ctrlShift << 16u << "/" << 0 << "ordered";
    // The same reported key as in the last row, "&", but here scan code 10 makes it the 1 key, and
    // without Shift that is Heading 1.
    QTest::newRow("french ctrl+1") << int(Qt::Key_Ampersand) << ctrl << 10u << "&" << 1 << "";
    QTest::newRow("french ctrl+3") << int(Qt::Key_QuoteDbl) << ctrl << 12u << "\"" << 3 << "";
    // With scan code 0 the symbol has to do, read by the US layout: "&" is Shift+7 there, so
    // Ctrl+Shift+7 makes a numbered list.
    QTest::newRow("no scan code, us symbol")
        << int(Qt::Key_Ampersand) << ctrlShift << 0u << "&" << 0 << "ordered";
}

void TestMainWindowMenus::formatKeysGoByThePhysicalKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(quint32, scanCode);
    QFETCH(QString, text);
    QFETCH(int, heading);
    QFETCH(QString, listType);
#ifndef Q_OS_LINUX
    // Leaves out this row alone; the row without a scan code still runs on the other platforms.
    if (scanCode != 0)
        QSKIP("scan codes are read on Linux only");
#endif
    openWindow();
    QVERIFY(!openNewNote().isEmpty());
    // The key is typed while the note list has the focus: the window's entry acts.
    m_window->findChild<NoteListWidget*>()->setFocus();
    physicalKey(key, Qt::KeyboardModifiers(modifiers), scanCode, text);
    // The command has to reach the caret's paragraph in the editor although the list holds the
    // focus. "french ctrl+3" must give heading 3 and an empty list type.
    QCOMPARE(caretBlock().property(kHeaderLevelProperty).toInt(), heading);
    QCOMPARE(caretBlock().property(kListTypeProperty).toString(), listType);
}

// The editor and the window both know these keys. A toggling command run by both would cancel
// itself, so a format that is still set afterwards shows that one of them acted and the other kept
// quiet.
void TestMainWindowMenus::formatKeyInTheEditorActsOnce()
{
    openWindow();
    QVERIFY(!openNewNote().isEmpty());
    m_editor->setFocus();
    physicalKey(Qt::Key_Asterisk, Qt::ControlModifier | Qt::ShiftModifier, 17, QStringLiteral("*"));
    QCOMPARE(caretBlock().property(kListTypeProperty).toString(), QStringLiteral("bullet"));
    physicalKey(Qt::Key_QuoteLeft, Qt::ControlModifier, 49, QStringLiteral("`"));
    // Nothing is selected, so the code format shows up in the format for the next typed
    // characters, not in existing text.
    QVERIFY(m_editor->currentCharFormat().fontFixedPitch());
    // A key the window binds by name reaches the same command once, too.
    QTest::keyClick(m_editor, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(caretBlock().property(kBlockquoteProperty).toBool());
}

void TestMainWindowMenus::sampleNotesOnlyWithTheDeveloperSwitch_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("shown");
    QTest::newRow("1") << QByteArray("1") << true;
    // A null array, which the test tells apart from a set value: the variable is then left unset.
    QTest::newRow("unset") << QByteArray() << false;
    // This row and the next show that the value is matched as the exact text "1": neither a word
    // for yes nor another spelling of the number turns the entry on.
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("01") << QByteArray("01") << false;
}

void TestMainWindowMenus::sampleNotesOnlyWithTheDeveloperSwitch()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, shown);
    if (!value.isNull())
        qputenv("NOTES_DEV", value);
    openWindow();
    QStringList expected = {QStringLiteral("About Ombrel Notes"), QStringLiteral("What's &New..."),
                            QStringLiteral("Check for &Updates..."), QStringLiteral("Send &Feedback...")};
    // Comes between the fixed entries and "About Qt", with a separator of its own: eight lines
    // with the switch on, six without.
    if (shown)
        expected << kSeparator << QStringLiteral("Load &Sample Notes");
    expected << kSeparator << QStringLiteral("About Qt");
    QCOMPARE(entriesOf(menuTitled(m_window, QStringLiteral("&Help"))), expected);
    if (!shown)
        return;

    const int before = m_hub->notes()->getAll().size();
    // Has to be set up before the entry is triggered, because trigger() does not return until the
    // box has been answered.
    answerNextModalOf<QMessageBox>([](QMessageBox* box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Load Sample Notes"));
        // No is the default, so a hasty Enter adds nothing to the user's notes.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    entry(m_window, QStringLiteral("&Help"), QStringLiteral("Load &Sample Notes"))->trigger();
    // Compared with the count taken before, so notes that the hub already holds make no
    // difference.
    QCOMPARE(m_hub->notes()->getAll().size(), before + 7);
    QCOMPARE(m_window->findChild<StatusBar*>()->currentMessage(), QStringLiteral("Loaded 7 sample notes."));
}

void TestMainWindowMenus::aboutBoxes()
{
    openWindow();
    QString title;
    QString text;
    // Title and text are copied out while the box is open, and compared after trigger() has
    // returned and the box is no longer in use.
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    entry(m_window, QStringLiteral("&Help"), QStringLiteral("About Ombrel Notes"))->trigger();
    QCOMPARE(title, QStringLiteral("About Ombrel Notes"));
    // The beginning alone is fixed, with the version from initTestCase(); the rest of the text may
    // change freely. On failure the whole text is printed.
    QVERIFY2(
        text.startsWith(QStringLiteral("Ombrel Notes 1.1.1\n\nSearch-first, zero-friction note-taking.\n\n")),
        qPrintable(text));

    // Stays false both when no box appears and when the box does not mention Qt.
    bool answered = false;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        answered = box->text().contains(QLatin1String("Qt"));
        box->accept();
    });
    entry(m_window, QStringLiteral("&Help"), QStringLiteral("About Qt"))->trigger();
    QVERIFY(answered);
}

void TestMainWindowMenus::whatsNewAndFeedbackOpenTheirWindows()
{
    openWindow();
    entry(m_window, QStringLiteral("&Help"), QStringLiteral("What's &New..."))->trigger();
    // The window is not modal, so trigger() returns at once and the dialog can be looked up among
    // the visible windows.
    auto* whatsNew = shownTopLevel<OmbrUpdate::WhatsNewDialog>();
    QVERIFY(whatsNew);
    QCOMPARE(whatsNew->parentWidget(), m_window);
    QVERIFY(!whatsNew->isModal());

    entry(m_window, QStringLiteral("&Help"), QStringLiteral("Send &Feedback..."))->trigger();
    auto* feedback = shownTopLevel<OmbrFeedback::FeedbackDialog>();
    QVERIFY(feedback);
    QCOMPARE(feedback->parentWidget(), m_window);
    // Nothing is submitted; the address alone is examined. It must lead to this machine, which
    // shows that the redirection of services covers feedback as well.
    QCOMPARE(OmbrFeedback::FeedbackDialog::submitUrl(AppState::feedbackConfigFromEnvironment()).host(),
             QStringLiteral("127.0.0.1"));
}

void TestMainWindowMenus::preferencesOpenAFurtherWindowEachTime()
{
    openWindow();
    QAction* filePreferences = entry(m_window, QStringLiteral("&File"), QStringLiteral("Preferences…"));
    QAction* editPreferences = entry(m_window, QStringLiteral("&Edit"), QStringLiteral("Preferences…"));
    QVERIFY(filePreferences->isEnabled());
    QVERIFY(editPreferences->isEnabled());
    // On macOS this role moves the entry into the application menu, where users expect it.
    QCOMPARE(editPreferences->menuRole(), QAction::PreferencesRole);
    // Four openings by three routes: File twice, Edit once and the key once. None may bring an
    // earlier window to the front in place of opening a new one, hence the four dialogs below.
    filePreferences->trigger();
    filePreferences->trigger();
    editPreferences->trigger();
    QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
    const QList<SettingsDialog*> dialogs = m_window->findChildren<SettingsDialog*>();
    QCOMPARE(dialogs.size(), 4);
    for (SettingsDialog* dialog : dialogs) {
        QCOMPARE(dialog->parentWidget(), m_window);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    }

    // Dark chosen in one: the window applies the stored theme, and every open
    // preferences window redraws its category column for the new palette.
    QSignalSpy changed(m_hub->preferences(), &PreferencesRepository::changed);
    auto* theme = dialogs.first()->findChild<QComboBox*>(QStringLiteral("themeCombo"));
    // Chosen by the stored value and not by the label, so the wording of the list can change.
    theme->setCurrentIndex(theme->findData(QStringLiteral("dark")));
    QVERIFY(Style::Color::isDark());
    // One change, although four dialogs are open: the others follow the new theme without storing
    // it again.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_hub->preferences()->get(QStringLiteral("theme_mode"), QString()), QStringLiteral("dark"));
    for (SettingsDialog* dialog : dialogs)
        QVERIFY(dialog->findChild<QListWidget*>(QStringLiteral("categoryList"))
                    ->styleSheet()
                    .contains(QLatin1String("background: #1B1E22;")));

    // The pointer turns null when the dialog is really deleted. That happens through the event
    // loop after close(), so the check below waits for it.
    QPointer<SettingsDialog> closed = dialogs.first();
    closed->close();
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(m_window->findChildren<SettingsDialog*>().size(), 3);
}

void TestMainWindowMenus::importOpensANewWizardEachTime()
{
    openWindow();
    QAction* import = entry(m_window, QStringLiteral("&File"), QStringLiteral("Import..."));
    QVERIFY(import->isEnabled());
    import->trigger();
    import->trigger();
    // Guarded pointers, because one wizard is deleted further down and the test then asks which of
    // the two is left.
    QList<QPointer<ImportDialog>> wizards;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* wizard = qobject_cast<ImportDialog*>(widget); wizard && wizard->isVisible())
            wizards.append(wizard);
    QCOMPARE(wizards.size(), 2);
    for (const QPointer<ImportDialog>& wizard : wizards) {
        QCOMPARE(wizard->parentWidget(), m_window);
        QVERIFY(!wizard->isModal());
        // Both stand on their first page: the second starts afresh and does not share the progress
        // of the first.
        QCOMPARE(wizard->currentId(), 0);
    }
    // Closing one deletes it and leaves the other.
    wizards.first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(wizards.first().isNull());
    QVERIFY(wizards.last() && wizards.last()->isVisible());
}

void TestMainWindowMenus::updateCheckReportsThroughTheStatusBar()
{
    TestHttpServer feed;
    QVERIFY(feed.listen());
    QList<HttpRequest> requests;
    HttpResponse latest;
    latest.body = R"({"version": "9.0.0", "url": "https://example.invalid/notes", "notes": "New things"})";
    // The server is handed the addresses of both objects, so changing latest.body later changes
    // the next reply without registering it again.
    feed.recordInto(&requests, &latest);
    // The base address ends in a slash and the check adds "latest.json" to it, which gives the
    // path compared below.
    qputenv("UPDATE_FEED_URL", "http://127.0.0.1:" + QByteArray::number(feed.port()) + "/notes/stable/");
    openWindow();
    auto* status = m_window->findChild<StatusBar*>();

    entry(m_window, QStringLiteral("&Help"), QStringLiteral("Check for &Updates..."))->trigger();
    // The check runs in the background: trigger() has returned, the reply is still to come, and
    // the progress bar already shows.
    QVERIFY(status->findChild<QProgressBar*>()->isVisible());
    // 9.0.0 is newer than the running 1.1.1, so the reply opens the update window.
    QTRY_VERIFY(shownTopLevel<OmbrUpdate::UpdateDialog>());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().rawPath, QByteArray("/notes/stable/latest.json"));
    QVERIFY(!status->findChild<QProgressBar*>()->isVisible());

    // The same version as the running one: a brief word in the status bar, no window.
    shownTopLevel<OmbrUpdate::UpdateDialog>()->close();
    // Gets rid of the first dialog completely, so that one found after the second check could only
    // be a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    latest.body = R"({"version": "1.1.1"})";
    entry(m_window, QStringLiteral("&Help"), QStringLiteral("Check for &Updates..."))->trigger();
    QTRY_COMPARE(status->currentMessage(), QStringLiteral("Ombrel Notes is up to date."));
    QVERIFY(!shownTopLevel<OmbrUpdate::UpdateDialog>());
    // The feed server ends with this function, but environment variables last as long as the
    // process, so the services are led back to the silent socket.
    pointServicesAt(m_deadEnd.serverPort());
}

void TestMainWindowMenus::syncEntriesDoNothingSignedOut()
{
    openWindow();
    // No question is asked while nobody is signed in.
    QPointer<QTimer> answerer = answerNextModal([](QWidget* box) { box->close(); }, 200);
    entry(m_window, QStringLiteral("&View"), QStringLiteral("Force Full Resync…"))->trigger();
    entry(m_window, QStringLiteral("&View"), QStringLiteral("Sync Now"))->trigger();
    // The answering timer still being there is the sign that it had no box to close.
    QVERIFY(answerer);
    // Removed by hand, or it could go on to close a dialog that has nothing to do with this test.
    delete answerer;
}

// The class declares Q_OBJECT in a source file, so the generated meta-object code has to be
// included after it.
QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
