/*
 * Drives the real application object through its start, event loop and shut-down, and checks what
 * the user would find afterwards: windows, message boxes, stored notes and preferences, file
 * permissions and the data folder's lock. A single Application serves all tests, so init gives
 * each test run fresh data and runtime folders and cleanup shuts the program down before they are
 * removed. Many tests follow one pattern: firstStart creates the database, the test stores notes
 * or preferences, and restart shows what the next launch makes of them. Others play a second
 * instance, a crashed one or a termination signal.
 */
#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/WhatsNewDialog.h"
#include "app/Application.h"
#include "app/SingleInstance.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "core/PreferencesRepository.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "screens/WelcomeScreen.h"
#include "server/CountingProxy.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "shell/StatusBar.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QFontInfo>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>

#include <memory>

namespace {

// Qt's list of top-level widgets includes hidden ones, such as a closed window that still awaits
// its deletion, so visibility decides what counts as open.
QList<NoteWindow*> noteWindows()
{
    QList<NoteWindow*> list;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<NoteWindow*>(widget);
        if (window && window->isVisible())
            list.append(window);
    }
    return list;
}

// Goes through all widgets instead of the top-level ones, so the dialog is counted wherever it
// sits in the widget tree.
int visibleWhatsNew()
{
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qobject_cast<OmbrUpdate::WhatsNewDialog*>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

// This and answersNoTray replace the question whether the desktop has a tray, so the tests give
// the same result on a machine with one and without one.
bool answersTrayPresent()
{
    return true;
}

bool answersNoTray()
{
    return false;
}

// Stores a note directly through the repository, with no editor involved. It returns the id, or a
// null string when the insert failed. The id is written without braces because note ids consist of
// hex digits and dashes and the tests pass it on as a command-line argument and in messages.
QString insertNote(AppState* hub, const QString& text)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note.body = textBody(text);
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return hub->notes()->insert(note) ? note.id : QString();
}

