/*
 * Drives NoteWindow through a real AppState over a fresh data directory and checks what the store,
 * the signals and the screen show afterwards. init builds a store and hub with the network aimed
 * at a closed local port; a test that needs sync calls signInThroughServer, which rebuilds the hub
 * against a local SyncTestServer. The usual path is insertNote, openWindow, typeAtEnd, then a
 * trigger such as the autosave delay, a flush, a close or a quit, after which the note is read
 * back from the repository. Failure tests keep a RefusedWrites in scope while they look at what a
 * refused write left behind.
 */
#include "OmbrAccount/Client.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "hub/AppState.h"
#include "io/SampleNotesLoader.h"
#include "screens/SettingsDialog.h"
#include "screens/VersionHistoryDialog.h"
#include "server/SyncTestServer.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

// Qt Test runs init and cleanup around every test slot and around every row of a _data table, so
// notes, windows and the server do not carry over from one to the next.
class TestNoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveStoresANewVersion();
    void sameTextWritesNothing();
    void followsOtherViews();
    void answersFlushRequests();
    void snapshotOnClose();
    void emptyNoteOnClose_data();
    void emptyNoteOnClose();
    void closeHandlingRunsOnce_data();
    void closeHandlingRunsOnce();
    void headerTrashAsksFirst_data();
    void headerTrashAsksFirst();
    void trashKeyLeavesWordDeletionToText();
    void copiesStoreTheEditFirst();
    void historyOpensWithoutBlocking();
    void readOnlyNoteIsNeverDisposed();
    void geometryComesBackForTheSameNote();
    void refusedSaveIsNeverAnnounced();
    void refusedSaveKeepsWindowOpen();
    void quitWaitsForRefusedNoteWindow();
    void hubGoingAwayClosesRefusedWindow();
    void attachmentFailureIsShown();
    void replacedTextNoticeOpensItsHistory();

private:
    // Replaces m_hub: pointers taken from the previous hub, its repositories, its engine or its
    // windows must not be used afterwards.
    void startHub();
    // Starts the hub again with every service at the test sync server, signed in.
    void signInThroughServer();
    // Gives back the id of the new note, or an empty string when the repository turns the insert
    // down.
    QString insertNote(const QString& body, const QString& owner = QString(),
                       const QString& permission = QString());
    // Null when no visible window shows the note, so callers check the result before using it. The
    // autosave delay is already short on return; a test that needs its edits to stay unsaved has
    // to raise it again.
    NoteWindow* openWindow(const QString& id);
    static void typeAtEnd(NoteWindow* window, const QString& text);
    static QAction* menuAction(NoteWindow* window, const QString& text);
    // A one-line body as the editor writes it, so that an unchanged note reads as unchanged.
    static QString writerForm(const QString& line);
    // False both when the engine reports a failure and when it reports nothing within 15 seconds.
    bool syncOnce();

    // Found once in initTestCase, then used by each init as the proxy port and as the port of the
    // services.
    quint16 m_closedPort = 0;
    // Members are destroyed in reverse order of declaration, so the hub goes before the server and
    // the data directory, the same order that cleanup follows by hand.
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<SyncTestServer> m_server;
    std::unique_ptr<AppState> m_hub;
};

void TestNoteWindow::initTestCase()
{
    // Every service address points at a closed local port: nothing leaves this machine.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Once the probe is closed again, its number is one
    // on which this test no longer listens.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_closedPort = probe.serverPort();
    probe.close();
}

void TestNoteWindow::init()
{
    // A connection that follows the application proxy ends at the closed port, whichever host it
    // was meant for. signInThroughServer has to lift this before a sync can work.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_closedPort));
    // The addresses are set before startHub, so the new hub finds them in place from its first
    // moment.
    pointServicesAt(m_closedPort);
    m_data = std::make_unique<TestDataDir>();
    startHub();
}

void TestNoteWindow::cleanup()
{
    // The hub goes first because its engine and windows may still be using the server and the data
    // directory, which are released below.
    m_hub.reset();
    // Closed windows wait for a deferred delete. Sending those events here destroys them now,
    // instead of during the next test, whose search through the top-level widgets would still come
    // across them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_server.reset();
    m_data.reset();
}

void TestNoteWindow::startHub()
{
    // Without this reset the assignment below would build the new hub while the old one still
    // lives, since make_unique runs before the old object is released.
    m_hub.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_hub = std::make_unique<AppState>();
    // The factory and the welcome hook are handed over before initialize, so whatever that step
    // sets off finds them ready. The factory is what lets openNoteInWindow produce a NoteWindow.
    NoteWindow::installFactory(m_hub.get());
    m_hub->setWelcomeNotesHook(&SampleNotesLoader::insertWelcomeNotesIfFirstRun);
    QVERIFY(m_hub->initialize());
}

