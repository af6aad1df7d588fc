/*
 * Checks how the main window divides its three panes, keeps that layout in QSettings across a
 * restart, and behaves when closed with or without a system tray. The tray is played by a probe
 * function that a test installs, and the trayThere flag lets it vanish half-way. A restart is
 * played by openWindow(), which deletes the current window and builds another on the same hub. Two
 * tests run the real event loop and read its exit code to see whether a close ended the program.
 * The probe and the quit-on-last-window setting belong to the whole process, so cleanup() puts
 * both back.
 */
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The probe is a plain function pointer, so its answer is either fixed, as here, or read from a
// global, as in trayAsSet().
bool trayPresent()
{
    return true;
}

// A tray that is there until a test takes it away.
bool trayThere = true;
bool trayAsSet()
{
    return trayThere;
}

// Runs the event loop until something ends it; 7 when it had to be ended from here.
int runLoopUntilItEnds()
{
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    // Twenty seconds is the ceiling for a window that fails to end the program. The timer is
    // local, so after a normal end it is gone and cannot stop a later loop.
    stuck.start(20000);
    return QCoreApplication::exec();
}

// The rule's widths for the two side panes; the editor pane takes what the splitter
// has left after them and its handles.
void compareSizes(const QList<int>& actual, const QList<int>& expected)
{
    QCOMPARE(actual.size(), 3);
    QCOMPARE(actual.mid(0, 2), expected.mid(0, 2));
    // The two side panes must match exactly, while the editor may be off by up to 2 pixels for the
    // splitter handles: with 820 expected, 818 to 822 pass.
    QVERIFY2(qAbs(actual.at(2) - expected.at(2)) <= 2,
             qPrintable(QStringLiteral("%1 for %2").arg(actual.at(2)).arg(expected.at(2))));
}

// Searches all descendants of the window, menus included, and takes the first match; null when
// there is none.
QAction* actionNamed(QWidget* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestMainWindowModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartLayout();
    void focusModeAndSidebarKeepTheWidths();
    void layoutSurvivesARestart();
    void storedSplitterSizes_data();
    void storedSplitterSizes();
    void closeToTrayOnlyHides();
    void closingTheLastNoteWindowKeepsTheTrayRunning();
    void quitRecordsOnlyWindowsThatSurviveTheirClose();
    void trayThatWentAwayTakesNoWindowWithIt();
    void lastNoteWindowEndsTheProgramOnceTheTrayIsGone();

private:
    MainWindow* openWindow();
    QString insertNote(const QString& text);
    // Opens note `id` in a window of its own, through the hub; that window.
    NoteWindow* openNoteWindow(const QString& id);

    std::unique_ptr<TestDataDir> m_data;
    AppState* m_hub = nullptr;
    MainWindow* m_window = nullptr;
};

void TestMainWindowModes::initTestCase()
{
    // No test here waits for an answer from a service, so a port is named without starting a
    // server on it.
    pointServicesAt(9);
}

void TestMainWindowModes::init()
{
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    m_hub = new AppState;
    NoteWindow::installFactory(m_hub);
    QVERIFY(m_hub->initialize());
    // Starts each test without an installed probe; a tray test sets its own before it opens the
    // window.
    MainWindow::setSystemTrayProbe(nullptr);
}

void TestMainWindowModes::cleanup()
{
    delete m_window;
    m_window = nullptr;
    // Note windows work on the hub's notes, so they are closed and their deferred deletes
    // delivered before the hub goes.
    m_hub->closeAllNoteWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_hub;
    m_hub = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow::setSystemTrayProbe(nullptr);
    // Tray tests leave this switched off for the whole application. Left that way, closing the
    // last window would no longer end the program in a later test.
    QApplication::setQuitOnLastWindowClosed(true);
    m_data.reset();
}

MainWindow* TestMainWindowModes::openWindow()
{
    // The old window is gone before the new one reads the settings. A pointer from an earlier call
    // is dead after this.
    delete m_window;
    m_window = new MainWindow(m_hub, nullptr);
    m_window->show();
    return m_window;
}