// An instance that starts listening a moment late, on a thread of its own, as a first
// instance launched at the same moment as the one under test would.
class LateInstance : public QThread
{
public:
    // Written on the thread's own side and read by the test only after wait() has returned, which
    // is why it needs no lock.
    QString received;

protected:
    void run() override
    {
        // Long enough for the launch under test to find the lock taken while nobody listens yet;
        // without the pause the ordinary hand-over could succeed at the first attempt.
        QThread::msleep(300);
        // Created inside run(), so that the object belongs to this thread and its events are
        // handled by the loop below.
        SingleInstance instance(QString::fromLatin1(Application::kServerName));
        instance.listen();
        QEventLoop loop;
        // With the loop as context object the handler runs on this thread, and the connection ends
        // with the loop whose reference it holds.
        QObject::connect(&instance, &SingleInstance::messageReceived, &loop, [this, &loop](const QString& m) {
            received = m;
            loop.quit();
        });
        // If no message comes, the loop ends after five seconds and received stays empty, so the
        // test fails on its comparison instead of hanging.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and its
// partner then runs once per row, with init and cleanup around every row, so rows do not share a
// data folder either.
class TestApplication : public QObject
{
    Q_OBJECT

public:
    explicit TestApplication(Application* app) : m_app(app) {}

private slots:
    void init();
    void cleanup();

    void embeddedFacesAreRegistered_data();
    void embeddedFacesAreRegistered();
    void launchMessage_data();
    void launchMessage();
    void wellFormedNoteIds_data();
    void wellFormedNoteIds();
    void whatsNewRule_data();
    void whatsNewRule();
    void restorePreferences();
    void startMinimizedNeedsATray_data();
    void startMinimizedNeedsATray();
    void quitEndsTheProgramWhateverIsOpen_data();
    void quitEndsTheProgramWhateverIsOpen();
    void commandLineOpensNoteWindows_data();
    void commandLineOpensNoteWindows();
    void instanceMessages_data();
    void instanceMessages();
    void secondLaunchHandsOver();
    void pendingEditsSurviveTheEndOfTheLoop();
    void terminationSignalQuitsLikeQuit_data();
    void terminationSignalQuitsLikeQuit();
    void databaseErrorBox();
    void dataFolderInUseEndsTheLaunch();
    void lockHolderListeningLateGetsTheHandOver();
    void lockOfAnEndedInstanceIsTakenOver();
    void leftOverLockIsTakenOver_data();
    void leftOverLockIsTakenOver();
    void lockNamingNoOwnerHeldByARunningInstanceStays();
    void startClosesTheDataFolder();
    void noServiceNamedMeansNoConnection();

private:
    // A first start, so that the database exists and preferences can be set up.
    AppState* firstStart();
    // The list is a whole command line, program name included, since startUp skips its first
    // element when it looks for options. The default is a launch without options.
    void restart(const QStringList& arguments = {QStringLiteral("ombrel-notes")});
    // Starts as a plain launch does, and the start shows no refusal: the program runs.
    void startsWithoutRefusal();

    // Owned by main, which keeps it alive beyond the last test. Connections made to it inside a
    // test therefore have to be ended by that test.
    Application* const m_app;
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestApplication::startsWithoutRefusal()
{
    bool refused = false;
    // Has to be armed before startUp, because a modal box would block the call until somebody
    // answers it. Clicking it away turns a refusal into a failed check instead of a hang.
    const QPointer<QTimer> answerer = answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        refused = true;
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes")}), -1);
    // When no box appeared, the timer is still waiting. Left alone it could answer a box of a
    // later step and write to refused after this function has returned. If it has already deleted
    // itself, the guarded pointer is null and the delete does nothing.
    delete answerer.data();
    QVERIFY(!refused);
    QVERIFY(m_app->hub());
}

void TestApplication::init()
{
    m_data = std::make_unique<TestDataDir>();
    m_runtime = std::make_unique<QTemporaryDir>();
    // The XDG convention wants the runtime folder to be accessible to its owner alone.
    QVERIFY(QFile::setPermissions(m_runtime->path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestApplication::cleanup()
{
    // The order counts here: the program lets go of its database and lock first, then the widgets
    // are destroyed, and only then do the folders disappear from disk.
    m_app->shutDown();
    // The probe and the quit setting are static, so a test that changed them would otherwise
    // influence the ones after it.
    MainWindow::setSystemTrayProbe(nullptr);
    QApplication::setQuitOnLastWindowClosed(true);
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->deleteLater();
    // deleteLater only posts an event, and no event loop runs between tests. Sending these events
    // by hand destroys the widgets now, before the next test counts windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_runtime.reset();
    m_data.reset();
}

// startUp answers -1 when the program is to go on running; other values are exit codes, 0 after a
// hand-over and 1 after an error. Callers check the returned pointer, so a start that failed ends
// their test at once.
AppState* TestApplication::firstStart()
{
    if (m_app->startUp({QStringLiteral("ombrel-notes")}) != -1)
        return nullptr;
    return m_app->hub();
}

// Pointers obtained from the application before this call belong to the previous session, so the
// tests ask m_app for the hub and the preferences again afterwards. A failed comparison in here
// marks the test as failed but returns only from this helper.
void TestApplication::restart(const QStringList& arguments)
{
    m_app->shutDown();
    // Removes windows the old session left for deferred deletion, so that noteWindows and
    // visibleWhatsNew see the new session alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_app->startUp(arguments), -1);
}

void TestApplication::launchMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{"app"} << "focus";
    QTest::newRow("new note") << QStringList{"app", "--new-note"} << "new-note";
    QTest::newRow("note id") << QStringList{"app", "--note", "abc"} << "note:abc";
    QTest::newRow("new note wins") << QStringList{"app", "--note", "abc", "--new-note"} << "new-note";
    // With nothing after it, --note names no note and the launch counts as a plain one.
    QTest::newRow("note as last argument") << QStringList{"app", "--note"} << "focus";
    // The builder passes the id on without judging it. The receiving side does that: the "empty
    // id" row of instanceMessages_data expects "note:" to bring up the main window.
    QTest::newRow("empty id") << QStringList{"app", "--note", ""} << "note:";
    QTest::newRow("first note counts") << QStringList{"app", "x", "--note", "b", "--note", "c"} << "note:b";
    // The first element is never read as an option, so "x" is not taken for a note id even though
    // it follows "--note".
    QTest::newRow("program name is no option") << QStringList{"--note", "x"} << "focus";
    QTest::newRow("options are case-sensitive") << QStringList{"app", "--New-Note"} << "focus";
}

void TestApplication::launchMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QCOMPARE(Application::buildLaunchMessage(arguments), message);
}

void TestApplication::wellFormedNoteIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("uuid") << "3f2b8c1e-0000-4000-8000-123456789abc" << true;
    QTest::newRow("hex digits and dash") << "0aF9-be" << true;
    QTest::newRow("underscore") << "a_b" << false;
    // The "e" alone would pass, but "n", "o" and "t" are not hex digits.
    QTest::newRow("letters beyond hex") << "note" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("path") << "../../etc/passwd" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("quote") << "a'b" << false;
    QTest::newRow("non-ascii") << QString::fromUtf8("ünï") << false;
    // This row and the next one fix the limit: 64 characters are accepted and 65 are not. Since
    // "a" is a hex digit, length alone decides.
    QTest::newRow("too long") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(64, QLatin1Char('a')) << true;
}

void TestApplication::wellFormedNoteIds()
{
    QFETCH(QString, id);
    QFETCH(bool, wellFormed);
    QCOMPARE(Application::isWellFormedNoteId(id), wellFormed);
}

void TestApplication::whatsNewRule_data()
{
    QTest::addColumn<QString>("stored"); // null: never stored
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("storedAfter");
    // "1.1.1" is the version the program under test goes by, so these rows have to change together
    // with it.
    QTest::newRow("first run") << QString() << true << "1.1.1";
    QTest::newRow("older version") << "1.0.9" << true << "1.1.1";
    QTest::newRow("same version") << "1.1.1" << false << "1.1.1";
    // After a downgrade the dialog stays away and the higher stored version is kept, whereas text
    // that is no version, in the next row, is treated like a first run and replaced.
    QTest::newRow("newer version") << "2.0.0" << false << "2.0.0";
    QTest::newRow("unreadable") << "garbage" << true << "1.1.1";
}

void TestApplication::whatsNewRule()
{
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    QFETCH(QString, storedAfter);

    AppState* hub = firstStart();
    QVERIFY(hub);
    QCOMPARE(visibleWhatsNew(), 1); // a new installation has never seen it
    // The first start has already recorded its version, so the case "never stored" has to be made
    // by removing the key. A null string marks that row; an empty one would be stored as a value.
    if (stored.isNull())
        hub->preferences()->remove(QStringLiteral("last_whats_new_version"));
    else
        hub->preferences()->set(QStringLiteral("last_whats_new_version"), stored);
    restart();

    QCOMPARE(visibleWhatsNew(), shown ? 1 : 0);
    QCOMPARE(m_app->hub()->preferences()->get(QStringLiteral("last_whats_new_version"), QString()),
             storedAfter);

    // Once per version: the next start shows nothing.
    restart();
    QCOMPARE(visibleWhatsNew(), 0);
}

void TestApplication::restorePreferences()
{
    AppState* hub = firstStart();
    QVERIFY(hub);
    const QString a = insertNote(hub, QStringLiteral("first"));
    const QString b = insertNote(hub, QStringLiteral("second"));
    // A note purged since the last session is left out.
    const QString purged = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The list reads "a,,purged,b": two notes that exist, an empty entry, and an id that was never
    // inserted. Two windows are expected from these four entries.
    hub->preferences()->set(QStringLiteral("restore_note_windows"),
                            a + QStringLiteral(",,") + purged + ',' + b);
    hub->preferences()->setBool(QStringLiteral("restore_todos_window"), true);
    restart();

    QCOMPARE(noteWindows().size(), 2);
    QVERIFY(m_app->hub()->isNoteOpenInWindow(a));
    QVERIFY(m_app->hub()->isNoteOpenInWindow(b));
    QVERIFY(!m_app->hub()->isNoteOpenInWindow(purged));
    QVERIFY(m_app->window()->todosWindow() && m_app->window()->todosWindow()->isVisible());
    PreferencesRepository* prefs = m_app->hub()->preferences();
    // Both entries are used up by the start that acts on them; otherwise windows the user has
    // closed since would come back at every launch.
    QVERIFY(!prefs->get(QStringLiteral("restore_note_windows")).has_value());
    QVERIFY(!prefs->get(QStringLiteral("restore_todos_window")).has_value());
    QVERIFY(m_app->window()->isVisible());

    // An empty list and a stored false stay in place.
    prefs->set(QStringLiteral("restore_note_windows"), QString());
    prefs->setBool(QStringLiteral("restore_todos_window"), false);
    restart();
    prefs = m_app->hub()->preferences();
    QCOMPARE(noteWindows().size(), 0);
    // Comparing optionals tells a stored empty text from a removed key, which a plain string
    // comparison with a default could not do.
    QCOMPARE(prefs->get(QStringLiteral("restore_note_windows")), std::optional<QString>(QString()));
    QCOMPARE(prefs->get(QStringLiteral("restore_todos_window")), std::optional<QString>(QStringLiteral("0")));
}

void TestApplication::startMinimizedNeedsATray_data()
{
    QTest::addColumn<bool>("trayPresent");
    QTest::newRow("tray") << true;
    QTest::newRow("no tray") << false;
}

// Minimized means into the tray; without a tray the main window shows, so the program
// never runs out of reach.
void TestApplication::startMinimizedNeedsATray()
{
    QFETCH(bool, trayPresent);
    // Set before the first start, because the main window made during that start may already ask
    // for the tray.
    MainWindow::setSystemTrayProbe(trayPresent ? &answersTrayPresent : &answersNoTray);
    AppState* hub = firstStart();
    QVERIFY(hub);
    const QString id = insertNote(hub, QStringLiteral("kept open"));
    hub->preferences()->setBool(QStringLiteral("start_minimized"), true);
    hub->preferences()->set(QStringLiteral("restore_note_windows"), id);
    restart();

    QVERIFY(m_app->window());
    // The two rows expect opposite results: hidden when a tray exists, visible when there is none.
    // The note window is restored in both, so a minimized start does not suppress it.
    QCOMPARE(m_app->window()->isVisible(), !trayPresent);
    QCOMPARE(m_app->window()->tray() != nullptr, trayPresent);
    QCOMPARE(noteWindows().size(), 1);
    QCOMPARE(noteWindows().first()->noteIdShown(), id);
}

void TestApplication::quitEndsTheProgramWhateverIsOpen_data()
{
    QTest::addColumn<bool>("fromTray");
    QTest::addColumn<bool>("closeToTray");
    QTest::newRow("tray's Quit, close to tray") << true << true;
    QTest::newRow("tray's Quit, start minimized") << true << false;
    QTest::newRow("File > Quit, close to tray") << false << true;
}

// Quit with the main window, a note window holding an edit not yet saved and the
// search window open ends the event loop, after every window's close handling has
// stored what it holds; the tray icon is there until the end.
void TestApplication::quitEndsTheProgramWhateverIsOpen()
{
    QFETCH(bool, fromTray);
    QFETCH(bool, closeToTray);
    MainWindow::setSystemTrayProbe(&answersTrayPresent);
    AppState* hub = firstStart();
    QVERIFY(hub);
    // The false value of closeToTray does not mean that no preference is set: that row turns on
    // start_minimized instead. In both cases the program has a reason to stay in the tray, which
    // Quit must override.
    hub->preferences()->setBool(
        closeToTray ? QStringLiteral("close_to_tray") : QStringLiteral("start_minimized"), true);
    MainWindow* window = m_app->window();
    window->show();
    QVERIFY(window->tray() && window->tray()->isVisible());
    auto* noteWindow = qobject_cast<NoteWindow*>(hub->openNewNoteWindow());
    QVERIFY(noteWindow);
    const QString id = noteWindow->noteIdShown();
    // With a delay of a minute the save timer cannot fire during the test, so the text found in
    // the database at the end must have been stored by the quit itself.
    noteWindow->noteEditor()->setSaveDelay(60000);
    QTest::keyClicks(noteWindow->noteEditor(), QStringLiteral("typed just before quitting"));
    QVERIFY(noteWindow->noteEditor()->isModified());
    window->showSearchWindow();
    // Kept in a variable because begin() and end() have to come from the same list; two calls of
    // topLevelWidgets would give two.
    const QWidgetList shown = QApplication::topLevelWidgets();
    QVERIFY(std::any_of(shown.begin(), shown.end(),
                        [](const QWidget* w) { return w->inherits("SearchScreen") && w->isVisible(); }));

    QAction* quit = nullptr;
    // The tray's menu lists its actions directly, while those of the menu bar sit in submenus and
    // are found by searching its children.
    const QList<QAction*> actions =
        fromTray ? window->tray()->contextMenu()->actions() : window->menuBar()->findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->text() == QLatin1String("Quit"))
            quit = action;
    QVERIFY(quit);
    bool trayShownAtTheEnd = false;
    // The application outlives this test, but the lambda below refers to local variables. As the
    // connection's context, this object cuts the connection when the test returns, so a later
    // aboutToQuit cannot reach them.
    const QObject untilTheEndOfThisTest;
    connect(m_app, &QCoreApplication::aboutToQuit, &untilTheEndOfThisTest,
            [&] { trayShownAtTheEnd = window->tray() && window->tray()->isVisible(); });
    // Triggered from inside the loop, since a quit requested before exec() starts would not end
    // it.
    QTimer::singleShot(0, quit, &QAction::trigger);
    // Only a quit that did not end the loop lets this fire: it ends it with another code.
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, m_app, [] { QCoreApplication::exit(7); });
    stuck.start(20000);
    QCOMPARE(m_app->exec(), 0);

    QVERIFY(trayShownAtTheEnd);
    QVERIFY(noteWindows().isEmpty());
    QVERIFY(!window->isVisible());
    // Looks at every top-level widget, so a window of a kind this test did not open is noticed
    // too. Popups such as menus are exempt.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible() || widget->windowType() == Qt::Popup,
                 widget->metaObject()->className());
    // The hub can still be used here, as leaving exec() does not shut the application down;
    // cleanup does that later.
    const std::optional<Note> note = hub->notes()->getById(id);
    QVERIFY(note);
    QCOMPARE(note->title(), QStringLiteral("typed just before quitting"));
    // Only File > Quit records the windows to reopen.
    QCOMPARE(hub->preferences()->get(QStringLiteral("restore_note_windows")).value_or(QStringLiteral("-")),
             fromTray ? QStringLiteral("-") : id);
}