void TestNoteWindow::signInThroughServer()
{
    // The order matters: the server must listen before its port is known, the addresses must point
    // at it before the hub is rebuilt, and the account must belong to the rebuilt hub. Call this
    // before fetching anything from m_hub.
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->start());
    // Only the test server on this machine is reached.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    pointServicesAt(m_server->port());
    startHub();
    // The spy exists before the session is set, so a completion that comes quickly is still
    // counted.
    QSignalSpy completed(m_hub->syncEngine(), &SyncEngine::syncCompleted);
    // Signing in starts a sync at once.
    m_hub->ombrAccount()->setSession(m_server->issueToken());
    // Waiting for this first sync keeps a later syncOnce from taking its completion for the one it
    // asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), 15000);
}

bool TestNoteWindow::syncOnce()
{
    // Both spies are connected before syncNow, so an outcome reported during the call itself is
    // not missed.
    QSignalSpy completed(m_hub->syncEngine(), &SyncEngine::syncCompleted);
    QSignalSpy failed(m_hub->syncEngine(), &SyncEngine::syncFailed);
    m_hub->syncEngine()->syncNow();
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop, which the engine needs to get any further. The loop ends at the
    // first outcome or after 15 seconds; a failure and a timeout both leave completed empty, and
    // so both give false.
    while (completed.isEmpty() && failed.isEmpty() && clock.elapsed() < 15000)
        QTest::qWait(10);
    return !completed.isEmpty();
}

QString TestNoteWindow::writerForm(const QString& line)
{
    NoteEditor editor;
    // For the line "Same" the body holds one insert of "Same" with a newline. Loading it and
    // saving it again returns the same text in whatever form the editor writes. Going through
    // QJsonObject also escapes quotes and backslashes in the line.
    const QJsonArray ops{QJsonObject{{QStringLiteral("insert"), line + QLatin1Char('\n')}}};
    editor.loadNote(QStringLiteral("writer"),
                    QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)), true);
    return editor.saveToDelta();
}

QAction* TestNoteWindow::menuAction(NoteWindow* window, const QString& text)
{
    // Looks one level deep, through the entries of each menu in the bar but not through submenus.
    // The text has to match exactly, and null means that no entry matched.
    for (QAction* menu : window->menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

QString TestNoteWindow::insertNote(const QString& body, const QString& owner, const QString& permission)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note.body = body;
    note.ownerId = owner;
    note.permission = permission;
    // One instant for all three stamps, so a new note does not look edited. The version is left at
    // the default of Note, which later tests read back as 1.
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return m_hub->notes()->insert(note) ? note.id : QString();
}

NoteWindow* TestNoteWindow::openWindow(const QString& id)
{
    m_hub->openNoteInWindow(id);
    // The window is looked up among the top-level widgets of the application. The visibility check
    // passes over a closed window of the same note that still awaits its deletion.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<NoteWindow*>(widget);
        if (window && window->isVisible() && window->noteIdShown() == id) {
            window->noteEditor()->setSaveDelay(kShortDelayMs);
            return window;
        }
    }
    return nullptr;
}

void TestNoteWindow::saveStoresANewVersion()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Draft — Ombrel Notes"));
    // A copy of the row before the edit. The version and time checks below compare against it, not
    // against fixed numbers.
    const Note before = *m_hub->notes()->getById(id);
    QSignalSpy announced(m_hub.get(), &AppState::noteUpdatedExternally);

    typeAtEnd(window, QStringLiteral(" saved"));
    // The autosave delay runs out while the event loop turns here. The announcement tells that the
    // save is done, so the row is read only after it.
    QTRY_COMPARE(announced.count(), 1);

    const Note after = *m_hub->notes()->getById(id);
    QCOMPARE(after.title(), QStringLiteral("Draft saved"));
    // Six typed characters end in one save, so the version rises by one, not by six.
    QCOMPARE(after.version, before.version + 1);
    // Pending marks the row as having something to send; emptyNoteOnClose relies on the same
    // status after a save.
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    QCOMPARE(after.updatedAt, after.modifiedAt);
    QVERIFY(after.updatedAt >= before.updatedAt);
    QCOMPARE(announced.first().at(0).toString(), id);
    // The announcement names the window as its source. That is how a view can tell its own save
    // from that of another view, the case followsOtherViews covers.
    QCOMPARE(announced.first().at(1).value<QObject*>(), window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Draft saved — Ombrel Notes"));
    QVERIFY(!window->noteEditor()->isModified());
    // The window's own save did not reload it: what was typed can still be undone.
    QVERIFY(window->noteEditor()->document()->isUndoAvailable());
}