QString TestMainWindowModes::insertNote(const QString& text)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The text goes into the JSON unescaped, so it must not contain quotes or backslashes. "kept"
    // becomes [{"insert":"kept\n"}].
    note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text);
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    // An empty id reports that the note could not be stored.
    return m_hub->notes()->insert(note) ? note.id : QString();
}

NoteWindow* TestMainWindowModes::openNoteWindow(const QString& id)
{
    m_hub->openNoteInWindow(id);
    // The window is recognised by the note it shows; null means that none was opened for this id.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<NoteWindow*>(widget); candidate && candidate->noteIdShown() == id)
            return candidate;
    return nullptr;
}

void TestMainWindowModes::firstStartLayout()
{
    MainWindow* window = openWindow();
    // The usual 1280 x 1024 where it fits; on a smaller screen (the test screen is one)
    // the window lies wholly inside the free area, frame and all.
    const QRect available = window->screen()->availableGeometry();
    if (available.width() >= 1280 && available.height() >= 1024) {
        QCOMPARE(window->size(), QSize(1280, 1024));
        window->updateSidebarVisibility();
        // The two side panes have fixed first widths and the editor gets the rest: 1280 - 200 -
        // 260 = 820.
        compareSizes(window->splitterSizes(), {200, 260, 820});
    } else {
        QVERIFY(window->width() <= available.width() && window->height() <= available.height());
        // The frame counts as well: a window whose contents fit could still push its title bar off
        // the screen.
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        // Fitting is not enough, since a tiny window would fit too. At least 80 percent of the
        // width must be used, 640 on a screen 800 wide.
        QVERIFY(window->width() >= available.width() * 8 / 10);
    }
}

void TestMainWindowModes::focusModeAndSidebarKeepTheWidths()
{
    MainWindow* window = openWindow();
    QAction* focus = actionNamed(window, QStringLiteral("Focus Mode"));
    QAction* sidebar = actionNamed(window, QStringLiteral("Show Notebook Sidebar"));
    QVERIFY(focus && sidebar && focus->isCheckable() && sidebar->isChecked());
    QCOMPARE(focus->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backslash));

    window->setNotebookSidebarVisible(true);
    window->saveLayout(); // takes the widths while both panes are open
    const QList<int> normal = window->splitterSizes();

    focus->trigger();
    QVERIFY(focus->isChecked());
    // Both side panes collapse and the editor takes the full width.
    compareSizes(window->splitterSizes(), {0, 0, window->width()});
    window->saveLayout(); // sizes seen in focus mode are not remembered
    focus->trigger();
    QCOMPARE(window->splitterSizes(), normal);

    sidebar->trigger();
    QVERIFY(!sidebar->isChecked());
    // Hiding the sidebar gives its width to the editor; the note list keeps its own.
    const QList<int> hidden = window->splitterSizes();
    QCOMPARE(hidden.at(0), 0);
    QCOMPARE(hidden.at(1), normal.at(1));
    // Saving while the sidebar is hidden must not store its width as 0, or showing it again below
    // could not bring back the earlier sizes.
    window->saveLayout();
    sidebar->trigger();
    QCOMPARE(window->splitterSizes(), normal);

    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("mainWindow/focusMode")).toBool(), false);
    // A missing key would read as false, so this also shows that the state was written at all.
    QCOMPARE(settings.value(QStringLiteral("mainWindow/notebookSidebarVisible")).toBool(), true);
}

void TestMainWindowModes::layoutSurvivesARestart()
{
    MainWindow* window = openWindow();
    window->resize(1000, 700);
    window->move(40, 30);
    QSplitter* splitter = window->findChild<QSplitter*>();
    splitter->setSizes({150, 300, 550});
    // Read back from the splitter because it fits the requested 150, 300 and 550 to the space left
    // beside its handles.
    const QList<int> sizes = splitter->sizes();
    window->saveLayout();
    // Focus mode and the hidden sidebar both set panes to zero before the close. Neither may
    // replace the widths saved just above.
    window->setFocusMode(true);
    window->setFocusMode(false);
    window->setNotebookSidebarVisible(false);
    QVERIFY(window->close());

    QSettings settings;
    QVERIFY(!settings.value(QStringLiteral("mainWindow/geometry")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("mainWindow/windowState")).toByteArray().isEmpty());

    // Plays the restart: the closed window is deleted and a new one has only the stored settings
    // to go by.
    window = openWindow();
    QCOMPARE(window->size(), QSize(1000, 700));
    const QAction* sidebar = actionNamed(window, QStringLiteral("Show Notebook Sidebar"));
    QVERIFY(!sidebar->isChecked());
    QCOMPARE(window->splitterSizes().at(0), 0);
    // The sidebar was hidden at the close, yet its earlier width must have been kept for this
    // moment.
    window->setNotebookSidebarVisible(true);
    QCOMPARE(window->splitterSizes().mid(0, 2), sizes.mid(0, 2));
}