void TestApplication::commandLineOpensNoteWindows_data()
{
    // "ID" and "UNKNOWN" are placeholders. The table is filled before any database exists, so the
    // test puts in the real id, or a fresh one that no note has, when it builds the command line.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected"); // "new", "given" or "none"
    QTest::newRow("new note") << QStringList{"--new-note"} << "new";
    QTest::newRow("new note and note id") << QStringList{"--note", "ID", "--new-note"} << "new";
    QTest::newRow("note id") << QStringList{"--note", "ID"} << "given";
    QTest::newRow("note without id") << QStringList{"--note"} << "none";
    QTest::newRow("empty note id") << QStringList{"--note", ""} << "none";
    QTest::newRow("malformed note id") << QStringList{"--note", "../secret"} << "none";
    QTest::newRow("unknown note id") << QStringList{"--note", "UNKNOWN"} << "none";
}

void TestApplication::commandLineOpensNoteWindows()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);

    AppState* hub = firstStart();
    QVERIFY(hub);
    const QString id = insertNote(hub, QStringLiteral("given"));
    // Counted after the insert, so that a later count of notesBefore + 1 means exactly one note
    // was created by the launch.
    const int notesBefore = hub->notes()->getAll().size();
    QStringList arguments{QStringLiteral("ombrel-notes")};
    for (const QString& option : options) {
        if (option == QLatin1String("UNKNOWN"))
            arguments.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        else
            arguments.append(option == QLatin1String("ID") ? id : option);
    }
    restart(arguments);

    const QList<NoteWindow*> windows = noteWindows();
    // An unusable id is no reason to refuse the launch: it falls back to showing the main window,
    // like a start without options.
    if (expected == "none") {
        QVERIFY(windows.isEmpty());
        QVERIFY(m_app->window()->isVisible());
        return;
    }
    QCOMPARE(windows.size(), 1);
    // A launch that asks for a note shows that note's window alone and leaves the main window
    // hidden.
    QVERIFY(!m_app->window()->isVisible());
    if (expected == "given") {
        QCOMPARE(windows.first()->noteIdShown(), id);
        QCOMPARE(m_app->hub()->notes()->getAll().size(), notesBefore);
    } else {
        QVERIFY(windows.first()->noteIdShown() != id);
        // The new note is in the database as soon as its window opens, before anything is typed.
        QCOMPARE(m_app->hub()->notes()->getAll().size(), notesBefore + 1);
    }
}