void TestNoteWindow::sameTextWritesNothing()
{
    // The stored body must already be in the editor's own form. A handwritten body could differ
    // from what the editor writes even with the same text, and saveNote would then have a change
    // to store.
    const QString id = insertNote(writerForm(QStringLiteral("Same")));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // Long enough to keep the autosave out, so the explicit saveNote below is the one save
    // attempt.
    window->noteEditor()->setSaveDelay(60000);
    // A marker: a save that refreshed the title would overwrite it, so finding it unchanged at the
    // end shows that this step was skipped too.
    window->setWindowTitle(QStringLiteral("left alone"));
    // Typing a character and taking it back leaves the text as it was but the editor modified,
    // which is the case where the flag alone would ask for a write.
    typeAtEnd(window, QStringLiteral("x"));
    QTest::keyClick(window->noteEditor(), Qt::Key_Backspace);
    QVERIFY(window->noteEditor()->isModified());
    QSignalSpy changed(m_hub.get(), &AppState::notesChanged);
    QSignalSpy announced(m_hub.get(), &AppState::noteUpdatedExternally);

    // True although nothing was written: an unchanged text counts as saved, so callers that wait
    // for the result can go on.
    QVERIFY(window->saveNote());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(m_hub->notes()->getById(id)->version, 1);
    QCOMPARE(window->windowTitle(), QStringLiteral("left alone"));
}

void TestNoteWindow::followsOtherViews()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Shared text\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    NoteEditor* editor = window->noteEditor();
    editor->setSaveDelay(60000); // the typing below stays unsaved
    // Writes straight to the repository and announces nothing through the hub, as a sync would.
    // The text goes into the JSON as it is, so it must not contain quotes or backslashes.
    auto writeElsewhere = [this, &id](const QString& text) {
        Note note = *m_hub->notes()->getById(id);
        note.body = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
        note.version += 1;
        QVERIFY(m_hub->notes()->update(note));
    };

    // A change of the store while edits are unsaved leaves them in place.
    typeAtEnd(window, QStringLiteral(" typed"));
    writeElsewhere(QStringLiteral("Written by sync"));
    // The store now says "Written by sync" while the editor still holds "Shared text typed":
    // unsaved typing wins over a bare change of the store.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Shared text typed"));
    QVERIFY(editor->isModified());

    // A save of this note by another view replaces them.
    QObject otherView;
    m_hub->emitNoteUpdatedFrom(id, &otherView);
    // The window fetches the text from the store, not from the announcement, which carries just
    // the id and the source. Any QObject other than the window will do as that source.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Written by sync"));
    QVERIFY(!editor->isModified());

    // With nothing unsaved, a change of the store is shown at once, the title too.
    writeElsewhere(QStringLiteral("Renamed elsewhere"));
    // Compared without waiting: the update has to reach the window before the repository call
    // returns.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Renamed elsewhere"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Renamed elsewhere — Ombrel Notes"));

    // A save announced for another note changes nothing here.
    typeAtEnd(window, QStringLiteral("!"));
    m_hub->emitNoteUpdatedFrom(QStringLiteral("another-note"), &otherView);
    // The window holds an unsaved "!" here, so a reload caused by the wrong id would show as its
    // loss.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Renamed elsewhere!"));
}

void TestNoteWindow::answersFlushRequests()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    window->noteEditor()->setSaveDelay(60000);
    typeAtEnd(window, QStringLiteral(" one"));

    // Another note's request leaves this window's edit where it is.
    QVERIFY(m_hub->flushPendingEdits(QStringLiteral("another-note")));
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Draft"));

    // Compared with no wait in between: the edit must be in the store by the time the call returns
    // true.
    QVERIFY(m_hub->flushPendingEdits(id));
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Draft one"));

    typeAtEnd(window, QStringLiteral(" two"));
    // Until this object goes out of scope, UPDATE statements on the notes table are refused.
    RefusedWrites refused("UPDATE", "notes");
    QVERIFY(refused.isActive());
    // An expected message that does not arrive fails the test, so this line also proves that the
    // update was really attempted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    // False tells the caller that the store lacks the latest text. The edit " two" has to survive
    // in the editor, still marked as modified, for a later attempt.
    QVERIFY(!m_hub->flushPendingEdits(id));
    QCOMPARE(window->noteEditor()->toPlainText(), QStringLiteral("Draft one two"));
    QVERIFY(window->noteEditor()->isModified());
}

