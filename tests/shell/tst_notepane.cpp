/*
 * Runs note commands from the main window and from a separate note window, and checks what becomes
 * of an edit that has not been stored yet. Each test inserts a note, opens it through openIn,
 * types with the autosave held off, and then emits the header bar's signal or triggers the menu
 * action, as a click would. For some rows the store refuses updates while the command runs. A
 * modal dialog would hold the test inside the command, so something must be ready to close it
 * before the command starts. Every row works on its own data directory and hub, built in init and
 * torn down in cleanup.
 */
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "hub/AppState.h"
#include "screens/MoveToNotebookDialog.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "support/ModalAnswer.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// Closes every modal window that opens while it lives and notes what each one was:
// a message box by its title, any other dialog by its class.
class ModalRecorder : public QObject
{
public:
    // Polling starts at once, and its ticks are delivered by whichever event loop is running,
    // including the nested one of a modal dialog. That is how a dialog opened by a blocking exec()
    // gets closed.
    ModalRecorder()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalRecorder::poll);
        m_timer.start();
    }

    // Titles and class names in the order the windows were met, so a test can compare the whole
    // list and notice an extra dialog as well as a missing one.
    QStringList seen;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A window can still be the active modal one on the next tick, while it is closing.
        // Remembering it keeps it from being recorded twice.
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.append(box->windowTitle());
            // button() gives null when the box has no OK button; such a box is rejected instead,
            // so it cannot stay open.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
            dialog->reject();
        }
    }

    QTimer m_timer;
    // Becomes null when the window is deleted, so a later dialog created at the same address is
    // not mistaken for the one already handled.
    QPointer<QWidget> m_last;
};

// A known text put on the clipboard before each command; finding it unchanged afterwards shows
// that nothing was copied.
QString untouchedClipboard()
{
    return QStringLiteral("clipboard before the command");
}

} // namespace

// Both kinds of window show a note through the same pane; its commands follow one
// rule for an edit the store refuses.
class TestNotePane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedSaveStopsTheCommand_data();
    void refusedSaveStopsTheCommand();
    void moveKeepsTheUnsavedEdit_data();
    void moveKeepsTheUnsavedEdit();

private:
    QString insertNote(const QString& text);
    // The window showing note `id`, with its editor.
    QMainWindow* openIn(const QString& kind, const QString& id, NoteEditor** editor);
    // Types `text` at the end of the first line, with the autosave held off.
    static void typeWithoutSaving(NoteEditor* editor, const QString& text);

    QTcpServer m_deadEnd;
    // The window uses the hub and the hub uses the data directory, so they are declared in the
    // order they are built and must go in reverse.
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<AppState> m_hub;
    std::unique_ptr<MainWindow> m_main;
};

// Port 0 lets the system pick a free port, so serverPort() is known only once listen() has
// succeeded. This runs once, before the first init creates a hub.
void TestNotePane::initTestCase()
{
    // Service addresses point at a local port that answers nothing.
    QVERIFY(m_deadEnd.listen(QHostAddress::LocalHost, 0));
    pointServicesAt(m_deadEnd.serverPort());
}

void TestNotePane::init()
{
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    m_hub = std::make_unique<AppState>();
    // openIn expects openNoteInWindow to produce a NoteWindow, so the factory is installed again
    // for each new hub.
    NoteWindow::installFactory(m_hub.get());
    QVERIFY(m_hub->initialize());
}

