/*
 * Opens notes in windows of their own through AppState and checks what happens when such a window
 * is trashed, closed, quit or refused a write. Each case runs between init(), which builds a data
 * directory and a hub on it, and cleanup(), which takes them down in the opposite order.
 * insertNote() puts a row in the store, openWindow() asks the hub for its window and shortens the
 * autosave delay, and typeAtEnd() makes an edit. A message box blocks the call that raises it, so
 * its answer is set up before that call.
 */
#include "hub/AppState.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "io/SampleNotesLoader.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMessageBox>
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

class TestNoteWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, but init() and cleanup() around each test function and around each
    // row of one with a _data() partner. headerTrashAsksFirst() therefore gets a new hub and store
    // three times.
    void initTestCase();
    void init();
    void cleanup();

    void headerTrashAsksFirst_data();
    void headerTrashAsksFirst();
    void readOnlyNoteIsNeverDisposed();
    void geometryComesBackForTheSameNote();
    void refusedSaveIsNeverAnnounced();
    void refusedSaveKeepsWindowOpen();
    void quitWaitsForRefusedNoteWindow();
    void hubGoingAwayClosesRefusedWindow();
    void attachmentFailureIsShown();

private:
    QString insertNote(const QString& body, const QString& owner = QString(),
                       const QString& permission = QString());
    NoteWindow* openWindow(const QString& id);
    static void typeAtEnd(NoteWindow* window, const QString& text);

    // Declared before m_hub, so that even without cleanup() the hub would be destroyed first and
    // its data directory after it.
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<AppState> m_hub;
};

void TestNoteWindow::initTestCase()
{
    // Every service address points at a closed local port: nothing leaves this machine.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number can be read only while the socket
    // listens, so the probe is closed after serverPort().
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    // The proxy catches connections to hosts that pointServicesAt() does not redirect: they go to
    // the same closed port and fail there.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closed));
    probe.close();
    pointServicesAt(closed);
}

void TestNoteWindow::init()
{
    m_data = std::make_unique<TestDataDir>();
    m_hub = std::make_unique<AppState>();
    // The factory and the hook are both set before initialize(), so they are in place for whatever
    // it starts.
    NoteWindow::installFactory(m_hub.get());
    m_hub->setWelcomeNotesHook(&SampleNotesLoader::insertWelcomeNotesIfFirstRun);
    QVERIFY(m_hub->initialize());
}

void TestNoteWindow::cleanup()
{
    m_hub.reset();
    // Windows closed with deleteLater() are destroyed here, since no event loop runs between tests
    // to do it. The data directory still exists at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

QString TestNoteWindow::insertNote(const QString& body, const QString& owner, const QString& permission)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note.body = body;
    note.ownerId = owner;
    note.permission = permission;
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    // An empty string tells the caller that the store did not take the note.
    return m_hub->notes()->insert(note) ? note.id : QString();
}

// The hub call hands back no window, so the window is searched for among the application's
// top-level widgets by the note it shows. Returns nullptr if there is none. The short save delay
// lets autosave tests finish quickly; a test that wants no autosave sets a long one afterwards.
NoteWindow* TestNoteWindow::openWindow(const QString& id)
{
    m_hub->openNoteInWindow(id);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<NoteWindow*>(widget);
        // A closed window stays in the list until its deferred deletion has run, so a match must
        // also be visible.
        if (window && window->isVisible() && window->noteIdShown() == id) {
            window->noteEditor()->setSaveDelay(kShortDelayMs);
            return window;
        }
    }
    return nullptr;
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
    // A QPointer, because answering Yes destroys the window during the test and the last check
    // needs to see that.
    QPointer<NoteWindow> window = openWindow(id);
    QVERIFY(window);

    QString title;
    QString text;
    // This and the format below start at values the checks reject, so the test also fails if no
    // question ever appears.
    bool defaultIsNo = false;
    Qt::TextFormat format = Qt::AutoText;
    answerNextModal<QMessageBox>(this, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    NoteHeaderBar* header = window->findChild<NoteHeaderBar*>();
    QVERIFY(header);
    // The signal stands for a click in the header. It returns only after the question has been
    // answered, so the captured values can be compared straight away.
    emit header->deleteRequested();

    QCOMPARE(title, QStringLiteral("Move to Trash"));
    QCOMPARE(text, QStringLiteral("Move \"%1\" to Trash?").arg(noteTitle));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(defaultIsNo);
    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    // With confirm true the note must be in the trash and its window no longer registered; with
    // false it is the other way round on both counts.
    QCOMPARE(note->isDeleted(), confirm);
    QCOMPARE(m_hub->isNoteOpenInWindow(id), !confirm);
    if (confirm)
        QTRY_VERIFY(window.isNull());
}