void TestNoteWindow::snapshotOnClose()
{
    // In the editor's own form, so that closing without typing has nothing to store and hence no
    // version to keep.
    const QString id = insertNote(writerForm(QStringLiteral("First")));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    window->close();
    // The closed window is destroyed before the same note is opened again, so the second window
    // starts from the store alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing changed: nothing is kept.
    QVERIFY(m_hub->snapshots()->getByNoteId(id).isEmpty());

    window = openWindow(id);
    QVERIFY(window);
    window->noteEditor()->setSaveDelay(60000); // only the close stores
    typeAtEnd(window, QStringLiteral(" and more"));
    window->close();

    const Note stored = *m_hub->notes()->getById(id);
    QCOMPARE(stored.title(), QStringLiteral("First and more"));
    const QList<NoteSnapshot> snapshots = m_hub->snapshots()->getByNoteId(id);
    // One snapshot for the whole session, taken from the row as saved: its version and body equal
    // the stored ones, which means the save has to come before the snapshot.
    QCOMPARE(snapshots.size(), 1);
    QCOMPARE(snapshots.first().version, stored.version);
    QCOMPARE(snapshots.first().body, stored.body);
}

void TestNoteWindow::emptyNoteOnClose_data()
{
    // Whether the service has seen the note decides how an emptied note is disposed of: the row
    // can vanish, or it has to stay behind marked as deleted so that the removal can be sent.
    QTest::addColumn<bool>("synced");
    QTest::newRow("never synced is purged") << false;
    QTest::newRow("synced goes to the trash") << true;
}

void TestNoteWindow::emptyNoteOnClose()
{
    QFETCH(bool, synced);
    // Signing in rebuilds the hub, so it has to happen before the note is inserted and its window
    // opened.
    if (synced)
        signInThroughServer();
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Soon gone\n"}])"));
    if (synced) {
        // After this sync the server holds the note, which the two checks below confirm from both
        // sides. Without it the case would be the same as the unsynced one.
        QVERIFY(syncOnce());
        QCOMPARE(m_hub->notes()->getById(id)->syncStatus, SyncStatus::Synced);
        QVERIFY(!m_server->note(id).isEmpty());
    }

    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);
    NoteEditor* editor = window->noteEditor();
    editor->setFocus();
    editor->selectAll();
    // Emptying goes through a real key press, so the editor sees an ordinary edit and its autosave
    // follows.
    QTest::keyClick(editor, Qt::Key_Delete);
    // Emptied and saved: pending again, like every save.
    QTRY_VERIFY(m_hub->notes()->getById(id)->isEmpty());
    QCOMPARE(m_hub->notes()->getById(id)->syncStatus, SyncStatus::Pending);
    // The note is already empty in the store at this point, so the close has no text left to save
    // and is left with disposing of the note.
    QSignalSpy closed(window.data(), &NoteWindow::windowClosed);
    window->close();
    QCOMPARE(closed.count(), 1);
    // Geometry is stored under the id of the note. For a note that goes away nothing would read it
    // again, so none may be left behind.
    QVERIFY(!m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());

    const std::optional<Note> note = m_hub->notes()->getById(id);
    if (!synced) {
        QVERIFY(!note);
        return;
    }
    // The service holds the note: it goes to the trash, and the removal reaches the service.
    QVERIFY(note);
    QVERIFY(note->isDeleted());
    QVERIFY(syncOnce());
    // A value that is missing and one that is null both mean that the removal has not arrived. The
    // message prints the server's copy of the note to show which it was.
    const QJsonValue deletedAt = m_server->note(id).value(QStringLiteral("deleted_at"));
    QVERIFY2(!deletedAt.isNull() && !deletedAt.isUndefined(),
             qPrintable(QJsonDocument(m_server->note(id)).toJson(QJsonDocument::Compact)));
}

void TestNoteWindow::closeHandlingRunsOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("shown");
    // Three ways of closing in two states make six rows.
    for (const bool shown : {true, false}) {
        // A window that never reached the screen has no platform window to stop a
        // second close: each close sends it a close event of its own.
        const char* const state = shown ? "shown" : "never shown";
        QTest::addRow("note menu trash, %s", state) << QStringLiteral("menu") << shown;
        QTest::addRow("header bar trash, %s", state) << QStringLiteral("header") << shown;
        QTest::addRow("closed twice, %s", state) << QStringLiteral("twice") << shown;
    }
}

