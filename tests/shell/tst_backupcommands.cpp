/*
 * Drives BackupCommands with a real AppState, a temporary data folder and a local SyncTestServer,
 * and checks the boxes, the status bar and the stored notes that result. init() builds these anew
 * for each test and cleanup() takes them down in reverse. A modal box holds up the call that opens
 * it, so a test queues its answer first, then calls backupTo or restoreFrom, and the handler
 * copies what it saw into a Shown for the test to compare. A signed-in restore goes on after
 * restoreFrom returns, so those tests wait for the closing box.
 */
#include "shell/BackupCommands.h"

#include "OmbrAccount/Client.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/BackupService.h"
#include "server/SyncTestServer.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

// What a handler saw while a box was up, copied out because the box is closed by the time the test
// compares. An empty title means that no box has been recorded yet, which some tests wait on and
// one relies on to show that nothing came up.
struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Paths and the server's words reach these boxes: they must show them as text.
    Qt::TextFormat format = Qt::AutoText;
    // Taken from the question by answerQuestionThenRecord; the other fields come from the box
    // after it, so one Shown can cover two boxes.
    Qt::TextFormat questionFormat = Qt::AutoText;
    // This and the next two are sampled while the box is on screen, before its button is clicked,
    // so they show what had already ended by then.
    bool progressStillOpen = false;
    bool syncing = false;
    int pulls = 0; // note pulls the server had seen when the box came up
};

// Searches every widget of the application, as the tests hold no pointer to the progress dialog.
// The visibility check leaves out a dialog that is hidden but not yet deleted.
bool progressWindowOpen()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qobject_cast<QProgressDialog*>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

class TestBackupCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupReportsItsCount();
    void failedBackupIsShown();
    void fileDialogs();
    void signedOutRestore();
    void unreadableBackupIsShown();
    void signedInRestoreSyncsBeforeAndAfter();
    void failedFirstSyncChangesNothing();
    void failedSecondSyncKeepsTheRestore();
    void unreadableBackupSignedInSkipsTheSecondSync();

private:
    Note addNote(const QString& text);
    QString text(const QString& noteId) const;
    // Backs the store up, then changes the note to "changed later" (at `version` when
    // given); the backup's path.
    QString backUpThenChange(const QString& noteId, int version = 0);
    // Answers the next question with `button` and records the box that follows it.
    void answerQuestionThenRecord(QMessageBox::StandardButton button, Shown* shown);
    void recordNextBox(Shown* shown);
    void signIn();

    std::unique_ptr<SyncTestServer> m_server;
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QMainWindow> m_window;
    // A plain pointer that cleanup() leaves as it is, so it may be used only between init() and
    // the end of the same test.
    BackupCommands* m_commands = nullptr;
};

void TestBackupCommands::init()
{
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->start());
    // The port is known only once the server has started, and AppState is made after this line so
    // that it is set up with the test server's address.
    pointServicesAt(m_server->port());
    m_data = std::make_unique<TestDataDir>();
    m_files = std::make_unique<QTemporaryDir>();
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    m_window = std::make_unique<QMainWindow>();
    m_commands = new BackupCommands(m_state.get(), m_window.get());
}

// The window goes before the state that its commands use, and the server last, so that nothing
// still alive loses what it works on.
void TestBackupCommands::cleanup()
{
    m_window.reset();
    m_state.reset();
    // Objects released with deleteLater() are deleted here, while the data folder and the server
    // still exist; with no event loop running they would otherwise outlive both.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_files.reset();
    m_data.reset();
    m_server.reset();
}

// The caller gets the note back mainly for its id, by which the stored copy is looked up later.
// The version is left at its default.
Note TestBackupCommands::addNote(const QString& text)
{
    Note note;
    note.id = UuidGenerator::create();
    note.body = textBody(text);
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    m_state->notes()->insert(note);
    return note;
}

// The order matters: the archive must hold the note's first text, so the export comes before the
// edit. An empty result means that the export or the update failed, and callers check for it. The
// note must already be stored, since the lookup is dereferenced unchecked.
QString TestBackupCommands::backUpThenChange(const QString& noteId, int version)
{
    const QString path = m_files->filePath(QStringLiteral("backup.zip"));
    if (BackupService::exportBackup(path, m_state.get()).errors != 0)
        return QString();
    Note edited = *m_state->notes()->getById(noteId);
    edited.body = textBody(QStringLiteral("changed later"));
    // Zero keeps the version the note has. With 2 the changed note is newer than its backed-up
    // copy, so a restore has to go above 2 to win on the server.
    if (version > 0)
        edited.version = version;
    return m_state->notes()->update(edited) ? path : QString();
}