void TestNotePane::cleanup()
{
    // Does nothing for rows that opened only a note window, since m_main is still null then.
    m_main.reset();
    m_hub.reset();
    // Objects handed to deleteLater() would otherwise wait for an event loop. Flushing them here
    // destroys them before the data directory goes and before the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

// Returns the new note's id, or an empty string when the insert fails. The text goes into the JSON
// unescaped, so it must hold no quotes or backslashes: "Stored" becomes [{"insert":"Stored\n"}],
// where \n is the JSON escape and not a real line break.
QString TestNotePane::insertNote(const QString& text)
{
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note.body = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return m_hub->notes()->insert(note) ? note.id : QString();
}

// The caller does not own the returned window: the main window belongs to m_main and is destroyed
// in cleanup. When no note window shows the id, the result is null and *editor keeps the value it
// had.
QMainWindow* TestNotePane::openIn(const QString& kind, const QString& id, NoteEditor** editor)
{
    if (kind == QLatin1String("main")) {
        // The current note is set before the window exists, so the window has to take it from the
        // hub while it is being built.
        m_hub->setCurrentNoteId(id);
        m_main = std::make_unique<MainWindow>(m_hub.get());
        m_main->show();
        *editor = m_main->findChild<NoteEditor*>();
        return m_main.get();
    }
    m_hub->openNoteInWindow(id);
    // openNoteInWindow's result is not used here; the window is found among the top-level widgets
    // by the note it shows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<NoteWindow*>(widget);
        if (window && window->noteIdShown() == id) {
            *editor = window->noteEditor();
            return window;
        }
    }
    return nullptr;
}

void TestNotePane::typeWithoutSaving(NoteEditor* editor, const QString& text)
{
    editor->setSaveDelay(60000);
    editor->setFocus();
    // Start followed by EndOfBlock lands behind the first line's last character, so typing "
    // typed" into "Stored" gives "Stored typed". Real key events are used so that the editor marks
    // itself modified as it would for a user.
    editor->moveCursor(QTextCursor::Start);
    editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(editor, text);
}

void TestNotePane::refusedSaveStopsTheCommand_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    // What the command shows when the store takes the edit: the check that it runs at all.
    QTest::addColumn<QString>("firstDialog");
    // True for the commands that write to the clipboard; read only in the rows where the save
    // succeeds.
    QTest::addColumn<bool>("copies");

    // Two kinds of window, two outcomes and four commands give 16 rows; print preview, run only in
    // the main window, adds two more.
    const QStringList kinds{QStringLiteral("main"), QStringLiteral("note")};
    for (const QString& kind : kinds) {
        for (const bool refused : {true, false}) {
            const char* how = refused ? "refused" : "stored";
            QTest::addRow("%s window, export, %s", qPrintable(kind), how)
                << kind << QStringLiteral("export") << refused << QStringLiteral("ExportDialog") << false;
            QTest::addRow("%s window, copy as Markdown, %s", qPrintable(kind), how)
                << kind << QStringLiteral("markdown") << refused << QString() << true;
            QTest::addRow("%s window, copy as HTML, %s", qPrintable(kind), how)
                << kind << QStringLiteral("html") << refused << QString() << true;
            QTest::addRow("%s window, print, %s", qPrintable(kind), how)
                << kind << QStringLiteral("print") << refused << QStringLiteral("QPrintDialog") << false;
        }
    }
    for (const bool refused : {true, false})
        QTest::addRow("main window, print preview, %s", refused ? "refused" : "stored")
            << QStringLiteral("main") << QStringLiteral("preview") << refused
            << QStringLiteral("QPrintPreviewDialog") << false;
}