void TestNoteWindow::closeHandlingRunsOnce()
{
    QFETCH(QString, how);
    QFETCH(bool, shown);
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Kept in the trash\n"}])"));
    // The window that is not shown is built directly, without openNoteInWindow. Nothing here
    // deletes it: the last check waits until it has deleted itself.
    QPointer<NoteWindow> window = shown ? openWindow(id) : new NoteWindow(m_hub.get(), id);
    QVERIFY(window);
    QSignalSpy closed(window.data(), &NoteWindow::windowClosed);

    if (how == QLatin1String("menu")) {
        QAction* trash = menuAction(window, QStringLiteral("Move to Trash"));
        QVERIFY(trash);
        QCOMPARE(trash->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        // The menu's trash asks nothing.
        bool asked = false;
        // Closes a question if one appears, so a wrong prompt fails the check below instead of
        // blocking the test.
        const QPointer<QTimer> answerer = answerNextModal([&asked](QWidget* box) {
            asked = true;
            box->close();
        });
        trash->trigger();
        // The timer has to go with this step, or it could still answer a box that belongs to
        // something later. The QPointer makes the delete harmless if the timer has already gone.
        delete answerer.data();
        QVERIFY(!asked);
    } else if (how == QLatin1String("header")) {
        // The answer is arranged before the signal is emitted, because the question blocks the
        // emitting call until a button is pressed.
        answerNextModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        emit window->findChild<NoteHeaderBar*>()->deleteRequested();
    } else {
        // A non-empty note, so neither close has a reason to dispose of it; the second one must
        // find the handling already done.
        window->close();
        window->close();
    }

    // One announcement however the window was closed. Trashing closes the window as well, so the
    // close handling could otherwise run a second time.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_hub->isNoteOpenInWindow(id));
    // The two trash routes leave the row in the store, marked as deleted. Closing twice leaves the
    // note as it was.
    QCOMPARE(m_hub->notes()->getById(id)->isDeleted(), how != QLatin1String("twice"));
    QTRY_VERIFY(window.isNull());
}

void TestNoteWindow::headerTrashAsksFirst_data()
{
    QTest::addColumn<QString>("noteTitle");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("no keeps the note") << QStringLiteral("Groceries") << false;
    QTest::newRow("yes trashes it") << QStringLiteral("Groceries") << true;
    // The question shows another person's title as text, never as markup.
    QTest::newRow("title from another person") << hostileName() << false;
}

void TestNoteWindow::headerTrashAsksFirst()
{
    QFETCH(QString, noteTitle);
    QFETCH(bool, confirm);
    const QString id = insertNote(textBody(noteTitle));
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);

    QString title;
    QString text;
    bool defaultIsNo = false;
    Qt::TextFormat format = Qt::AutoText;
    // The box is read while it is open and compared afterwards: a failing QCOMPARE inside the
    // lambda would leave the lambda alone, with the box still waiting for its answer.
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        // With No as the default button, pressing Enter by reflex keeps the note.
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    NoteHeaderBar* header = window->findChild<NoteHeaderBar*>();
    QVERIFY(header);
    // Returns once the lambda above has pressed a button, so the captured values are ready to
    // compare.
    emit header->deleteRequested();

    QCOMPARE(title, QStringLiteral("Move to Trash"));
    QCOMPARE(text, QStringLiteral("Move \"%1\" to Trash?").arg(noteTitle));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(defaultIsNo);
    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    QCOMPARE(note->isDeleted(), confirm);
    // Yes closes the window along with trashing the note, while No leaves it open on the same
    // note.
    QCOMPARE(m_hub->isNoteOpenInWindow(id), !confirm);
    if (confirm)
        QTRY_VERIFY(window.isNull());
}

void TestNoteWindow::trashKeyLeavesWordDeletionToText()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Hello world\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // Shortcuts and key focus depend on the active window, so the keys below would prove nothing
    // before activation.
    QVERIFY(QTest::qWaitForWindowActive(window));
    NoteEditor* editor = window->noteEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    editor->moveCursor(QTextCursor::EndOfBlock);
    // The same keys are the shortcut of Move to Trash in the menu, as closeHandlingRunsOnce
    // checks. While the editor has the focus they must delete a word and leave the note alone.
    QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
    // Only "world" goes. The space before it stays, which is why the text ends in one.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Hello "));
    QVERIFY(!m_hub->notes()->getById(id)->isDeleted());

    // Outside a text field the key is the Note menu's: the note goes, without a question.
    QPointer<NoteWindow> guarded(window);
    auto* header = window->findChild<NoteHeaderBar*>();
    // Made focusable so that the key press arrives at a widget of the window that is not a text
    // field.
    header->setFocusPolicy(Qt::StrongFocus);
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Backspace, Qt::ControlModifier);
    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note->isDeleted());
    // The word deleted above went to the trash with the note.
    QCOMPARE(note->title(), QStringLiteral("Hello"));
    QTRY_VERIFY(guarded.isNull());
}