void TestMainWindowModes::storedSplitterSizes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("expected");
    const QList<int> fallback{200, 260, 820};
    // Zero is a valid width. The third number is not taken as it stands: the editor gets what a
    // 1280 wide window has left, 1280 - 0 - 300 = 980, and not 900.
    QTest::newRow("three integers") << "0,300,900" << QList<int>{0, 300, 980};
    // From here on one bad part discards the whole value, so the sound 200 in front is not used on
    // its own merit but comes from the defaults.
    QTest::newRow("not a number") << "200,abc,800" << fallback;
    QTest::newRow("two parts") << "200,260" << fallback;
    QTest::newRow("negative") << "200,-5,800" << fallback;
    QTest::newRow("empty part") << "200,,800" << fallback;
}

void TestMainWindowModes::storedSplitterSizes()
{
    QFETCH(QString, stored);
    QFETCH(QList<int>, expected);
    {
        // The inner scope ends the settings object, and so writes the value out, before the window
        // is created and reads it.
        QSettings settings;
        settings.setValue(QStringLiteral("mainWindow/normalSplitterSizes"), stored);
    }
    MainWindow* window = openWindow();
    // The widths are those of a window of the usual first size, whatever the test screen.
    window->resize(1280, 1024);
    // Has the pane widths worked out again for the new size before they are compared.
    window->updateSidebarVisibility();
    compareSizes(window->splitterSizes(), expected);
}

void TestMainWindowModes::closeToTrayOnlyHides()
{
    MainWindow::setSystemTrayProbe(&trayPresent);
    MainWindow* window = openWindow();
    // Set while the window is already open: the icon must appear without a restart.
    m_hub->preferences()->setBool(QStringLiteral("close_to_tray"), true);
    QVERIFY(window->tray() && window->tray()->isVisible());
    window->close();
    QVERIFY(!window->isVisible());
    // Hiding in the tray still saves the layout, because the program may later end without another
    // close of this window.
    QVERIFY(!QSettings().value(QStringLiteral("mainWindow/geometry")).toByteArray().isEmpty());

    // start_minimized alone shows the icon, but a close then closes.
    m_hub->preferences()->setBool(QStringLiteral("close_to_tray"), false);
    m_hub->preferences()->setBool(QStringLiteral("start_minimized"), true);
    QVERIFY(window->tray());
    // Shown again first, as the close above had left it hidden.
    window->show();
    QVERIFY(window->close());

    // Without a system tray nothing changes and a close closes.
    MainWindow::setSystemTrayProbe(nullptr);
    // The changed preference makes the window look at the tray again, now without the probe, and
    // the icon has to go.
    m_hub->preferences()->setBool(QStringLiteral("start_minimized"), false);
    QVERIFY(!window->tray());
    // With no icon left to bring a window back, closing the last one must end the program again.
    QVERIFY(QApplication::quitOnLastWindowClosed());
}