void TestNoteWindow::readOnlyNoteIsNeverDisposed()
{
    // Someone else's empty note, shared to read only.
    const QString id = insertNote(QStringLiteral(R"([{"insert":"\n"}])"), QStringLiteral("owner-1"),
                                  QStringLiteral("view"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    QVERIFY(window->noteEditor()->isReadOnly());
    // The body is a single line feed and nothing was typed. Closing must still leave the note in
    // place and out of the trash.
    window->close();

    const std::optional<Note> note = m_hub->notes()->getById(id);
    QVERIFY(note);
    QVERIFY(!note->isDeleted());
    // The stored geometry shows that the close ran its full course and did not merely leave the
    // note alone by stopping early.
    QVERIFY(m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());
}

void TestNoteWindow::geometryComesBackForTheSameNote()
{
    const QString id = insertNote(QStringLiteral(R"([{"insert":"Kept\n"}])"));
    NoteWindow* window = openWindow(id);
    QVERIFY(window);
    // No geometry is stored for a new note's id, so the window opens at its default size.
    QCOMPARE(window->size(), QSize(960, 760));
    window->resize(700, 520);
    window->close();
    // Destroys the first window for good, so the size seen below can only come from the stored
    // geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    NoteWindow* again = openWindow(id);
    QVERIFY(again);
    QCOMPARE(again->size(), QSize(700, 520));

    // Another note keeps the default size.
    NoteWindow* other = openWindow(insertNote(QStringLiteral(R"([{"insert":"Other\n"}])")));
    QVERIFY(other);
    QCOMPARE(other->size(), QSize(960, 760));
}

// Puts the cursor at the end of the first paragraph and types there with real key events: "Draft"
// and " refused" give "Draft refused". The bodies used here have one paragraph, so this is the end
// of the text.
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
    const QString title = window->windowTitle();
    QSignalSpy announced(m_hub.get(), &AppState::noteUpdatedExternally);
    QSignalSpy saved(editor, &NoteEditor::savedStateChanged);
    // noteModified is emitted for the refused save too, which makes it the count of attempts;
    // success is read from the other two spies.
    QSignalSpy attempts(editor, &NoteEditor::noteModified);
    {
        RefusedWrites refused("UPDATE", "notes");
        QVERIFY(refused.isActive());
        // Must be registered before the write. Qt Test also fails the test if the expected message
        // never comes, so this proves that the store really refused.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        // After the refused autosave the editor tries again only much later, so what
        // the refusal left can be looked at.
        connect(
            editor, &NoteEditor::noteModified, this, [editor] { editor->setSaveDelay(60000); },
            Qt::SingleShotConnection);
        typeAtEnd(window, QStringLiteral(" refused"));
        QTRY_COMPARE(attempts.count(), 1);

        QCOMPARE(announced.count(), 0);
        QVERIFY(editor->isModified());
        QCOMPARE(saved.last().at(0).toBool(), false);
        // A stored save would have raised the version to 2.
        QCOMPARE(m_hub->notes()->getById(id)->version, 1);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Draft refused"));
    }
    // The next attempt, once the store takes writes again, is stored and announced.
    editor->setSaveDelay(kShortDelayMs);
    // Nothing is typed in between: the editor still holds the refused text and its own retry
    // delivers it.
    QTRY_COMPARE(announced.count(), 1);
    QCOMPARE(announced.first().at(0).toString(), id);
    // The announcement carries the window that made the change, so a listener can tell its own
    // saves from those of others.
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
        answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // close() returns false when the window turns the close down. The box is shown and
        // answered inside this call.
        QVERIFY(!window->close());

        QCOMPARE(title, QStringLiteral("Save Failed"));
        QVERIFY2(text.contains(QStringLiteral("database or disk is full")), qPrintable(text));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(m_hub->isNoteOpenInWindow(id));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(announced.count(), 0);
        QCOMPARE(window->noteEditor()->toPlainText(), QStringLiteral("Draft kept"));
        QVERIFY(window->noteEditor()->isModified());
        // A refused close must not record the geometry either, as the window is still in use.
        QVERIFY(!m_hub->preferences()->get(QStringLiteral("note_window_geom/%1").arg(id)).has_value());
    }

    // Once the store takes the text, the window closes with it stored.
    QVERIFY(window->close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Draft kept"));
    // The window is deleted through the event loop, so its end is waited for.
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

    // Lasts until the end of the test. Locals go in reverse order, so the store takes writes again
    // before the main window is destroyed and before cleanup() removes the hub.
    RefusedWrites refused("UPDATE", "notes");
    QVERIFY(refused.isActive());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    QWidget* warnedOver = nullptr;
    QString title;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        warnedOver = box->parentWidget();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    main.onQuit();

    QCOMPARE(title, QStringLiteral("Save Failed"));
    // The warning must belong to the window holding the unsaved text, not to the main window where
    // the quit began.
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
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("closed with an edit the store refused"));
        // No window may outlive the hub it works through: this close cannot wait, so
        // it asks nothing and says in the log what was lost.
        const QPointer<QTimer> answerer = answerNextModal([](QWidget* box) { box->close(); }, 500);
        // Destroying the hub closes the window on the spot. The answerer is there so that a box
        // shown by mistake would be closed and not block the test.
        m_hub.reset();
        // Keeps an unused answerer from acting on a box in a later test. If the timer is already
        // gone the pointer is null and the delete does nothing.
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
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("scanned");
    // Closing flushes the content to disk before the editor reads the file by its path.
    file.close();

    // Refuses new attachment rows only; writes to the notes table still go through.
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
    // The box comes up after insertAttachmentFromPath() has returned false, so it is waited for
    // here.
    QTRY_COMPARE(title, QStringLiteral("Attachment Failed"));
    QVERIFY2(text.contains(QStringLiteral("database or disk is full")), qPrintable(text));
    QCOMPARE(shownOver, window);
    QVERIFY(m_hub->attachments()->getByNoteId(id).isEmpty());
}

QTEST_MAIN(TestNoteWindow)
#include "tst_app_notewindow.moc"