void TestNoteWindow::copiesStoreTheEditFirst()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Groceries\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // Keeps the autosave out, so a changed title in the store can come only from the copy action.
    window->noteEditor()->setSaveDelay(60000);
    auto* header = window->findChild<NoteHeaderBar*>();
    QClipboard* clipboard = QGuiApplication::clipboard();

    typeAtEnd(window, QStringLiteral(" list"));
    // The edit is stored first and then copied, so the row and the clipboard show the same text.
    // Both are checked right after the signal.
    emit header->copyAsMarkdownRequested();
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Groceries list"));
    QCOMPARE(clipboard->text(), QStringLiteral("Groceries list\n"));

    typeAtEnd(window, QStringLiteral(" today"));
    emit header->copyAsHtmlRequested();
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Groceries list today"));
    const QMimeData* mime = clipboard->mimeData();
    // This copy offers two formats at once: HTML for programs that take it, and text with a
    // closing newline for the rest. The plain text copy below has no such newline.
    QVERIFY(mime->hasHtml());
    QVERIFY2(mime->html().contains(QStringLiteral("Groceries list today")), qPrintable(mime->html()));
    QCOMPARE(mime->text(), QStringLiteral("Groceries list today\n"));

    emit header->copyAsPlainTextRequested();
    QCOMPARE(clipboard->text(), QStringLiteral("Groceries list today"));
}

void TestNoteWindow::historyOpensWithoutBlocking()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Versions\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // Emitting twice shows that the first dialog does not hold up the caller: a blocking one would
    // keep the second signal from being sent. Each request opens a dialog of its own.
    emit window->findChild<NoteHeaderBar*>()->historyRequested();
    emit window->findChild<NoteHeaderBar*>()->historyRequested();
    const QList<VersionHistoryDialog*> dialogs = window->findChildren<VersionHistoryDialog*>();
    QCOMPARE(dialogs.size(), 2);
    QPointer<VersionHistoryDialog> first = dialogs.first();
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    // The dialogs are children of the window, so without this attribute closed ones would pile up
    // until the window itself goes.
    QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
    first->close();
    QTRY_VERIFY(first.isNull());
}

void TestNoteWindow::readOnlyNoteIsNeverDisposed()
{
    // Someone else's empty note, shared to read only.
    const QString id =
        insertNote(QStringLiteral(R"([{"insert":"\n"}])"), QStringLiteral("owner-1"), QStringLiteral("view"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QVERIFY(window->noteEditor()->isReadOnly());
    // The body is a lone newline, which would be reason enough to dispose of an own note. Being
    // read only has to outweigh that, so the row stays, and the close is an ordinary one that
    // stores the geometry.
    window->close();

    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    QVERIFY(!note->isDeleted());
    QVERIFY(m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());
}

void TestNoteWindow::geometryComesBackForTheSameNote()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Kept\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // The default size, used as long as no geometry is stored for the note.
    QCOMPARE(window->size(), QSize(960, 760));
    window->resize(700, 520);
    window->close();
    // The first window must be gone before the note is opened again, so that the size can come
    // only from the stored geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    NoteWindow* again = openWindow(id);
    QVERIFY(again);
    QCOMPARE(again->size(), QSize(700, 520));

    // Another note keeps the default size.
    NoteWindow* other = openWindow(insertNote(QStringLiteral(R"([{"insert":"Other\n"}])")));
    QVERIFY(other);
    QCOMPARE(other->size(), QSize(960, 760));
}

// Start followed by EndOfBlock puts the cursor at the end of the first paragraph, which for the
// one-line bodies used here is the end of the text. The keys go through the editor as typing does,
// so modified state, undo and autosave behave as they do for a user.
void TestNoteWindow::typeAtEnd(NoteWindow* window, const QString& text)
{
    NoteEditor* editor = window->noteEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(editor, text);
}

void TestNoteWindow::refusedSaveIsNeverAnnounced()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    NoteEditor* editor = window->noteEditor();
    // Kept from before the edit: the title follows what is stored, so a refused save must not
    // change it.
    const QString title = window->windowTitle();
    QSignalSpy announced(m_hub.get(), &AppState::noteUpdatedExternally);
    QSignalSpy saved(editor, &NoteEditor::savedStateChanged);
    // noteModified marks an autosave attempt, whether or not the store then takes it. The test can
    // therefore wait for the refusal itself, which is announced nowhere else.
    QSignalSpy attempts(editor, &NoteEditor::noteModified);
    {
        RefusedWrites refused("UPDATE", "notes");
        QVERIFY(refused.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        // After the refused autosave the editor tries again only much later, so what
        // the refusal left can be looked at.
        connect(
            editor, &NoteEditor::noteModified, this, [editor] { editor->setSaveDelay(60000); },
            Qt::SingleShotConnection);
        typeAtEnd(window, QStringLiteral(" refused"));
        // Once the count is 1 the refusal has happened. The checks that follow ask for an editor
        // still modified, a last saved state of false, version 1 and the typed text in place.
        QTRY_COMPARE(attempts.count(), 1);

        QCOMPARE(announced.count(), 0);
        QVERIFY(editor->isModified());
        QCOMPARE(saved.last().at(0).toBool(), false);
        QCOMPARE(m_hub->notes()->getById(id)->version, 1);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Draft refused"));
    }
    // The next attempt, once the store takes writes again, is stored and announced.
    editor->setSaveDelay(kShortDelayMs);
    // No key is pressed after the refusal. The editor still holds the edit as pending, and setting
    // the short delay is enough to bring the next attempt.
    QTRY_COMPARE(announced.count(), 1);
    QCOMPARE(announced.first().at(0).toString(), id);
    QCOMPARE(announced.first().at(1).value<QObject*>(), window);
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Draft refused"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Draft refused — Ombrel Notes"));
}