// The notes here have one line, so the title stands for the whole text. A note that is gone gives
// an empty string.
QString TestBackupCommands::text(const QString& noteId) const
{
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    return note ? note->title() : QString();
}

// Queues the handler and returns at once; the box is seen when a later call opens it. Everything
// is read before the click, because the click ends the box and lets the waiting code go on.
void TestBackupCommands::recordNextBox(Shown* shown)
{
    SyncEngine* engine = m_state->syncEngine();
    SyncTestServer* server = m_server.get();
    answerNextModal<QMessageBox>(this, [shown, engine, server](QMessageBox* box) {
        // Counted while the box holds things up, so pulls made after it closes are not included.
        shown->pulls = server->count("GET", QStringLiteral("/sync/pull"));
        shown->title = box->windowTitle();
        shown->text = box->text();
        shown->icon = box->icon();
        shown->format = box->textFormat();
        shown->progressStillOpen = progressWindowOpen();
        shown->syncing = engine->state() == SyncEngine::Syncing;
        box->button(QMessageBox::Ok)->click();
    });
}

// The answer for the second box is queued before the first is clicked, because the second can open
// before control comes back here. After any button but Yes no box is expected, so nothing is
// queued that could catch a later one.
void TestBackupCommands::answerQuestionThenRecord(QMessageBox::StandardButton button, Shown* shown)
{
    answerNextModal<QMessageBox>(this, [this, button, shown](QMessageBox* box) {
        shown->questionFormat = box->textFormat();
        if (button == QMessageBox::Yes)
            recordNextBox(shown);
        box->button(button)->click();
    });
}

void TestBackupCommands::signIn()
{
    // The spy is made before the session is set, so that even a sync that ends quickly is counted.
    QSignalSpy completed(m_state->syncEngine(), &SyncEngine::syncCompleted);
    m_state->ombrAccount()->setSession(m_server->issueToken());
    // Signing in starts a sync at once; the tests start from its end.
    QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 1, 15000);
    // A finished sync does not by itself show that the engine is idle, so its state is awaited
    // too; a test that counts pulls must not start in the middle of a sync.
    QTRY_VERIFY(m_state->syncEngine()->state() != SyncEngine::Syncing);
}

// A note in the trash is part of the backup: one live note and one trashed note give "2 notes".
void TestBackupCommands::backupReportsItsCount()
{
    addNote(QStringLiteral("one"));
    const Note trashed = addNote(QStringLiteral("two"));
    QVERIFY(m_state->notes()->softDelete(trashed.id));
    const QString path = m_files->filePath(QStringLiteral("backup.zip"));
    m_commands->backupTo(path);
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Backup saved: 2 notes"));
    QVERIFY(QFileInfo(path).isFile());
}

// The folder does not exist, so the archive cannot be made. Its name holds markup, which would
// vanish from the message if the box took the text as rich text. Only the start of the message is
// compared, as the rest names the cause.
void TestBackupCommands::failedBackupIsShown()
{
    Shown shown;
    recordNextBox(&shown);
    m_commands->backupTo(m_files->filePath(QStringLiteral("no <b>such</b> folder/backup.zip")));
    QCOMPARE(shown.title, QStringLiteral("Backup Failed"));
    QVERIFY2(shown.text.startsWith(QStringLiteral("Failed to create ZIP: ")), qPrintable(shown.text));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.format, Qt::PlainText);
    // No success message may be left behind by a backup that failed.
    QVERIFY(m_window->statusBar()->currentMessage().isEmpty());
}