void TestApplication::instanceMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected"); // "new", "given", "nothing shown" or "focus"
    QTest::newRow("new note") << "new-note"
                              << "new";
    QTest::newRow("note id") << "note:ID"
                             << "given";
    QTest::newRow("focus") << "focus"
                           << "focus";
    QTest::newRow("empty") << ""
                           << "focus";
    // The placeholder is replaced by a valid id here too, so the capital "N" of the prefix is the
    // one thing that makes the message unknown.
    QTest::newRow("other case") << "Note:ID"
                                << "focus";
    QTest::newRow("empty id") << "note:"
                              << "focus";
    QTest::newRow("malformed id") << "note:../../x"
                                  << "focus";
    QTest::newRow("unknown id") << "note:UNKNOWN"
                                << "focus";
    QTest::newRow("unknown") << "hello"
                             << "focus";
}

void TestApplication::instanceMessages()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);

    AppState* hub = firstStart();
    QVERIFY(hub);
    const QString id = insertNote(hub, QStringLiteral("handed over"));
    const int notesBefore = hub->notes()->getAll().size();
    // Hidden first, so that finding it visible afterwards proves that the message brought it up,
    // and finding it hidden proves that a note window came alone.
    m_app->window()->hide();
    QString text = message;
    // The replacement is case-sensitive, so the "id" in ordinary text and the malformed path stay
    // as written. The generated ids contain lower-case hex digits and therefore no "ID" that the
    // next line could hit.
    text.replace(QLatin1String("UNKNOWN"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    text.replace(QLatin1String("ID"), id);
    m_app->handleInstanceMessage(text);

    const QList<NoteWindow*> windows = noteWindows();
    if (expected == "focus") {
        QVERIFY(windows.isEmpty());
        QVERIFY(m_app->window()->isVisible());
        return;
    }
    QCOMPARE(windows.size(), 1);
    QVERIFY(!m_app->window()->isVisible());
    // Checks both directions at once: the given note must be the one shown for "given", and must
    // not be for "new".
    QCOMPARE(windows.first()->noteIdShown() == id, expected == "given");
    if (expected == "nothing shown") {
        QVERIFY(windows.first()->noteIdShown().isEmpty());
        QVERIFY(windows.first()->noteEditor()->noteId().isEmpty());
        QCOMPARE(m_app->hub()->notes()->getAll().size(), notesBefore);
    }
    if (expected == "new")
        QCOMPARE(m_app->hub()->notes()->getAll().size(), notesBefore + 1);
}

void TestApplication::secondLaunchHandsOver()
{
    QVERIFY(firstStart());
    m_app->window()->hide();
    // A second object on the same channel plays the later launch within this process. Its tryStart
    // returns false because a running instance took the message, which tells a real launch to end.
    SingleInstance later(QString::fromLatin1(Application::kServerName));
    QVERIFY(!later.tryStart(Application::buildLaunchMessage({"ombrel-notes", "--new-note"})));
    // The message arrives through the event loop, so the window may appear only after some events
    // have been handled; the macro keeps processing them while it waits.
    QTRY_COMPARE(noteWindows().size(), 1);
    QVERIFY(!m_app->window()->isVisible());
}

void TestApplication::pendingEditsSurviveTheEndOfTheLoop()
{
    AppState* hub = firstStart();
    QVERIFY(hub);
    auto* window = qobject_cast<NoteWindow*>(hub->openNewNoteWindow());
    QVERIFY(window);
    const QString id = window->noteIdShown();
    QTest::keyClicks(window->noteEditor(), QStringLiteral("written at the last second"));
    QVERIFY(window->noteEditor()->isModified());

    // A bare end of the loop, with no window closed first.
    QTimer::singleShot(0, m_app, [] { QCoreApplication::quit(); });
    m_app->exec();

    QVERIFY(m_app->hub());
    // The note window counts as closed although nobody closed it: the end of the loop has to do
    // that itself, and the typed text is stored along the way.
    QVERIFY(hub->openNoteWindowIds().isEmpty());
    const std::optional<Note> note = hub->notes()->getById(id);
    QVERIFY(note);
    QCOMPARE(note->title(), QStringLiteral("written at the last second"));
}

void TestApplication::databaseErrorBox()
{
    QFile blocker(m_data->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("NOTES_DATA_DIR", blocker.fileName().toUtf8() + "/data");
    const QString expectedText = QStringLiteral("Failed to initialize the database.\n\nData directory: %1\n\n"
                                                "Please check file permissions and try again.")
                                     .arg(Platform::dataDir());

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes")}), 1);
    QCOMPARE(title, QStringLiteral("Database Error"));
    QCOMPARE(text, expectedText);
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(!m_app->window());
}

void TestApplication::dataFolderInUseEndsTheLaunch()
{
    // While one instance runs, the data folder's lock is taken; it goes with shut-down.
    QVERIFY(firstStart());
    QLockFile probe(Platform::lockFilePath());
    // With 0, age alone does not make a lock stale. Under Qt's default of 30 seconds, the probe
    // could take over an old lock whose owner still runs.
    probe.setStaleLockTime(0);
    QVERIFY(!probe.tryLock(0));
    m_app->shutDown();
    // Besides showing that shut-down released the lock, this takes it for the rest of the test:
    // the probe now plays the running instance that the next startUp meets.
    QVERIFY(probe.tryLock(0));

    // A launch that reached no running instance (its channel taken by someone else)
    // finds the lock held by the one that runs: it says so and ends before the database.
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // Expects the message as well as silencing it: Qt Test fails a test in which an announced
    // message does not appear.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("data folder is in use")));
    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes")}), 1);
    QCOMPARE(title, QStringLiteral("Ombrel Notes Is Already Running"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY2(text.contains(Platform::dataDir()), qPrintable(text));
    // The text contains the folder's path, and plain text shows a path with characters such as "<"
    // or "&" literally, not as markup.
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(!m_app->hub());
    QVERIFY(!m_app->window());
}

void TestApplication::lockHolderListeningLateGetsTheHandOver()
{
    // The lock is taken by a launch of the same moment whose channel is not up yet.
    QLockFile held(Platform::lockFilePath());
    held.setStaleLockTime(0);
    QVERIFY(held.tryLock(0));
    LateInstance first;
    // Started first, because startUp does not return until it has reached the listener or given
    // up.
    first.start();
    // The result 0 means the launch was handed over and ends well. Giving up too early would show
    // the "already running" box and return 1.
    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes"), QStringLiteral("--new-note")}), 0);
    // Joins the thread before received is read.
    QVERIFY(first.wait(10000));
    QCOMPARE(first.received, QStringLiteral("new-note"));
    QVERIFY(!m_app->hub());
}

void TestApplication::lockOfAnEndedInstanceIsTakenOver()
{
    // The lock an instance left when it was killed: its process is gone.
    const QString path = Platform::lockFilePath();
    QByteArray content;
    {
        // A genuine lock file serves as the pattern, so the test need not know its full layout. It
        // is read while the lock is held, as the QLockFile deletes the file when this block ends.
        QLockFile probe(path);
        QVERIFY(probe.tryLock(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    QProcess ended;
    // A process that exits immediately supplies an id that was real a moment ago. Waiting for its
    // end makes sure that it is gone when the launch looks it up.
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted(5000));
    const qint64 pid = ended.processId();
    QVERIFY(pid > 0);
    QVERIFY(ended.waitForFinished(5000));
    QList<QByteArray> lines = content.split('\n');
    // The first line of the lock file holds the owner's process id. Replacing only this line keeps
    // the program and host names genuine, so the dead process is the sole sign that the lock is
    // left over.
    lines[0] = QByteArray::number(pid);
    QFile left(path);
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(lines.join('\n'));
    left.close();

    startsWithoutRefusal();
}

void TestApplication::leftOverLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    // The file mode given to chmod, hence in octal; 0 takes away even the owner's right to read.
    QTest::addColumn<int>("mode");
    QTest::newRow("empty") << QByteArray() << 0644;
    QTest::newRow("cut short") << QByteArray("\n") << 0644;
    QTest::newRow("garbled") << QByteArray("\xff\xfe\0\x01garbage\nnotes\n") << 0644;
    QTest::newRow("not a number") << QByteArray("ombrel\nombrel-notes\nhost\n") << 0644;
    QTest::newRow("unreadable") << QByteArray("garbage") << 0;
    // After a restart the id an instance had may be another process's, one of the same
    // name even; here it is this test's own, which holds no lock.
    QTest::newRow("naming a running process that does not hold it") << QByteArray("self") << 0644;
}

void TestApplication::leftOverLockIsTakenOver()
{
    // What a crash while the lock was written, or a full disk, leaves behind.
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    const QString path = Platform::lockFilePath();
    // "self" is a marker, not content: it is replaced by what a real lock of this process says.
    // The probe releases that lock at the end of the block, so the file written below names a
    // living process that holds nothing.
    if (content == "self") {
        QLockFile probe(path);
        QVERIFY(probe.tryLock(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    QFile left(path);
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(content);
    QVERIFY(
        left.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    left.close();
    // Done after writing and closing, since a file of mode 0 could not be opened for writing any
    // more.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

    startsWithoutRefusal();
    // The lock is this instance's now, and it keeps a second launch out.
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    qint64 pid = 0;
    QString host;
    QString app;
    // Reading the owner back shows that the file was rewritten properly and not just tolerated: it
    // now names this process. The failed tryLock below shows that the lock is in force as well.
    QVERIFY(probe.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, QCoreApplication::applicationPid());
    QVERIFY(!probe.tryLock(0));
}

void TestApplication::lockNamingNoOwnerHeldByARunningInstanceStays()
{
    // A running instance holds its lock file locked, whatever the file says: one found
    // empty while its instance runs (it may be writing the file this very moment) is
    // still that instance's.
    const QString path = Platform::lockFilePath();
    QFile held(path);
    // Opening for writing creates the file and leaves it empty, so it names no owner at all.
    QVERIFY(held.open(QIODevice::WriteOnly));
    QVERIFY(
        held.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    // LOCK_NB makes the call fail instead of waiting. A flock belongs to the opened file and not
    // to the process, so startUp, which opens the path anew, is kept out although it runs in this
    // same process.
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    QString title;
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("data folder is in use")));
    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes")}), 1);
    QCOMPARE(title, QStringLiteral("Ombrel Notes Is Already Running"));
    QVERIFY(!m_app->hub());
    // The refused launch must leave the file as it was, neither deleting it nor writing its own
    // details into it.
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestApplication::startClosesTheDataFolder()
{
    // A data folder and database left open to others by an earlier version.
    QVERIFY(firstStart());
    const QString database = Platform::databasePath();
    // Permissions are changed between two sessions, so it is the second start that meets an
    // existing, too open folder and has to narrow it.
    m_app->shutDown();
    const QString folder = Platform::dataDir();
    // Qt keeps permissions as hex digits for owner, user, group and others: 0x7755 corresponds to
    // mode 0755, and 0x6644 below to 0644.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(database, QFileDevice::Permissions(0x6644)));

    QCOMPARE(m_app->startUp({QStringLiteral("ombrel-notes")}), -1);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masking with the group and other bits makes the check independent of what the owner may do;
    // nothing at all may remain.
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(database).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(Platform::clientIdPath()).permissions() & others, QFileDevice::Permissions());
}

void TestApplication::embeddedFacesAreRegistered_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::newRow("sans") << "IBM Plex Sans" << int(QFont::Normal) << false;
    QTest::newRow("sans italic") << "IBM Plex Sans" << int(QFont::Normal) << true;
    QTest::newRow("sans semibold: list titles") << "IBM Plex Sans" << int(QFont::DemiBold) << false;
    QTest::newRow("sans bold") << "IBM Plex Sans" << int(QFont::Bold) << false;
    QTest::newRow("mono medium") << "IBM Plex Mono" << int(QFont::Medium) << false;
    QTest::newRow("icons") << "Material Icons" << int(QFont::Normal) << false;
}

// Each weight the program asks for is a face it carries, so no weight is faked by
// emboldening another one, or dropped.
void TestApplication::embeddedFacesAreRegistered()
{
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    // QFont merely repeats what was asked for, while QFontInfo describes the face that was
    // actually matched. A missing family, weight or italic therefore shows up as a difference
    // below.
    const QFontInfo info(font);
    QCOMPARE(info.family(), family);
    QCOMPARE(int(info.weight()), weight);
    QCOMPARE(info.italic(), italic);
}

void TestApplication::terminationSignalQuitsLikeQuit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The signal arrives while a note was just typed, before its save delay ran out, and
// with a note window open: the edit is stored and the window is recorded and closed,
// as File > Quit does.
void TestApplication::terminationSignalQuitsLikeQuit()
{
    QFETCH(int, signalNumber);
    AppState* hub = firstStart();
    QVERIFY(hub);
    const QString windowNote = insertNote(hub, QStringLiteral("in its window"));
    const QString typedNote = insertNote(hub, QStringLiteral("typed"));
    // Two notes are open in different places: this one in its own window and the other in the main
    // window's editor. The last check relies on that, since only the first belongs in the list of
    // windows to reopen.
    hub->openNoteInWindow(windowNote);
    QCOMPARE(noteWindows().size(), 1);
    MainWindow* window = m_app->window();
    window->show();
    window->loadNoteInEditor(typedNote, true);
    auto* editor = window->findChild<NoteEditor*>();
    QVERIFY(editor);
    // Rules out the editor's own save timer, so the text can reach the database only through the
    // handling of the signal.
    editor->setSaveDelay(60000);
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" just before"));
    QVERIFY(editor->isModified());

    // The signal hits the test process itself. If the application did not handle it, its default
    // action would end the whole test run here.
    QVERIFY(::raise(signalNumber) == 0);
    // No exec() is running in this test; the waiting macro handles the events through which the
    // reaction to the signal closes the windows.
    QTRY_VERIFY(!window->isVisible());
    QTRY_VERIFY(noteWindows().isEmpty());
    QVERIFY(hub->notes()->getById(typedNote)->body.contains(QStringLiteral("just before")));
    QCOMPARE(hub->preferences()->get(QStringLiteral("restore_note_windows"), QString()), windowNote);
}

void TestApplication::noServiceNamedMeansNoConnection()
{
    const QList<QByteArray> variables = {"AUTH_BASE_URL",      "ACCOUNT_API_URL", "SYNC_API_URL",
                                         "ACCOUNT_PORTAL_URL", "UPDATE_FEED_URL", "FEEDBACK_URL"};
    QHash<QByteArray, QByteArray> saved;
    // main pointed the services at a closed port, and these variables have to be gone before the
    // start for the program to see no service named.
    for (const QByteArray& name : variables) {
        saved.insert(name, qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    // Every request to any host outside this machine goes through this proxy, which
    // counts the connections made to it.
    const CountingProxy proxy;
    QVERIFY(proxy.isListening());
    // A guard and not code at the end, because a failing check returns from the middle of the test
    // and the following tests still need the variables.
    auto restore = qScopeGuard([&] {
        for (const QByteArray& name : variables)
            qputenv(name.constData(), saved.value(name));
    });

    QVERIFY(firstStart());
    MainWindow* window = m_app->window();
    // The start-up's update check, now instead of after its delay: with no feed it asks
    // nobody and says nothing.
    QTimer* updateTimer = nullptr;
    // The timer has no name to search by, so it is recognised among the application's direct
    // children by being single-shot and having the update check's delay as its interval.
    for (QTimer* timer : m_app->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->isSingleShot() && timer->interval() == Application::kUpdateCheckDelayMs)
            updateTimer = timer;
    QVERIFY(updateTimer);
    // Turns a logged failure of the check into a test failure, from here to the end of this test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("update check failed")));
    updateTimer->start(0);
    // A single-shot timer becomes inactive when it fires, so this waits until the check has run;
    // the next line then handles events the check may have queued.
    QTRY_VERIFY(!updateTimer->isActive());
    QCoreApplication::processEvents();
    QVERIFY(!m_app->findChild<OmbrUpdate::Client*>());

    // Sign-in explains itself instead of asking for a password.
    auto* welcome = window->findChild<WelcomeScreen*>();
    QVERIFY(welcome);
    QPushButton* signIn = nullptr;
    for (QPushButton* button : welcome->findChildren<QPushButton*>())
        if (button->text().endsWith(QLatin1String("Sign In")))
            signIn = button;
    QVERIFY(signIn);
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // Armed before the click, since the click does not return while the modal box is open.
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        box->accept();
    });
    signIn->click();
    QCOMPARE(title, QStringLiteral("Sign In"));
    QVERIFY2(text.startsWith(QLatin1String("No account service is set up")), qPrintable(text));
    QCOMPARE(format, Qt::PlainText);
    // Besides the main window and the What's New dialog of a first start, nothing may be visible,
    // which excludes a sign-in dialog opened behind the message.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible() || widget == window ||
                     qobject_cast<OmbrUpdate::WhatsNewDialog*>(widget),
                 widget->metaObject()->className());

    // The manual update check says why it cannot check.
    QAction* check = nullptr;
    for (QAction* action : window->menuBar()->findChildren<QAction*>())
        if (action->text() == QLatin1String("Check for &Updates..."))
            check = action;
    QVERIFY(check);
    // The handler runs within this call, so the status bar can be read directly afterwards without
    // waiting.
    check->trigger();
    QCOMPARE(window->findChild<StatusBar*>()->currentMessage(),
             QStringLiteral("No update feed is set up (UPDATE_FEED_URL)."));
    // Give any request that was started a turn of the loop to reach the proxy.
    QTest::qWait(50);
    QCOMPARE(proxy.connections(), 0);
}

int main(int argc, char** argv)
{
    // Switched on before the application is constructed, so that any standard path it looks up
    // leads to Qt's test locations and not to the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv);
    // Whatever the code under test asks for goes to a local port that is closed, so
    // no request leaves this machine, not even a name lookup.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Once the server closes, connections to that port
    // are refused at once, so requests fail quickly instead of running into a timeout.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closed));
    pointServicesAt(closed);

    // Declared after the application and thus destroyed before it, as the tests use the
    // application throughout.
    TestApplication test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