void TestNoteWindow::refusedSaveKeepsWindowOpen()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);
    window->noteEditor()->setSaveDelay(60000); // only the close stores
    typeAtEnd(window, QStringLiteral(" kept"));
    QSignalSpy closed(window.data(), &NoteWindow::windowClosed);
    QSignalSpy announced(m_hub.get(), &AppState::noteUpdatedExternally);

    {
        RefusedWrites refused("UPDATE", "notes");
        QVERIFY(refused.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        QString title;
        QString text;
        // Arranged before the close, because the warning blocks the call to close until OK is
        // pressed.
        answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // False means that the close was turned down, so the unsaved text keeps the window that
        // holds it.
        QVERIFY(!window->close());

        QCOMPARE(title, QStringLiteral("Save Failed"));
        // The box passes on the error text of the store, so the user learns the reason and not
        // just that the save failed.
        QVERIFY2(text.contains(QStringLiteral("database or disk is full")), qPrintable(text));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(m_hub->isNoteOpenInWindow(id));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(announced.count(), 0);
        QCOMPARE(window->noteEditor()->toPlainText(), QStringLiteral("Draft kept"));
        QVERIFY(window->noteEditor()->isModified());
        // Geometry belongs to a close that goes through; a refused one must not leave a record.
        QVERIFY(!m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());
    }

    // Once the store takes the text, the window closes with it stored.
    QVERIFY(window->close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Draft kept"));
    QTRY_VERIFY(window.isNull());
}

void TestNoteWindow::quitWaitsForRefusedNoteWindow()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    MainWindow main(m_hub.get());
    main.show();
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);
    window->noteEditor()->setSaveDelay(60000); // only the quit stores
    typeAtEnd(window, QStringLiteral(" before quitting"));

    // Declared after main and so destroyed before it: writes are accepted again by the time
    // cleanup resets the hub, whose closing window can then store its edit.
    RefusedWrites refused("UPDATE", "notes");
    QVERIFY(refused.isActive());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    QWidget* warnedOver = nullptr;
    QString title;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        // The parent of the box is recorded because the warning has to sit over the note window
        // with the unsaved text, not over the main window where the quit began.
        warnedOver = box->parentWidget();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    // Returns without quitting. Both windows stay visible and the edit stays in the editor, still
    // marked as modified.
    main.onQuit();

    QCOMPARE(title, QStringLiteral("Save Failed"));
    QCOMPARE(warnedOver, window.data());
    QVERIFY(main.isVisible());
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->noteEditor()->toPlainText(), QStringLiteral("Draft before quitting"));
    QVERIFY(window->noteEditor()->isModified());
    // Nothing was recorded for a next start that did not come.
    QVERIFY(!m_hub->preferences()->get(QStringLiteral("restore_note_windows")).has_value());
}