void TestNotePane::refusedSaveStopsTheCommand()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(QString, firstDialog);
    QFETCH(bool, copies);

    const QString id = insertNote(QStringLiteral("Stored"));
    NoteEditor* editor = nullptr;
    // The command may run nested event loops, in which a window could be deleted. The guarded
    // pointer turns null in that case, which the last check of this test looks for.
    QPointer<QMainWindow> window = openIn(kind, id, &editor);
    QVERIFY(window);
    QVERIFY(editor);
    QCOMPARE(editor->noteId(), id);
    // Only the command stores the edit.
    typeWithoutSaving(editor, QStringLiteral(" typed"));
    // Without a pending edit the command would have nothing to store, and a refused row would
    // prove nothing.
    QVERIFY(editor->isModified());
    QGuiApplication::clipboard()->setText(untouchedClipboard());

    auto* header = window->findChild<NoteHeaderBar*>();
    QVERIFY(header);
    std::unique_ptr<RefusedWrites> refusal;
    if (refused) {
        // Set up only after the note is inserted and opened, so the refusal is limited to updates
        // made from here on.
        refusal = std::make_unique<RefusedWrites>("UPDATE", "notes");
        QVERIFY(refusal->isActive());
        // Must be registered before the command. The test also fails if this warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    }
    // Has to exist before the signal is emitted, because the connected slots, and any dialog they
    // open, run before emit returns.
    ModalRecorder modals;
    if (command == QLatin1String("export")) {
        emit header->exportRequested();
    } else if (command == QLatin1String("markdown")) {
        emit header->copyAsMarkdownRequested();
    } else if (command == QLatin1String("html")) {
        emit header->copyAsHtmlRequested();
    } else if (command == QLatin1String("print")) {
        emit header->printRequested();
    } else {
        // The preview has no header signal in this test, so it is looked up by its exact text in
        // the first menu of the menu bar.
        QAction* preview = nullptr;
        for (QAction* action : window->menuBar()->actions().constFirst()->menu()->actions())
            if (action->text() == QLatin1String("Print Preview..."))
                preview = action;
        QVERIFY(preview);
        preview->trigger();
    }

    if (refused) {
        // One warning that says why, and nothing else: no dialog of the command, no
        // clipboard text.
        QCOMPARE(modals.seen, QStringList{QStringLiteral("Save Failed")});
        QCOMPARE(QGuiApplication::clipboard()->text(), untouchedClipboard());
        // The clipboard was filled with plain text only, so any HTML on it would have come from
        // the command.
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
        // The inserted note has version 1; a number still at 1 shows that no update reached the
        // store.
        QCOMPARE(m_hub->notes()->getById(id)->version, 1);
        QVERIFY(editor->isModified());
        QCOMPARE(editor->toPlainText(), QStringLiteral("Stored typed"));
        // The store takes writes again before the window goes.
        refusal.reset();
    } else {
        // The copy commands open no dialog, so their expected list is empty. Any extra window,
        // such as a save warning, fails the comparison.
        QCOMPARE(modals.seen, firstDialog.isEmpty() ? QStringList() : QStringList{firstDialog});
        // Read back from the store, not from the editor: the typed words must have been saved by
        // the command itself.
        QCOMPARE(m_hub->notes()->getById(id)->title(), QStringLiteral("Stored typed"));
        if (copies)
            QVERIFY(QGuiApplication::clipboard()->text().startsWith(QLatin1String("Stored typed")));
    }
    QVERIFY(window);
}

void TestNotePane::moveKeepsTheUnsavedEdit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("main window") << QStringLiteral("main");
    QTest::newRow("note window") << QStringLiteral("note");
}

void TestNotePane::moveKeepsTheUnsavedEdit()
{
    QFETCH(QString, kind);
    Notebook home;
    home.id = UuidGenerator::create();
    home.name = QStringLiteral("Home");
    home.createdAt = home.updatedAt = QDateTime::currentDateTimeUtc();
    // The notebook is stored before the window opens, so the move dialog can offer it.
    QVERIFY(m_hub->notebooks()->insert(home));
    const QString id = insertNote(QStringLiteral("Stored"));
    NoteEditor* editor = nullptr;
    QMainWindow* window = openIn(kind, id, &editor);
    QVERIFY(window);
    typeWithoutSaving(editor, QStringLiteral(" typed"));

    // The answer is arranged before the signal, since the dialog blocks inside emit. The lambda
    // holds home by reference, which stays alive until this test returns.
    answerNextModal<MoveToNotebookDialog>(this, [&home](MoveToNotebookDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toString() == home.id)
                list->setCurrentRow(row);
        dialog->accept();
    });
    emit window->findChild<NoteHeaderBar*>()->moveToNotebookRequested();

    // The move itself is written to the store although the text edit is still pending.
    QCOMPARE(m_hub->notes()->getById(id)->notebookId, home.id);
    // What was typed stays in the editor, still to be stored.
    QCOMPARE(editor->toPlainText(), QStringLiteral("Stored typed"));
    QVERIFY(editor->isModified());
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("notebookChip"))->text(), home.name);
    // Both kinds of window have the chip, while this label is looked for only in the note window.
    if (kind == QLatin1String("note"))
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("notebookLabel"))->text(), home.name);
}

QTEST_MAIN(TestNotePane)
#include "tst_notepane.moc"