void TestMainWindowModes::closingTheLastNoteWindowKeepsTheTrayRunning()
{
    MainWindow::setSystemTrayProbe(&trayPresent);
    m_hub->preferences()->setBool(QStringLiteral("close_to_tray"), true);
    MainWindow* window = openWindow();
    window->close();
    QVERIFY(!window->isVisible());

    const QString id = insertNote(QStringLiteral("kept"));
    NoteWindow* noteWindow = openNoteWindow(id);
    QVERIFY(noteWindow && noteWindow->isVisible());
    // Watched only from here, with the main window already hidden, so the note window is the last
    // one on screen.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QVERIFY(noteWindow->close());
    // Gives anything posted by the close a chance to run before the signals are counted.
    QCoreApplication::processEvents();
    QCOMPARE(lastClosed.count(), 0);
    // This setting keeps the program alive while its one remaining window is hidden in the tray.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

// With "close to tray" on, the tray goes away: the window hidden in it comes back by
// itself, and closing it then ends the program instead of hiding it into nothing.
void TestMainWindowModes::trayThatWentAwayTakesNoWindowWithIt()
{
    trayThere = true;
    MainWindow::setSystemTrayProbe(&trayAsSet);
    m_hub->preferences()->setBool(QStringLiteral("close_to_tray"), true);
    MainWindow* window = openWindow();
    QVERIFY(window->tray());
    window->close();
    QVERIFY(!window->isVisible());

    QTimer* check = nullptr;
    // The check timer is recognised by its interval among the window's direct children.
    for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == MainWindow::kTrayCheckIntervalMs)
            check = timer;
    QVERIFY(check && check->isActive());
    trayThere = false;
    // Makes the check due at once so the test need not wait out the normal interval. It also
    // replaces the interval, so the timer could not be found this way a second time.
    check->start(0);
    QTRY_VERIFY(window->isVisible());

    // The close has to happen inside the running loop, since a quit requested before exec() has no
    // effect. Exit code 0 then means the program ended by itself.
    QTimer::singleShot(0, window, &QWidget::close);
    QCOMPARE(runLoopUntilItEnds(), 0);
    QVERIFY(!window->isVisible());
}

// The main window is in the tray and a note window is the last window on screen when
// the tray goes away: closing the note window stores its text and ends the program.
void TestMainWindowModes::lastNoteWindowEndsTheProgramOnceTheTrayIsGone()
{
    trayThere = true;
    MainWindow::setSystemTrayProbe(&trayAsSet);
    m_hub->preferences()->setBool(QStringLiteral("close_to_tray"), true);
    MainWindow* window = openWindow();
    window->close();
    QVERIFY(!window->isVisible());
    const QString id = insertNote(QStringLiteral("kept"));
    NoteWindow* noteWindow = openNoteWindow(id);
    QVERIFY(noteWindow);
    // A minute is longer than the 20 seconds the loop may run, so the typed text can reach the
    // database only through the close.
    noteWindow->noteEditor()->setSaveDelay(60000);
    QTest::keyClicks(noteWindow->noteEditor(), QStringLiteral("more "));

    trayThere = false;
    QTimer::singleShot(0, noteWindow, &QWidget::close);
    QCOMPARE(runLoopUntilItEnds(), 0);
    QVERIFY(!window->isVisible());
    // The caret starts in front of the text, so typing "more " before "kept" gives "more kept".
    QVERIFY(m_hub->notes()->getById(id)->body.contains(QStringLiteral("more kept")));
}

void TestMainWindowModes::quitRecordsOnlyWindowsThatSurviveTheirClose()
{
    const QString kept = insertNote(QStringLiteral("kept"));
    Note empty;
    empty.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A lone line break is the body of a note without text.
    empty.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    empty.createdAt = empty.updatedAt = empty.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_hub->notes()->insert(empty));
    MainWindow* window = openWindow();
    m_hub->openNoteInWindow(kept);
    m_hub->openNoteInWindow(empty.id);
    QCOMPARE(m_hub->openNoteWindowIds().size(), 2);

    // Closing comes before recording: each note window is closed first, and only notes that
    // outlast this are written to the list of windows to restore.
    window->onQuit();

    // The empty note was disposed of by its window's close: it must not come back.
    QVERIFY(!m_hub->notes()->getById(empty.id) || m_hub->notes()->getById(empty.id)->isDeleted());
    // The fallback "?" tells a list that was never written from one stored empty. The stored value
    // must be exactly the one surviving id.
    QCOMPARE(m_hub->preferences()->get(QStringLiteral("restore_note_windows"), QStringLiteral("?")), kept);
    // The fallback is true, so false proves that a value was stored.
    QCOMPARE(m_hub->preferences()->getBool(QStringLiteral("restore_todos_window"), true), false);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(TestMainWindowModes)
#include "tst_mainwindowmodes.moc"