void TestNoteWindow::hubGoingAwayClosesRefusedWindow()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);
    window->noteEditor()->setSaveDelay(60000);
    typeAtEnd(window, QStringLiteral(" lost"));
    {
        RefusedWrites refused("UPDATE", "notes");
        QVERIFY(refused.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        // Two messages are expected here: a warning from the repository for the refused update,
        // and a critical one from the window for the text it could not keep.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("closed with an edit the store refused"));
        // No window may outlive the hub it works through: this close cannot wait, so
        // it asks nothing and says in the log what was lost.
        const QPointer<QTimer> answerer = answerNextModal([](QWidget* box) { box->close(); }, 500);
        // The refusal is still in force while the hub goes. cleanup resets the then empty pointer
        // once more, which does nothing.
        m_hub.reset();
        delete answerer.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

void TestNoteWindow::attachmentFailureIsShown()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Draft\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("scan.txt"));
    QFile file(path);
    // The file really exists and can be read, so the insert gets as far as the store and fails
    // there, not on reading the file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("scanned");
    file.close();

    // This time INSERT on the attachments table is refused, while writes to notes still work.
    RefusedWrites refused("INSERT", "attachments");
    QVERIFY(refused.isActive());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AttachmentRepository::insert failed"));
    QTest::ignoreMessage(QtWarningMsg, "insertAttachmentFromPath: insert failed");
    QString title;
    QString text;
    QWidget* shownOver = nullptr;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        shownOver = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(!window->noteEditor()->insertAttachmentFromPath(path));
    // Waited for, so the box may also appear after the insert call has returned.
    QTRY_COMPARE(title, QStringLiteral("Attachment Failed"));
    QVERIFY2(text.contains(QStringLiteral("database or disk is full")), qPrintable(text));
    QCOMPARE(shownOver, window);
    // A refused attachment must leave no row behind.
    QVERIFY(m_hub->attachments()->getByNoteId(id).isEmpty());
}

void TestNoteWindow::replacedTextNoticeOpensItsHistory()
{
    // Before the inserts, because signing in replaces the hub.
    signInThroughServer();
    const QString id = insertNote(textBody("Shared start"));
    const QString other = insertNote(textBody("Open meanwhile"));
    QVERIFY(syncOnce());
    // The window shows the other note on purpose: the notice has to appear even though the
    // conflict concerns a note that is not open here.
    NoteWindow* window = openWindow(other);
    QVERIFY(window);
    auto* notice = window->findChild<QLabel*>(QStringLiteral("syncNoticeLabel"));
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());

    // Another computer stored its version first; this one's edit loses the conflict.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_server->putNote(QJsonObject{{"id", id},
                                  {"body", textBody("Their words")},
                                  {"version", 2},
                                  {"created_at", now},
                                  {"updated_at", now},
                                  {"modified_at", now}});
    // The local copy is changed and raised by one version as well, and marked Pending, so the next
    // sync finds both sides changed since the one before.
    Note mine = *m_hub->notes()->getById(id);
    mine.body = textBody("My words");
    mine.version += 1;
    mine.syncStatus = SyncStatus::Pending;
    QVERIFY(m_hub->notes()->update(mine));
    QVERIFY(syncOnce());
    QTRY_VERIFY(notice->isVisible());
    // The notice names the note by the title it has now, "Their words", since the other text is
    // the one that won.
    const QString told =
        QStringLiteral("Their words: Changed on another computer; your version is in Version History");
    QVERIFY(notice->text().contains(told));
    // The preferences' sync status names it as well.
    {
        // The dialog is created after the conflict, so it has to read the notice from the engine's
        // present state. Its label shows the state name, a newline and then the same sentence.
        SettingsDialog settings(m_hub.get(), nullptr);
        QCOMPARE(settings.findChild<QLabel*>(QStringLiteral("syncStatusLabel"))->text(),
                 SyncEngine::stateDisplayName(m_hub->syncEngine()->state()) + QLatin1Char('\n') + told);
    }

    // Emits the label's signal just as a click on the link would. The QVERIFY also fails if no
    // such method can be invoked.
    QVERIFY(QMetaObject::invokeMethod(notice, "linkActivated", Q_ARG(QString, QStringLiteral("history"))));
    const QList<VersionHistoryDialog*> dialogs = window->findChildren<VersionHistoryDialog*>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->isVisible());
    // Opening the history counts as having seen the notice: the engine forgets the replaced note
    // and the label disappears.
    QVERIFY(m_hub->syncEngine()->replacedNotes().isEmpty());
    QVERIFY(!notice->isVisible());
    dialogs.first()->close();
}

// Supplies main with a QApplication and runs the slots. The moc file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