// Goes through the commands that ask for a file, while the other tests pass a path directly. The
// name field is looked up by the object name that Qt's own file dialog gives it.
void TestBackupCommands::fileDialogs()
{
    addNote(QStringLiteral("kept"));
    // Cancelling either dialog does nothing.
    QString proposed, caption, filter;
    answerNextModal<QFileDialog>(this, [&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        filter = dialog->nameFilters().join(QLatin1Char(';'));
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        dialog->reject();
    });
    m_commands->backupDatabase();
    QCOMPARE(caption, QStringLiteral("Save Backup"));
    QCOMPARE(proposed, QStringLiteral("ombrel-notes-backup.zip"));
    QCOMPARE(filter, QStringLiteral("ZIP Archive (*.zip)"));
    QVERIFY(m_window->statusBar()->currentMessage().isEmpty());

    answerNextModal<QFileDialog>(this, [&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        dialog->reject();
    });
    m_commands->restoreDatabase();
    QCOMPARE(caption, QStringLiteral("Select Backup"));

    // A chosen file is written.
    const QString path = m_files->filePath(QStringLiteral("chosen.zip"));
    answerNextModal<QFileDialog>(this, [&](QFileDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // QFileDialog makes accept() protected while QDialog has it public, so the cast gives
        // access; the call is virtual and still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    m_commands->backupDatabase();
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Backup saved: 1 notes"));
}

void TestBackupCommands::signedOutRestore()
{
    const Note kept = addNote(QStringLiteral("kept"));
    const QString path = m_files->filePath(QStringLiteral("backup.zip"));
    QCOMPARE(BackupService::exportBackup(path, m_state.get()).errors, 0);
    // The note is removed outright, not trashed, so the restore below has one note to import.
    QVERIFY(m_state->notes()->hardDelete(kept.id));

    // No: nothing happens.
    Shown shown;
    answerQuestionThenRecord(QMessageBox::No, &shown);
    m_commands->restoreFrom(path);
    QVERIFY(m_state->notes()->getAll().isEmpty());
    // Still empty, so no result box followed the refusal.
    QVERIFY(shown.title.isEmpty());

    // Answered by hand because this test checks the question's full wording, which
    // answerQuestionThenRecord does not keep.
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Restore Backup"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(),
                 QStringLiteral(
                     "Import notes from backup? Notes you already have are kept as they are: those with "
                     "the same ID as a note in the backup are skipped, and nothing is rolled back."));
        recordNextBox(&shown);
        box->button(QMessageBox::Yes)->click();
    });
    m_commands->restoreFrom(path);
    QCOMPARE(shown.title, QStringLiteral("Restore Complete"));
    QCOMPARE(shown.text,
             QStringLiteral("Imported: 1\nSkipped (already here, kept as they are): 0\nErrors: 0"));
    QCOMPARE(shown.icon, QMessageBox::Information);
    QCOMPARE(shown.format, Qt::PlainText);
    QCOMPARE(text(kept.id), QStringLiteral("kept"));

    // Everything is there already.
    shown = Shown();
    // The same archive again: its one note is now in the store, so the counts turn from 1 imported
    // and 0 skipped to 0 and 1. Shown was cleared so that the first result cannot pass for the
    // second.
    answerQuestionThenRecord(QMessageBox::Yes, &shown);
    m_commands->restoreFrom(path);
    QCOMPARE(shown.text,
             QStringLiteral("Imported: 0\nSkipped (already here, kept as they are): 1\nErrors: 0"));
}

void TestBackupCommands::unreadableBackupIsShown()
{
    const QString path = m_files->filePath(QStringLiteral("broken.zip"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive");
    // Closed before the restore so that the bytes are on disk when the archive is read.
    file.close();

    Shown shown;
    answerQuestionThenRecord(QMessageBox::Yes, &shown);
    m_commands->restoreFrom(path);
    QCOMPARE(shown.title, QStringLiteral("Restore Failed"));
    QCOMPARE(
        shown.text,
        QStringLiteral("The backup could not be read, so nothing was restored:\nFailed to extract backup"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.format, Qt::PlainText);
}

// The versions tell the story: the note is backed up, changed at version 2 and uploaded as 2 on
// signing in. The restore puts the old text back, and it reaches the server as version 3.
void TestBackupCommands::signedInRestoreSyncsBeforeAndAfter()
{
    const Note note = addNote(QStringLiteral("as backed up"));
    const QString path = backUpThenChange(note.id, 2);
    QVERIFY(!path.isEmpty());
    signIn();
    QCOMPARE(m_server->note(note.id).value(QStringLiteral("version")).toInt(), 2);

    QString question;
    Shown shown;
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        question = box->text();
        recordNextBox(&shown);
        box->button(QMessageBox::Yes)->click();
    });
    // Read after signIn() has finished, so its pulls do not count towards the two expected below.
    const int pullsBefore = m_server->count("GET", QStringLiteral("/sync/pull"));
    m_commands->restoreFrom(path);
    // restoreFrom has returned while the first sync is still under way, so the outcome has to be
    // waited for.
    QVERIFY(progressWindowOpen());
    QTRY_COMPARE_WITH_TIMEOUT(shown.title, QStringLiteral("Restore Complete"), 15000);

    QVERIFY(question.startsWith(QStringLiteral("Restore this backup to your account?")));
    QVERIFY(question.endsWith(QStringLiteral("Notes that are not in the backup are kept as they are: nothing "
                                             "else is rolled back.")));
    QCOMPARE(shown.text,
             QStringLiteral("Restored 1 items and synced them to your account. Notes that are not "
                            "in the backup were kept as they are."));
    QVERIFY(!shown.progressStillOpen);
    // One sync before and one after the restore, and the server has the backed-up text
    // at a version above both.
    QCOMPARE(shown.pulls - pullsBefore, 2);
    QCOMPARE(text(note.id), QStringLiteral("as backed up"));
    QCOMPARE(m_server->note(note.id).value(QStringLiteral("version")).toInt(), 3);
    // Synced shows that the restored note was not only written here but also uploaded.
    QCOMPARE(m_state->notes()->getById(note.id)->syncStatus, SyncStatus::Synced);
}

void TestBackupCommands::failedFirstSyncChangesNothing()
{
    const Note note = addNote(QStringLiteral("as backed up"));
    const QString path = backUpThenChange(note.id);
    QVERIFY(!path.isEmpty());
    signIn();

    SyncTestServer::Fault fault;
    fault.status = 500;
    // Set after signIn(), so that signing in succeeds and the first sync of the restore is the one
    // that fails.
    m_server->setFault("GET", QStringLiteral("/sync/pull*"), fault);
    Shown shown;
    answerQuestionThenRecord(QMessageBox::Yes, &shown);
    m_commands->restoreFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(shown.title, QStringLiteral("Restore Aborted"), 15000);
    QCOMPARE(shown.questionFormat, Qt::PlainText);
    QVERIFY2(
        shown.text.startsWith(QStringLiteral("Couldn't sync before restoring, so nothing was changed:\n")),
        qPrintable(shown.text));
    // Longer than the fixed sentence, so a reason does follow it, whatever its wording.
    QVERIFY(shown.text.size() >
            QStringLiteral("Couldn't sync before restoring, so nothing was changed:\n").size());
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.format, Qt::PlainText);
    QVERIFY(!shown.progressStillOpen);
    // The restore never ran: the backup holds "as backed up", but the later text is still there.
    QCOMPARE(text(note.id), QStringLiteral("changed later"));
}

void TestBackupCommands::failedSecondSyncKeepsTheRestore()
{
    const Note note = addNote(QStringLiteral("as backed up"));
    const QString path = backUpThenChange(note.id);
    QVERIFY(!path.isEmpty());
    signIn();

    // Nothing is pending now, so only the sync after the restore pushes.
    SyncTestServer::Fault fault;
    fault.status = 500;
    m_server->setFault("POST", QStringLiteral("/sync/push"), fault);
    Shown shown;
    answerQuestionThenRecord(QMessageBox::Yes, &shown);
    m_commands->restoreFrom(path);
    // Waits for any box and compares the title afterwards, so a wrong box fails with its own title
    // instead of running into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.title.isEmpty(), 15000);
    QCOMPARE(shown.title, QStringLiteral("Restore Complete"));
    QCOMPARE(shown.text, QStringLiteral("Restored 1 items. They'll finish uploading to your account "
                                        "automatically once syncing succeeds. Notes that are not in the "
                                        "backup were kept as they are."));
    QCOMPARE(text(note.id), QStringLiteral("as backed up"));
    // The restored note stays marked for upload, which is what lets a later sync finish the job
    // the message promises.
    QCOMPARE(m_state->notes()->getById(note.id)->syncStatus, SyncStatus::Pending);
}

// The sync before the restore runs as usual. Reading the archive then fails, and as nothing was
// changed there is nothing to upload.
void TestBackupCommands::unreadableBackupSignedInSkipsTheSecondSync()
{
    addNote(QStringLiteral("kept"));
    signIn();
    const QString path = m_files->filePath(QStringLiteral("broken.zip"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive");
    file.close();

    Shown shown;
    answerQuestionThenRecord(QMessageBox::Yes, &shown);
    const int pullsBefore = m_server->count("GET", QStringLiteral("/sync/pull"));
    m_commands->restoreFrom(path);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.title.isEmpty(), 15000);
    QCOMPARE(shown.title, QStringLiteral("Restore Failed"));
    QCOMPARE(
        shown.text,
        QStringLiteral("The backup could not be read, so nothing was restored:\nFailed to extract backup"));
    // The box is up with no second sync started.
    QVERIFY(!shown.syncing);
    QVERIFY(!shown.progressStillOpen);
    // One pull for the sync before the restore; a second sync would make it 2.
    QCOMPARE(shown.pulls - pullsBefore, 1);
}

// The .moc file is included below because a class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestBackupCommands)
#include "tst_backupcommands.moc"
