/*
 * Runs a whole MainWindow on a real AppState with a temporary store, drives it by keys, clicks and
 * emitted signals, and compares editor, list, sidebar and stored notes. A test adds its notes to
 * the empty store that init() leaves, then calls openWindow(), which finds the child widgets and
 * shortens the delays. Typed text reaches NoteRepository by the autosave or by a save that
 * switching, closing or exporting forces, and the views follow the repository's changes. Modal
 * dialogs are answered by handlers queued before the action that opens them, and RefusedWrites
 * makes the store turn writes down.
 */
#include "OmbrAccount/Client.h"
#include "core/DateUtil.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/Platform.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "hub/AppState.h"
#include "io/ExportService.h"
#include "screens/ExportDialog.h"
#include "screens/MoveToNotebookDialog.h"
#include "screens/NoteListWidget.h"
#include "screens/NotebookDialog.h"
#include "screens/NotebookListWidget.h"
#include "screens/WelcomeScreen.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "shell/StatusBar.h"
#include "support/ModalAnswer.h"
#include "support/NoteBody.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTextCursor>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newNoteIsTypedAndAutosaved();
    void switchingNotesSavesAndSnapshots_data();
    void switchingNotesSavesAndSnapshots();
    void autosavePlacesNoteLikeAFreshRead_data();
    void autosavePlacesNoteLikeAFreshRead();
    void listFollowsWritesLikeAFreshRead_data();
    void listFollowsWritesLikeAFreshRead();
    void changesElsewhereReachTheEditor();
    void startupLoadsRememberedNote();
    void headerBarFollowsTheOpenNote();
    void readOnlyNoteCannotBeEdited();
    void searchAndStenoOrder();
    void trashActsOnTheOpenNote();
    void trashSelectsNeighbour_data();
    void trashSelectsNeighbour();
    void trashWithQuestion();
    void trashQuestionShowsTitleAsText();
    void deletePreviousWordDoesNotTrash();
    void purgedOpenNoteIsCleared_data();
    void purgedOpenNoteIsCleared();
    void failedSaveIsNotShownAsSaved();
    void failedSaveKeepsNoteOnSwitch();
    void failedSaveKeepsWindowOpen();
    void trashElsewhereKeepsRefusedText();
    void attachmentFailureIsShown();
    void shortcutsAreUnambiguous();
    void sidebarSwitchesNotebooksAndCounts();
    void newRenameAndDeleteNotebook();
    void droppedNoteMovesWhenEditable_data();
    void droppedNoteMovesWhenEditable();
    void syncIconShowsTheStateFromTheStart();
    void welcomePageWhileSignedOut();
    void copiesGoThroughTheExportService();
    void headerBarMovesTheNote();
    void headerBarExports_data();
    void headerBarExports();

private:
    void openWindow();
    QString addNote(const QString& text, int minutesAgo, const QString& notebookId = {});
    Note stored(const QString& id) const;
    void selectRow(const QString& id);
    void typeInEditor(const QString& text);

    std::unique_ptr<TestDataDir> m_data;
    // Listens for the whole run but never accepts or answers, so a request sent to it gets no
    // reply.
    QTcpServer m_deadEnd;
    // Deleted by hand in cleanup(), because the window must go first and posted deletions must run
    // before the data folder goes.
    AppState* m_hub = nullptr;
    MainWindow* m_window = nullptr;
    // This and the widget pointers below belong to the window and are set by openWindow(). They
    // are no longer valid once cleanup() has deleted it, so a test must open its window before it
    // uses them.
    NoteEditor* m_editor = nullptr;
    NoteListWidget* m_list = nullptr;
    NoteHeaderBar* m_header = nullptr;
    QLineEdit* m_search = nullptr;
    NotebookListWidget* m_sidebar = nullptr;
    StatusBar* m_status = nullptr;
    QString addNotebook(const QString& name);
    QString statusNotebookText() const;
    int sidebarRow(int kind, const QString& notebookId = {}) const;
    void clickSidebarRow(int row);
};

// Runs once, before the first init(). Port 0 lets the system choose a free port, so runs side by
// side do not collide.
void TestMainWindow::initTestCase()
{
    // Service addresses point at a local port that answers nothing, so no test leaves
    // this machine.
    QVERIFY(m_deadEnd.listen(QHostAddress::LocalHost, 0));
    pointServicesAt(m_deadEnd.serverPort());
}

// The data folder is put in place before AppState is made, so that the store opens inside it.
void TestMainWindow::init()
{
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    m_hub = new AppState;
    NoteWindow::installFactory(m_hub);
    QVERIFY(m_hub->initialize());
    // Start from an empty store: the welcome notes are not part of these cases.
    for (const Note& note : m_hub->notes()->getAll())
        QVERIFY(m_hub->notes()->hardDelete(note.id));
    // The remembered note may be one of those just deleted; without this a window would start by
    // looking for it.
    m_hub->setCurrentNoteId(QString());
}

// The window uses the hub, so it is deleted first. The pending deleteLater() calls are then
// carried out while the store's folder still exists. Deleting a null window is harmless, so a test
// that never opened one needs no special case.
void TestMainWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
    delete m_hub;
    m_hub = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

// Called by the test and not by init(), because notes, preferences and the current notebook have
// to be in place before the window reads them.
void TestMainWindow::openWindow()
{
    m_window = new MainWindow(m_hub, nullptr);
    m_editor = m_window->findChild<NoteEditor*>();
    m_list = m_window->findChild<NoteListWidget*>();
    m_header = m_window->findChild<NoteHeaderBar*>();
    // Told from other line edits by its placeholder text, so a change to that wording has to be
    // made here too.
    for (QLineEdit* field : m_window->findChildren<QLineEdit*>())
        if (field->placeholderText() == QLatin1String("Search..."))
            m_search = field;
    m_sidebar = m_window->findChild<NotebookListWidget*>();
    m_status = m_window->findChild<StatusBar*>();
    QVERIFY(m_editor && m_list && m_header && m_search && m_sidebar && m_status);
    // The cast picks QMainWindow's own statusBar(), so the check shows that the custom bar is
    // really installed as the window's status bar.
    QCOMPARE(static_cast<QMainWindow*>(m_window)->statusBar(), m_status);
    // The normal delays are checked before they are shortened, as no other test here sees them.
    QCOMPARE(m_editor->saveDelay(), 1000);
    QCOMPARE(m_window->searchDelay(), 300);
    m_editor->setSaveDelay(kShortDelayMs);
    m_window->setSearchDelay(kShortDelayMs);
    m_window->show();
    m_window->activateWindow();
    // Keyboard focus and shortcuts need an active window, so tests must not type before this.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// The age decides the place in the list: with newest first, a note 30 minutes old stands below one
// 10 minutes old. The id is empty when the insert fails.
QString TestMainWindow::addNote(const QString& text, int minutesAgo, const QString& notebookId)
{
    Note note;
    note.id = UuidGenerator::create();
    note.notebookId = notebookId;
    note.body = textBody(text);
    note.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    if (!m_hub->notes()->insert(note))
        return {};
    return note.id;
}

// Reads the repository, not the screen. A missing note gives a default Note, so comparisons fail
// in a readable way instead of crashing.
Note TestMainWindow::stored(const QString& id) const
{
    return m_hub->notes()->getById(id).value_or(Note());
}

// A real click in the middle of the row, so that the selection goes the way a user's does. When no
// row has the id nothing is clicked, which is why many tests check the editor's note afterwards.
void TestMainWindow::selectRow(const QString& id)
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->rowIndex(i).data(NoteListWidget::kNoteIdRole).toString() == id)
            QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {},
                              m_list->visualRect(m_list->rowIndex(i)).center());
}

// The text must join the last line: " draft" typed into "First" has to give "First draft" and not
// a second line. The cursor is therefore moved back from the very end and then to the end of the
// line it lands on.
void TestMainWindow::typeInEditor(const QString& text)
{
    m_editor->setFocus();
    m_editor->moveCursor(QTextCursor::End);
    m_editor->moveCursor(QTextCursor::PreviousCharacter); // before the closing line feed
    m_editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(m_editor, text);
}

void TestMainWindow::newNoteIsTypedAndAutosaved()
{
    openWindow();
    // With an empty store there is no note to show, and the editor takes no input that would have
    // nowhere to go.
    QVERIFY(m_editor->noteId().isEmpty());
    QVERIFY(m_editor->isReadOnly());

    // The shortcut stores the new note at once, before a letter is typed, and opens it with the
    // focus in the editor.
    QTest::keyClick(m_window, Qt::Key_N, Qt::ControlModifier);
    const QString id = m_editor->noteId();
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_list->selectedNoteId(), id);
    QCOMPARE(m_hub->currentNoteId(), id);
    const Note created = stored(id);
    // An empty note is not an empty string: its body is one insert that holds a line feed.
    QCOMPARE(created.body, QStringLiteral("[{\"insert\":\"\\n\"}]"));
    QCOMPARE(created.version, 1);
    QCOMPARE(created.createdAt, created.updatedAt);
    QVERIFY(!m_editor->isReadOnly());
    QVERIFY(m_editor->hasFocus());

    QSignalSpy saved(m_editor, &NoteEditor::savedStateChanged);
    QTest::keyClicks(m_editor, QStringLiteral("Groceries"));
    QCOMPARE(stored(id).version, 1); // nothing is written before the delay

    // The whole word ends up in one write, so the version goes from 1 to 2 and not up by one for
    // each letter.
    QTRY_COMPARE(stored(id).version, 2);
    const Note after = stored(id);
    QCOMPARE(after.title(), QStringLiteral("Groceries"));
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    QCOMPARE(after.updatedAt, after.modifiedAt);
    QVERIFY(after.updatedAt > created.updatedAt);
    QVERIFY(!saved.isEmpty());
    // The last report must be "saved"; earlier ones may say otherwise while typing was pending.
    QCOMPARE(saved.last().at(0).toBool(), true);
    QCOMPARE(m_list->rowIndex(0).data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Groceries"));

    // A later autosave with nothing new writes nothing.
    QTest::qWait(20 * kShortDelayMs);
    QCOMPARE(stored(id).version, 2);
}

// The two rows differ in who writes the text: the switch itself, or the autosave that ran before
// it.
void TestMainWindow::switchingNotesSavesAndSnapshots_data()
{
    QTest::addColumn<bool>("withinDelay");
    QTest::newRow("switch before the autosave") << true;
    QTest::newRow("switch after the autosave") << false;
}

// The text reaches the store once either way, so the version is 2 in both rows. A snapshot is
// expected only where the switch did the saving.
void TestMainWindow::switchingNotesSavesAndSnapshots()
{
    QFETCH(bool, withinDelay);
    const QString older = addNote(QStringLiteral("Older note"), 60);
    const QString first = addNote(QStringLiteral("First"), 1);
    openWindow();
    selectRow(first);
    QCOMPARE(m_editor->noteId(), first);

    typeInEditor(QStringLiteral(" draft"));
    if (!withinDelay)
        QTRY_COMPARE(stored(first).version, 2);
    selectRow(older);

    QCOMPARE(m_editor->noteId(), older);
    QCOMPARE(m_hub->currentNoteId(), older);
    const Note saved = stored(first);
    QCOMPARE(saved.title(), QStringLiteral("First draft"));
    QCOMPARE(saved.version, 2);
    const QList<NoteSnapshot> snapshots = m_hub->snapshots()->getByNoteId(first);
    if (withinDelay) {
        // The snapshot is taken after the save: it holds "First draft" at version 2, the same as
        // the stored note, and not the text from before the edit.
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(snapshots.first().body, saved.body);
        QCOMPARE(snapshots.first().version, 2);
    } else {
        QVERIFY(snapshots.isEmpty());
    }

    // Selecting the open note again does nothing at all.
    QSignalSpy changed(m_hub, &AppState::notesChanged);
    selectRow(older);
    QCOMPARE(changed.count(), 0);
    // Nor does opening a note without changing it leave a snapshot.
    QVERIFY(m_hub->snapshots()->getByNoteId(older).isEmpty());
}

// Each row is a different view in which a save has to move the note: both orders, one notebook or
// all, and a list that is out of date.
void TestMainWindow::autosavePlacesNoteLikeAFreshRead_data()
{
    QTest::addColumn<bool>("steno");
    QTest::addColumn<bool>("inNotebook");
    QTest::addColumn<bool>("searchJustCleared");
    QTest::newRow("newest first") << false << false << false;
    QTest::newRow("steno mode, oldest first") << true << false << false;
    QTest::newRow("notebook shown") << false << true << false;
    QTest::newRow("notebook shown, steno mode") << true << true << false;
    // The save lands while the list still shows the search results for the text that
    // was just cleared: the list must become the full one, not the results re-sorted.
    QTest::newRow("search cleared, not yet refreshed") << false << false << true;
}

// Edits the note with the oldest time, since a save gives it the newest and so moves it from one
// end of the list to the other. A list that only redraws the row in place would fail.
void TestMainWindow::autosavePlacesNoteLikeAFreshRead()
{
    QFETCH(bool, steno);
    QFETCH(bool, inNotebook);
    QFETCH(bool, searchJustCleared);
    // Set before the window opens, so that the list is in the wanted order from its first fill.
    m_hub->preferences()->setBool(QStringLiteral("steno_mode"), steno);
    QString notebookId;
    if (inNotebook) {
        Notebook work;
        work.id = UuidGenerator::create();
        work.name = QStringLiteral("Work");
        work.createdAt = QDateTime::currentDateTimeUtc();
        work.updatedAt = work.createdAt;
        QVERIFY(m_hub->notebooks()->insert(work));
        notebookId = work.id;
        // These two lie outside the 10 to 30 minutes of the notebook's own notes. If one leaked
        // into the view it would stand at the top or the bottom, where the edited note is
        // expected.
        addNote(QStringLiteral("Elsewhere newest"), 1);
        addNote(QStringLiteral("Elsewhere oldest"), 40);
    }
    const QString oldest = addNote(QStringLiteral("Oldest"), 30, notebookId);
    addNote(QStringLiteral("Middle"), 20, notebookId);
    addNote(QStringLiteral("Newest"), 10, notebookId);
    m_hub->setCurrentNotebookId(notebookId);
    openWindow();
    if (searchJustCleared) {
        QTest::keyClicks(m_search, QStringLiteral("oldest"));
        // Only "Oldest" matches, so the list is down to one row while the store holds three notes.
        QTRY_COMPARE(m_list->count(), 1);
    }
    selectRow(oldest);
    QCOMPARE(m_editor->noteId(), oldest);
    typeInEditor(QStringLiteral(" edited"));
    if (searchJustCleared) {
        m_search->clear();
        // Saves by a direct call, as waiting for the autosave could let the cleared search refresh
        // the list first.
        QVERIFY(m_window->saveCurrentNote()); // before the search delay has run out
        QCOMPARE(stored(oldest).version, 2);
    } else {
        QTRY_COMPARE(stored(oldest).version, 2);
    }

    QList<Note> fresh =
        notebookId.isEmpty() ? m_hub->notes()->getAll() : m_hub->notes()->getByNotebook(notebookId);
    // Steno mode shows the repository's order turned round, so the expected order is made the same
    // way.
    if (steno)
        std::reverse(fresh.begin(), fresh.end());
    QStringList expected;
    for (const Note& note : fresh)
        expected.append(note.id);
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->rowIndex(i).data(NoteListWidget::kNoteIdRole).toString());
    // Compares every position, which also catches a note that is missing, shown twice or taken
    // from another notebook.
    QCOMPARE(shown, expected);
    // With three notes the edited one ends in row 0, or in row 2 in steno mode.
    QCOMPARE(shown.indexOf(oldest), steno ? int(expected.size()) - 1 : 0);
    // The row moved, but the selection has to stay with the note and not with the row number.
    QCOMPARE(m_list->selectedNoteId(), oldest);
    QCOMPARE(m_list->rowIndex(shown.indexOf(oldest)).data(NoteListWidget::kTitleRole).toString(),
             QStringLiteral("Oldest edited"));
}

namespace {

// What each row of a note list shows, one line per row.
QStringList rowsShown(const NoteListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        const QModelIndex item = list->rowIndex(i);
        // One string for each row makes a failing comparison print the whole row. Times are kept
        // to the millisecond, so a row that still shows the time before a write does not pass.
        rows.append(
            QStringList{item.data(NoteListWidget::kNoteIdRole).toString(),
                        item.data(NoteListWidget::kTitleRole).toString(),
                        item.data(NoteListWidget::kPreviewRole).toString(),
                        item.data(NoteListWidget::kUpdatedAtRole).toDateTime().toString(Qt::ISODateWithMs),
                        item.data(NoteListWidget::kNotebookNameRole).toString()}
                .join(QLatin1Char('|')));
    }
    return rows;
}

// What the notebook sidebar counts, one line per row.
QStringList countsShown(const NotebookListWidget* sidebar)
{
    QStringList rows;
    for (int i = 0; i < sidebar->count(); ++i) {
        const QListWidgetItem* item = sidebar->item(i);
        // Kind and id stand beside the count, so two rows that changed places differ even when
        // their counts are equal.
        rows.append(QStringList{item->data(NotebookListWidget::kRowKindRole).toString(),
                                item->data(NotebookListWidget::kNotebookIdRole).toString(),
                                item->data(NotebookListWidget::kCountRole).toString()}
                        .join(QLatin1Char('|')));
    }
    return rows;
}

// A statement run by another program on the notes file, with its values bound.
bool execElsewhere(const QString& sql, const QVariantList& values = {})
{
    // A connection name of its own keeps this apart from the connections the application uses. The
    // write goes past NoteRepository, which therefore emits nothing; the caller has to announce
    // it.
    const QString name = QStringLiteral("another program");
    bool ok = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(Platform::databasePath());
        if (other.open()) {
            QSqlQuery query(other);
            query.prepare(sql);
            for (const QVariant& value : values)
                query.addBindValue(value);
            ok = query.exec();
            if (!ok)
                qWarning() << sql << query.lastError().text();
        }
    }
    // Must come after the block above: the database and the query objects have to be gone before
    // their connection is removed, or Qt complains that it is still in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// Pairs each of the 13 changes with four views and two searches, 78 rows in all. The names are
// compared again in the test, where one that matches no branch only announces a change, so both
// places must be kept the same.
void TestMainWindow::listFollowsWritesLikeAFreshRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("steno");
    QTest::addColumn<bool>("inNotebook");
    QTest::addColumn<bool>("duringSearch");
    const QStringList changes = {
        QStringLiteral("save of the open note"),
        QStringLiteral("edit elsewhere"),
        QStringLiteral("edit elsewhere to an older time"),
        QStringLiteral("write at the time of another note"),
        QStringLiteral("new note"),
        QStringLiteral("trash"),
        QStringLiteral("restore from the trash elsewhere"),
        QStringLiteral("purge"),
        QStringLiteral("move to the other notebook"),
        QStringLiteral("move from the other notebook"),
        QStringLiteral("many notes written"),
        QStringLiteral("nothing written"),
        QStringLiteral("open note moved elsewhere, then saved here"),
    };
    for (const QString& change : changes) {
        for (const bool inNotebook : {false, true}) {
            for (const bool steno : {false, true}) {
                QTest::addRow("%s%s%s", qPrintable(change), inNotebook ? ", notebook shown" : "",
                              steno ? ", steno mode" : "")
                    << change << steno << inNotebook << false;
            }
        }
        // The same write while a search is shown, the search then cleared.
        QTest::addRow("%s, during a search", qPrintable(change)) << change << false << false << true;
        QTest::addRow("%s, during a search, notebook shown", qPrintable(change))
            << change << false << true << true;
    }
}

// After any write, whoever made it, the main list shows what reading it afresh shows,
// in the same order; also when the write came while a search was shown.
void TestMainWindow::listFollowsWritesLikeAFreshRead()
{
    QFETCH(QString, change);
    QFETCH(bool, steno);
    QFETCH(bool, inNotebook);
    QFETCH(bool, duringSearch);
    m_hub->preferences()->setBool(QStringLiteral("steno_mode"), steno);
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString home = addNotebook(QStringLiteral("Home"));
    // By age in minutes the notes stand at 10 Newest, 20 At home, 30 Middle, 35 Trashed, 40 Loose
    // and 50 Oldest. The gaps leave room for the changes below to put a note between two others.
    const QString oldest = addNote(QStringLiteral("Oldest"), 50, work);
    const QString middle = addNote(QStringLiteral("Middle"), 30, work);
    const QString newest = addNote(QStringLiteral("Newest"), 10, work);
    const QString atHome = addNote(QStringLiteral("At home"), 20, home);
    addNote(QStringLiteral("Loose"), 40);
    const QString trashed = addNote(QStringLiteral("Trashed"), 35, work);
    QVERIFY(m_hub->notes()->softDelete(trashed));
    const QString shownNotebook = inNotebook ? work : QString();
    m_hub->setCurrentNotebookId(shownNotebook);
    openWindow();
    // Middle is open in every row of the data; it has neighbours on both sides, so a wrong place
    // shows.
    selectRow(middle);
    QCOMPARE(m_editor->noteId(), middle);
    if (duringSearch) {
        // Without a delay the search runs as soon as events are handled. It hides the open note
        // from the list, but the editor keeps it.
        m_window->setSearchDelay(0);
        m_search->setText(QStringLiteral("Oldest"));
        QTRY_COMPARE(m_list->count(), 1);
    }

    NoteRepository* notes = m_hub->notes();
    // A minute ahead, so that the rewritten note is newer than everything else and has to go to
    // the newest end.
    const QString now = DateUtil::toIso(QDateTime::currentDateTimeUtc().addSecs(60));
    // Writes by execElsewhere make no signal of their own, so the one the repository would send is
    // emitted by hand.
    const auto announce = [notes] { emit notes->notesChanged(); };
    if (change == QLatin1String("save of the open note")) {
        typeInEditor(QStringLiteral(" edited"));
        QTRY_COMPARE(stored(middle).version, 2);
    } else if (change == QLatin1String("edit elsewhere")) {
        QVERIFY(
            execElsewhere(QStringLiteral("UPDATE notes SET body = ?, updated_at = ?, version = version + 1 "
                                         "WHERE id = ?"),
                          {textBody(QStringLiteral("Oldest, rewritten")), now, oldest}));
        announce();
    } else if (change == QLatin1String("edit elsewhere to an older time")) {
        // At 45 minutes the note drops from the newest place to the one between Loose at 40 and
        // Oldest at 50: a changed note does not always move to the newest end.
        QVERIFY(execElsewhere(QStringLiteral("UPDATE notes SET body = ?, updated_at = ? WHERE id = ?"),
                              {textBody(QStringLiteral("Newest, backdated")),
                               DateUtil::toIso(QDateTime::currentDateTimeUtc().addSecs(-60 * 45)), newest}));
        announce();
    } else if (change == QLatin1String("write at the time of another note")) {
        // Notes of the same time are listed in the order they were first stored.
        Note tied = stored(oldest);
        tied.updatedAt = stored(middle).updatedAt;
        // Oldest and Middle now have the same time. Oldest was stored first, so the order between
        // them is fixed and can be compared.
        QVERIFY(notes->update(tied));
    } else if (change == QLatin1String("new note")) {
        addNote(QStringLiteral("Brand new"), 0, work);
    } else if (change == QLatin1String("trash")) {
        QVERIFY(notes->softDelete(newest));
    } else if (change == QLatin1String("restore from the trash elsewhere")) {
        // The note comes back with the time it had, 35 minutes, so it belongs between Middle and
        // Loose and not at an end.
        QVERIFY(execElsewhere(QStringLiteral("UPDATE notes SET deleted_at = NULL WHERE id = ?"), {trashed}));
        announce();
    } else if (change == QLatin1String("purge")) {
        QVERIFY(notes->hardDelete(oldest));
    } else if (change == QLatin1String("move to the other notebook")) {
        // Only the notebook differs. With Work shown the row has to go; with all notes shown it
        // has to stay under another notebook name.
        Note moved = stored(newest);
        moved.notebookId = home;
        QVERIFY(notes->update(moved));
    } else if (change == QLatin1String("move from the other notebook")) {
        Note moved = stored(atHome);
        moved.notebookId = work;
        QVERIFY(notes->update(moved));
    } else if (change == QLatin1String("many notes written")) {
        // Holds back the signal of each insert, so that the window hears of all 40 notes in one
        // announcement. They are 5 to 44 minutes old and alternate between the two notebooks, so
        // they fall among the existing rows. The former blocking state is put back before the
        // announcement, or that would be lost as well.
        const bool blocked = notes->blockSignals(true);
        for (int i = 0; i < 40; ++i)
            addNote(QStringLiteral("Batch %1").arg(i), 5 + i, i % 2 ? work : home);
        notes->blockSignals(blocked);
        announce();
    } else if (change == QLatin1String("open note moved elsewhere, then saved here")) {
        // Nothing is announced here. The next news comes from the window's own save, after which
        // the row must agree with the store on the notebook too.
        QVERIFY(
            execElsewhere(QStringLiteral("UPDATE notes SET notebook_id = ? WHERE id = ?"), {home, middle}));
        typeInEditor(QStringLiteral(" edited"));
        QTRY_COMPARE(stored(middle).version, 2);
    } else {
        // A signal with no change behind it must leave the list just as right as before.
        announce();
    }
    if (duringSearch) {
        // Every view holds more than one note once the search is gone.
        m_search->clear();
        // One row was shown during the search, so more than one means that the full list is back.
        QTRY_VERIFY(m_list->count() > 1);
    }

    // The sidebar counts what a window opened now counts.
    {
        // Never shown; building it is enough to make its sidebar count from the start. The block
        // ends its life before the lists are compared.
        MainWindow counted(m_hub, nullptr);
        QCOMPARE(countsShown(m_window->findChild<NotebookListWidget*>()),
                 countsShown(counted.findChild<NotebookListWidget*>()));
    }

    // The notes as stored, read in full, shown as the main list shows them. (The
    // main list's own full read comes from the text cache, which only start-up brings
    // in step with another program's writes.)
    QList<Note> stored = shownNotebook.isEmpty() ? notes->getAll() : notes->getByNotebook(shownNotebook);
    // The repository gives newest first, so steno mode needs the reverse here as well.
    if (steno)
        std::reverse(stored.begin(), stored.end());
    NoteListWidget fresh;
    // The list widget knows only notebook ids. Without the resolver the names would be missing on
    // this side and the rows would differ for that reason alone.
    fresh.setNotebookNameResolver([this](const QString& id) {
        const std::optional<Notebook> notebook = m_hub->notebooks()->getById(id);
        return notebook ? notebook->name : QString();
    });
    fresh.setNotes(stored);
    const QStringList shown = rowsShown(m_list);
    QCOMPARE(shown, rowsShown(&fresh));
    // Two empty lists would be equal too, so this makes sure that something was compared.
    QVERIFY(!shown.isEmpty());
}

// Follows one note through the ways a change from outside can meet the editor: with no typing
// pending, with typing pending, saved by another view, and trashed.
void TestMainWindow::changesElsewhereReachTheEditor()
{
    const QString id = addNote(QStringLiteral("Shared text"), 5);
    openWindow();
    selectRow(id);

    // A clean editor follows a change made elsewhere.
    Note outside = stored(id);
    outside.body = textBody(QStringLiteral("Changed in another window"));
    QVERIFY(m_hub->notes()->update(outside));
    // Checked without waiting: the editor has followed by the time update() returns.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Changed in another window"));

    // Unsaved typing survives unrelated changes ...
    typeInEditor(QStringLiteral(" and here"));
    addNote(QStringLiteral("Unrelated"), 90);
    // The insert announces a change of the notes, but not of this one, so the pending words must
    // stay.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Changed in another window and here"));
    // ... but a save of this note by another view replaces it.
    outside = stored(id);
    outside.body = textBody(QStringLiteral("Restored version"));
    QVERIFY(m_hub->notes()->update(outside));
    QObject otherView;
    // The second argument names the view that saved. Any object outside this window will do, as
    // the point is that it is not the window itself.
    m_hub->emitNoteUpdatedFrom(id, &otherView);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Restored version"));
    // The replaced typing counts as dealt with; were the editor still marked modified, a later
    // autosave would write over the other view's text.
    QVERIFY(!m_editor->isModified());

    // A note moved to the trash elsewhere leaves the editor.
    QVERIFY(m_hub->notes()->softDelete(id));
    QVERIFY(m_editor->noteId().isEmpty());
    QVERIFY(m_editor->isReadOnly());
}

// The remembered note and the remembered notebook need not agree: here the editor opens a note
// that the list does not contain.
void TestMainWindow::startupLoadsRememberedNote()
{
    Notebook work;
    work.id = UuidGenerator::create();
    work.name = QStringLiteral("Work");
    work.createdAt = QDateTime::currentDateTimeUtc();
    work.updatedAt = work.createdAt;
    QVERIFY(m_hub->notebooks()->insert(work));
    const QString inWork = addNote(QStringLiteral("Quarterly plan"), 3, work.id);
    const QString loose = addNote(QStringLiteral("Loose note"), 2);
    m_hub->setCurrentNotebookId(work.id);
    m_hub->setCurrentNoteId(loose); // not in the current notebook

    openWindow();
    // The list holds only the note in Work.
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(m_list->rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString(), QStringLiteral("Work"));
    QCOMPARE(m_editor->noteId(), loose);
    // The open note has no row here, and no other row may be selected in its place, since that
    // would claim it is the one being edited.
    QVERIFY(m_list->selectedNoteId().isEmpty());
    QVERIFY(inWork != loose);
}

void TestMainWindow::headerBarFollowsTheOpenNote()
{
    Notebook work;
    work.id = UuidGenerator::create();
    work.name = QStringLiteral("Work");
    work.createdAt = QDateTime::currentDateTimeUtc();
    work.updatedAt = work.createdAt;
    QVERIFY(m_hub->notebooks()->insert(work));
    const QString filed = addNote(QStringLiteral("Quarterly plan"), 3, work.id);
    const QString loose = addNote(QStringLiteral("Loose note"), 2);
    // Stored before the window opens, so that the two notes start with opposite settings and the
    // toggle is seen in both states.
    QVERIFY(m_hub->notes()->setIncludeInTodos(loose, false));
    openWindow();

    // Finds the button by its tooltip, as its text is the very thing under test. Without such a
    // button the result is empty, which matches no expected text.
    auto chip = [this] {
        for (QPushButton* button : m_header->findChildren<QPushButton*>())
            if (button->toolTip() == QLatin1String("Open this notebook"))
                return button->text();
        return QString();
    };
    auto includeAction = [this]() -> QAction* {
        for (QAction* action : m_header->findChildren<QAction*>())
            if (action->text() == QLatin1String("Include in To-Dos"))
                return action;
        return nullptr;
    };
    QVERIFY(includeAction());

    selectRow(filed);
    QCOMPARE(chip(), QStringLiteral("Work"));
    // The note was dated 3 minutes back by addNote, which the label turns into "Updated 3 min
    // ago". The bar may hold any number of labels, so one match is enough.
    bool metaShown = false;
    for (QLabel* label : m_header->findChildren<QLabel*>())
        metaShown = metaShown || label->text() == QLatin1String("Updated 3 min ago");
    QVERIFY(metaShown);
    QVERIFY(includeAction()->isChecked());

    selectRow(loose);
    QCOMPARE(chip(), QStringLiteral("No notebook"));
    QVERIFY(!includeAction()->isChecked());

    // The toggle is stored for the open note.
    includeAction()->trigger();
    QVERIFY(m_hub->notes()->includeInTodos(loose));
    // The other note was on before and still is, so the toggle touched only the open one.
    QVERIFY(m_hub->notes()->includeInTodos(filed));
}

// The note has an owner and the permission "view", so it can be opened but not changed. The checks
// cover the editor's state, the hidden toolbar and, at the end, the stored note.
void TestMainWindow::readOnlyNoteCannotBeEdited()
{
    Note shared;
    shared.id = UuidGenerator::create();
    shared.body = textBody(QStringLiteral("Someone else's note"));
    shared.createdAt = shared.updatedAt = shared.modifiedAt = QDateTime::currentDateTimeUtc();
    shared.ownerId = QStringLiteral("other-user");
    shared.permission = QStringLiteral("view");
    QVERIFY(m_hub->notes()->insert(shared));
    openWindow();
    selectRow(shared.id);

    QCOMPARE(m_editor->noteId(), shared.id);
    QVERIFY(m_editor->isReadOnly());
    // isVisibleTo asks whether the toolbar would show in a shown window, so the answer is about
    // the toolbar and not about the window.
    QVERIFY(!m_window->findChild<EditorToolbar*>()->isVisibleTo(m_window));
    typeInEditor(QStringLiteral("x"));
    // Much longer than the autosave delay, so a write that was going to happen would have
    // happened.
    QTest::qWait(20 * kShortDelayMs);
    QCOMPARE(stored(shared.id).version, 1);
    QCOMPARE(stored(shared.id).body, shared.body);
}

void TestMainWindow::searchAndStenoOrder()
{
    const QString oldest = addNote(QStringLiteral("Groceries for the week"), 30);
    const QString middle = addNote(QStringLiteral("Meeting notes"), 20);
    const QString newest = addNote(QStringLiteral("Grocery budget"), 10);
    openWindow();
    auto ids = [this] {
        QStringList list;
        for (int i = 0; i < m_list->count(); ++i)
            list.append(m_list->rowIndex(i).data(NoteListWidget::kNoteIdRole).toString());
        return list;
    };
    QCOMPARE(ids(), (QStringList{newest, middle, oldest}));

    // "groc" is found in "Groceries" and in "Grocery" although the case differs, and not in
    // "Meeting notes".
    QTest::keyClicks(m_search, QStringLiteral("groc"));
    QCOMPARE(m_list->count(), 3); // the search waits for typing to pause
    QTRY_COMPARE(m_list->count(), 2);
    QVERIFY(!ids().contains(middle));

    m_hub->preferences()->setBool(QStringLiteral("steno_mode"), true);
    // A search of nothing but blanks counts as no search: all three notes come back. The
    // preference was changed just before, so the refreshed list is oldest first.
    m_search->setText(QStringLiteral("   "));
    QTRY_COMPARE(ids(), (QStringList{oldest, middle, newest}));
}

// Checks that the two ways to trash a note each act on the right one: the header's command on the
// note in the editor, the Delete key on the row in the list.
void TestMainWindow::trashActsOnTheOpenNote()
{
    const QString other = addNote(QStringLiteral("Other note"), 20);
    const QString open = addNote(QStringLiteral("Open note"), 10);
    openWindow();
    selectRow(open);

    // A search that hides the open note leaves the list without a selection, while the
    // editor still shows the note: the trash command goes to what the user sees.
    QTest::keyClicks(m_search, QStringLiteral("Other"));
    QTRY_COMPARE(m_list->count(), 1);
    QCOMPARE(m_editor->noteId(), open);
    typeInEditor(QStringLiteral(" with a last word"));
    // Sent by hand in place of a click on the header bar.
    emit m_header->deleteRequested();

    QVERIFY(stored(open).isDeleted());
    QVERIFY(!stored(other).isDeleted());
    // The words typed just before were stored first, so the note in the trash is complete.
    QCOMPARE(stored(open).title(), QStringLiteral("Open note with a last word"));
    // Either is fine: the editor may be left empty or go on to the one note the search still
    // lists. The trashed note must not stay.
    QVERIFY(m_editor->noteId().isEmpty() || m_editor->noteId() == other);

    // The list's Delete key acts on the row it reports.
    selectRow(other);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    QVERIFY(stored(other).isDeleted());
    QVERIFY(m_editor->noteId().isEmpty());
}

void TestMainWindow::trashSelectsNeighbour_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("trashedRow");
    QTest::addColumn<int>("expectedRow"); // -1: nothing left to show
    QTest::newRow("middle row") << 3 << 1 << 1;
    QTest::newRow("bottom row") << 3 << 2 << 1;
    QTest::newRow("only row") << 1 << 0 << -1;
}

// With rows 0, 1, 2 and row 1 trashed, the remaining notes are 0 and 2, and index 1 is the note
// that stood below. With row 2 trashed they are 0 and 1, and index 1 is the one above.
void TestMainWindow::trashSelectsNeighbour()
{
    QFETCH(int, count);
    QFETCH(int, trashedRow);
    QFETCH(int, expectedRow);
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(addNote(QStringLiteral("Note %1").arg(i), 10 * (i + 1))); // row i
    openWindow();
    selectRow(ids.at(trashedRow));

    // The same keys delete a word when a text field has the focus, so the list must have it for
    // the window's shortcut to trash the note.
    m_list->setFocus();
    QTest::keyClick(m_window, Qt::Key_Backspace, Qt::ControlModifier);

    QVERIFY(stored(ids.at(trashedRow)).isDeleted());
    if (expectedRow < 0) {
        QCOMPARE(m_list->count(), 0);
        QVERIFY(m_editor->noteId().isEmpty());
        QVERIFY(m_editor->isReadOnly());
    } else {
        // The trashed id is taken out first, so expectedRow counts in the list as it looks
        // afterwards.
        ids.removeAt(trashedRow);
        QCOMPARE(m_list->selectedNoteId(), ids.at(expectedRow));
        QCOMPARE(m_editor->noteId(), ids.at(expectedRow));
        // The hub's remembered note has to move on too, or the next start would look for the
        // trashed one.
        QCOMPARE(m_hub->currentNoteId(), ids.at(expectedRow));
    }
}

// The shortcut used here asks before it trashes. The same note is refused first and then
// confirmed, which also shows that a refusal changes nothing.
void TestMainWindow::trashWithQuestion()
{
    Note untitled;
    untitled.id = UuidGenerator::create();
    // A body with no text gives no title, so the question has to fall back on "this note".
    untitled.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    untitled.createdAt = untitled.updatedAt = untitled.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_hub->notes()->insert(untitled));
    openWindow();
    selectRow(untitled.id);

    QString asked;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        // No is the default button, so pressing Enter without reading does not trash the note.
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(m_window, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(asked, QStringLiteral("Move \"this note\" to Trash?"));
    QVERIFY(!stored(untitled.id).isDeleted());
    QCOMPARE(m_editor->noteId(), untitled.id);

    m_window->activateWindow();
    // The box took the activation away, and the second shortcut reaches the window only once it is
    // active again.
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    answerNextModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QTest::keyClick(m_window, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(stored(untitled.id).isDeleted());
}

// The title becomes part of the question, so the box has to show it letter for letter and not read
// it as markup.
void TestMainWindow::trashQuestionShowsTitleAsText()
{
    const QString id = addNote(hostileName(), 5);
    openWindow();
    selectRow(id);

    QString asked;
    // Starts as something other than the expected value, so the check fails if no box came up.
    Qt::TextFormat format = Qt::AutoText;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        format = box->textFormat();
        box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(m_window, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(asked, QStringLiteral("Move \"%1\" to Trash?").arg(hostileName()));
    QVERIFY(!stored(id).isDeleted());
}

// Ctrl+Backspace trashes a note when the list has the focus. In a text field it has to keep its
// usual meaning, so the test presses it in the editor and in the search field.
void TestMainWindow::deletePreviousWordDoesNotTrash()
{
    const QString id = addNote(QStringLiteral("Hello world"), 5);
    openWindow();
    selectRow(id);

    m_editor->setFocus();
    m_editor->moveCursor(QTextCursor::Start);
    m_editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClick(m_editor, Qt::Key_Backspace, Qt::ControlModifier);
    // Only "world" goes; the blank before it stays.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Hello "));
    QCOMPARE(m_editor->noteId(), id);
    QVERIFY(!stored(id).isDeleted());

    m_search->setFocus();
    QTest::keyClicks(m_search, QStringLiteral("two words"));
    QTest::keyClick(m_search, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(m_search->text(), QStringLiteral("two "));
    QVERIFY(!stored(id).isDeleted());
    QCOMPARE(m_editor->noteId(), id);
}

void TestMainWindow::purgedOpenNoteIsCleared_data()
{
    QTest::addColumn<bool>("withUnsavedEdit");
    QTest::newRow("clean") << false;
    QTest::newRow("unsaved edit") << true;
}

// A note deleted for good has no row left to save into, so the editor lets go of it even when
// typing is pending.
void TestMainWindow::purgedOpenNoteIsCleared()
{
    QFETCH(bool, withUnsavedEdit);
    const QString id = addNote(QStringLiteral("Soon gone"), 5);
    openWindow();
    selectRow(id);
    if (withUnsavedEdit)
        typeInEditor(QStringLiteral(" typing"));

    QVERIFY(m_hub->notes()->hardDelete(id));
    QVERIFY(m_editor->noteId().isEmpty());
    QVERIFY(m_editor->isReadOnly());
    // Left as modified, the editor would keep trying to save a note that no longer exists.
    QVERIFY(!m_editor->isModified());
    QVERIFY(m_editor->toPlainText().isEmpty());
}

// First the refused write: the editor must stay modified, report itself unsaved and keep its text.
// Then the block ends, and the same text must get through without more typing.
void TestMainWindow::failedSaveIsNotShownAsSaved()
{
    const QString id = addNote(QStringLiteral("Draft"), 5);
    openWindow();
    selectRow(id);
    QSignalSpy saved(m_editor, &NoteEditor::savedStateChanged);
    // Counts the attempts to save, as the refused one leaves no trace in the store.
    QSignalSpy attempts(m_editor, &NoteEditor::noteModified);
    {
        // Refuses updates of the notes table until the end of the block. Inserts are not covered,
        // so the note added below still goes in.
        RefusedWrites failing("UPDATE", "notes");
        QVERIFY(failing.isActive());
        // The refusal logs a warning. Announcing it keeps the log quiet, and QtTest fails the test
        // if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        // After the refused autosave the editor tries again only much later, so what
        // the refusal left can be looked at.
        connect(
            m_editor, &NoteEditor::noteModified, this, [this] { m_editor->setSaveDelay(60000); },
            Qt::SingleShotConnection);
        typeInEditor(QStringLiteral(" that cannot be written"));
        QTRY_COMPARE(attempts.count(), 1);
        QVERIFY(m_editor->isModified());
        QCOMPARE(saved.last().at(0).toBool(), false);
        // The store still has the version from before the typing.
        QCOMPARE(stored(id).version, 1);
        // A change elsewhere does not reload over the unsaved text.
        addNote(QStringLiteral("Elsewhere"), 50);
        QCOMPARE(m_editor->toPlainText(), QStringLiteral("Draft that cannot be written"));
    }
    // Once the store takes writes again, the editor's next attempt gets through.
    m_editor->setSaveDelay(kShortDelayMs);
    QTRY_COMPARE(stored(id).version, 2);
    QCOMPARE(stored(id).title(), QStringLiteral("Draft that cannot be written"));
    QTRY_COMPARE(saved.last().at(0).toBool(), true);
}

// When the text cannot be stored, leaving the note would lose it, so the switch has to be called
// off and the user told why.
void TestMainWindow::failedSaveKeepsNoteOnSwitch()
{
    const QString other = addNote(QStringLiteral("Other"), 20);
    const QString id = addNote(QStringLiteral("Draft"), 5);
    openWindow();
    selectRow(id);
    // Lives until the end of the test, so no later attempt succeeds behind the checks.
    RefusedWrites failing("UPDATE", "notes");
    QVERIFY(failing.isActive());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    typeInEditor(QStringLiteral(" kept"));

    QString warned;
    QString reason;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        warned = box->windowTitle();
        reason = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The click starts the save, and the box is opened and answered before selectRow returns; its
    // answer therefore had to be queued above.
    selectRow(other);
    QCOMPARE(warned, QStringLiteral("Save Failed"));
    // The box passes on the database's own reason, not just the fact that the save failed.
    QVERIFY2(reason.contains(QStringLiteral("database or disk is full")), qPrintable(reason));
    QCOMPARE(m_editor->noteId(), id);
    // The click had already moved the selection, so it has to come back to the note the editor
    // still shows.
    QCOMPARE(m_list->selectedNoteId(), id);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Draft kept"));
    QVERIFY(m_editor->isModified());
}

// Closing is the last chance to store the text. A failed save has to stop it, and the next try,
// once writes are accepted, has to store the same text.
void TestMainWindow::failedSaveKeepsWindowOpen()
{
    const QString id = addNote(QStringLiteral("Draft"), 5);
    openWindow();
    selectRow(id);
    m_editor->setSaveDelay(60000); // only the close stores
    typeInEditor(QStringLiteral(" kept"));
    {
        RefusedWrites failing("UPDATE", "notes");
        QVERIFY(failing.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
        QString warned;
        answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
            warned = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        // close() returns false when the window turns the close event down.
        QVERIFY(!m_window->close());
        QCOMPARE(warned, QStringLiteral("Save Failed"));
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_editor->toPlainText(), QStringLiteral("Draft kept"));
        QVERIFY(m_editor->isModified());
    }
    QVERIFY(m_window->close());
    // The text from the refused attempt was kept and written by the second close.
    QCOMPARE(stored(id).title(), QStringLiteral("Draft kept"));
}

// A note trashed elsewhere normally leaves the editor. Here it holds text that cannot be stored,
// so it has to stay open although the note itself is in the trash.
void TestMainWindow::trashElsewhereKeepsRefusedText()
{
    const QString id = addNote(QStringLiteral("Draft"), 5);
    openWindow();
    selectRow(id);
    m_editor->setSaveDelay(60000); // only the trash reaction stores
    typeInEditor(QStringLiteral(" unsaved"));
    // The body cannot be written, the trash move can.
    RefusedWrites failing("UPDATE OF body", "notes");
    QVERIFY(failing.isActive());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    QString warned;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        warned = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });

    // The window reacts while this call runs: it tries to store the text, is refused and keeps the
    // note, so the checks right after need no waiting.
    QVERIFY(m_hub->notes()->softDelete(id));
    QCOMPARE(m_editor->noteId(), id);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Draft unsaved"));
    QVERIFY(m_editor->isModified());
    // Awaited because the box may come up only after softDelete() has returned.
    QTRY_COMPARE(warned, QStringLiteral("Save Failed"));
}

// The call itself reports the failure by returning false, and the box comes up later, so the box
// is waited for.
void TestMainWindow::attachmentFailureIsShown()
{
    const QString id = addNote(QStringLiteral("Draft"), 5);
    openWindow();
    selectRow(id);
    QString title;
    QString text;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // This file is never made, so opening it is sure to fail.
    const QString missing = m_data->filePath(QStringLiteral("no-such-file.pdf"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^insertAttachmentFromPath: can't open"));
    QVERIFY(!m_editor->insertAttachmentFromPath(missing));
    QTRY_COMPARE(title, QStringLiteral("Attachment Failed"));
    QVERIFY2(text.contains(QStringLiteral("no-such-file.pdf could not be read")), qPrintable(text));
}

// Qt runs neither of two active actions that share a key, so a doubled shortcut would stop working
// without a word. The test collects the keys of all the window's actions and names both owners
// when two collide.
void TestMainWindow::shortcutsAreUnambiguous()
{
    openWindow();
    QHash<QKeySequence, QString> owners;
    for (QAction* action : m_window->findChildren<QAction*>()) {
        // Such an action answers only while its own widget has the focus, so it does not compete
        // for the key across the window.
        if (action->shortcutContext() == Qt::WidgetShortcut)
            continue;
        for (const QKeySequence& key : action->shortcuts()) {
            QVERIFY2(!owners.contains(key),
                     qPrintable(key.toString() + ": " + owners.value(key) + " and " + action->text()));
            owners.insert(key, action->text());
        }
    }
    // The editor's own keys belong to the Format entries that run the same commands;
    // import keeps clear of Italic.
    QCOMPARE(owners.value(QKeySequence(Qt::CTRL | Qt::Key_I)), QStringLiteral("Italic"));
    QCOMPARE(owners.value(QKeySequence(Qt::CTRL | Qt::Key_B)), QStringLiteral("Bold"));
    QCOMPARE(owners.value(QKeySequence(Qt::CTRL | Qt::Key_U)), QStringLiteral("Underline"));
    QCOMPARE(owners.value(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)), QStringLiteral("Import..."));
}

// An empty id means that the insert failed. New notebooks start with the same time for creation
// and update.
QString TestMainWindow::addNotebook(const QString& name)
{
    Notebook notebook;
    notebook.id = UuidGenerator::create();
    notebook.name = name;
    notebook.createdAt = QDateTime::currentDateTimeUtc();
    notebook.updatedAt = notebook.createdAt;
    return m_hub->notebooks()->insert(notebook) ? notebook.id : QString();
}

QString TestMainWindow::statusNotebookText() const
{
    return m_status->findChild<QLabel*>(QStringLiteral("notebookLabel"))->text();
}

// Kind and id are matched together. Rows with no notebook behind them, such as the trash, are
// found with the empty default id. The result is -1 when there is no such row, which one test uses
// to show that a notebook is gone.
int TestMainWindow::sidebarRow(int kind, const QString& notebookId) const
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        const QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(NotebookListWidget::kRowKindRole).toInt() == kind &&
            item->data(NotebookListWidget::kNotebookIdRole).toString() == notebookId)
            return row;
    }
    return -1;
}

void TestMainWindow::clickSidebarRow(int row)
{
    // Stops a row that was not found before item() is asked for it and its null result is used.
    QVERIFY(row >= 0);
    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {},
                      m_sidebar->visualItemRect(m_sidebar->item(row)).center());
}

// Checks that the sidebar, the list and the status bar agree after each step.
void TestMainWindow::sidebarSwitchesNotebooksAndCounts()
{
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString first = addNote(QStringLiteral("Plan"), 3, work);
    addNote(QStringLiteral("Budget"), 2, work);
    addNote(QStringLiteral("Loose"), 1);
    const QString trashed = addNote(QStringLiteral("Old"), 5);
    QVERIFY(m_hub->notes()->softDelete(trashed));
    openWindow();

    auto countAt = [this](int row) {
        return m_sidebar->item(row)->data(NotebookListWidget::kCountRole).toInt();
    };
    const int workRow = sidebarRow(NotebookListWidget::NotebookRow, work);
    const int trashRow = sidebarRow(NotebookListWidget::TrashRow);
    // All Notes counts Plan, Budget and Loose. The trashed note is left out there and counted in
    // the trash row only.
    QCOMPARE(countAt(0), 3);
    QCOMPARE(countAt(workRow), 2);
    QCOMPARE(countAt(trashRow), 1);
    QCOMPARE(m_sidebar->currentRow(), 0);
    QCOMPARE(statusNotebookText(), QStringLiteral("All Notes (3 notes)"));

    clickSidebarRow(workRow);
    QCOMPARE(m_hub->currentNotebookId(), work);
    QCOMPARE(m_list->count(), 2);
    QCOMPARE(statusNotebookText(), QStringLiteral("Work (2 notes)"));
    // A search counts its results under the current notebook's name.
    m_search->setText(QStringLiteral("Loose"));
    // The one result is not in Work at all: the search covers every notebook, while the label
    // keeps the name of the current one. One result also takes the singular "note".
    QTRY_COMPARE(statusNotebookText(), QStringLiteral("Work (1 note)"));
    m_search->clear();
    QTRY_COMPARE(m_list->count(), 2);

    // Counts follow every change of the notes.
    QVERIFY(m_hub->notes()->softDelete(first));
    // The rows are looked up again instead of reusing the earlier numbers, so the check holds even
    // if the sidebar was filled anew.
    QCOMPARE(countAt(sidebarRow(NotebookListWidget::NotebookRow, work)), 1);
    QCOMPARE(countAt(sidebarRow(NotebookListWidget::TrashRow)), 2);
    // The update of the counts must not move the selection away from Work.
    QCOMPARE(m_sidebar->currentRow(), sidebarRow(NotebookListWidget::NotebookRow, work));

    clickSidebarRow(0);
    QCOMPARE(m_hub->currentNotebookId(), QString());
    // Budget and Loose are left, as Plan is in the trash by now.
    QCOMPARE(m_list->count(), 2);
}

// Takes notebooks through their whole life by way of the window. Each dialog is answered by a
// handler queued just before the call that opens it.
void TestMainWindow::newRenameAndDeleteNotebook()
{
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString kept = addNote(QStringLiteral("Kept"), 2, work);
    openWindow();

    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) {
        // Typed with blanks at both ends, which must be gone from the stored name.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("  Recipes "));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // This row is a command and not a notebook: the click opens the dialog, and the new notebook
    // then becomes the current one, still with no notes.
    clickSidebarRow(sidebarRow(NotebookListWidget::NewNotebookRow));
    const QString recipes = m_hub->currentNotebookId();
    QVERIFY(!recipes.isEmpty() && recipes != work);
    QCOMPARE(m_hub->notebooks()->getById(recipes)->name, QStringLiteral("Recipes"));
    QCOMPARE(m_list->count(), 0);
    QVERIFY(sidebarRow(NotebookListWidget::NotebookRow, recipes) >= 0);

    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) {
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Office"));
        dialog->accept();
    });
    m_window->renameNotebook(work);
    const Notebook renamed = *m_hub->notebooks()->getById(work);
    QCOMPARE(renamed.name, QStringLiteral("Office"));
    // The rename is one write, so the version goes from 1 to 2.
    QCOMPARE(renamed.version, 2);

    // Renaming to the same name writes nothing.
    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) { dialog->accept(); });
    m_window->renameNotebook(work);
    QCOMPARE(m_hub->notebooks()->getById(work)->version, 2);

    answerNextModalOf<QMessageBox>([](QMessageBox* box) {
        QCOMPARE(box->text(), QStringLiteral("Delete \"Office\"? Its notes will move to All Notes."));
        box->button(QMessageBox::Yes)->click();
    });
    // Made the current notebook first, because deleting the one on show also has to bring the view
    // back to All Notes.
    m_window->switchNotebook(work);
    m_window->deleteNotebook(work);
    // The notebook keeps its row and is only marked as deleted, which is why it can still be read
    // here. Its note survives with no notebook.
    QVERIFY(m_hub->notebooks()->getById(work)->isDeleted());
    QCOMPARE(stored(kept).notebookId, QString());
    QCOMPARE(m_hub->currentNotebookId(), QString());
    QCOMPARE(sidebarRow(NotebookListWidget::NotebookRow, work), -1);
}

// A note with no owner set is the user's own. For a shared note the permission decides: "edit"
// allows the move and "read" does not.
void TestMainWindow::droppedNoteMovesWhenEditable_data()
{
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("moves");
    QTest::newRow("own note") << ""
                              << "" << true;
    QTest::newRow("shared, may edit") << "owner-1"
                                      << "edit" << true;
    QTest::newRow("shared, read only") << "owner-1"
                                       << "read" << false;
}

void TestMainWindow::droppedNoteMovesWhenEditable()
{
    QFETCH(QString, ownerId);
    QFETCH(QString, permission);
    QFETCH(bool, moves);
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString home = addNotebook(QStringLiteral("Home"));
    // The note is inserted first, then read back and given its owner and permission, so the update
    // starts from the stored state.
    Note note = stored(addNote(QStringLiteral("Shared"), 1, home));
    note.ownerId = ownerId;
    note.permission = permission;
    QVERIFY(m_hub->notes()->update(note));
    openWindow();

    // Emitted by hand in place of a drag, so what is tested is the window's answer to a drop.
    emit m_sidebar->noteDroppedOnNotebook(note.id, work);
    QCOMPARE(stored(note.id).notebookId, moves ? work : home);
    // An empty notebook id stands for All Notes, so this drop takes the note out of its notebook.
    // The read-only note is still in Home after both drops.
    emit m_sidebar->noteDroppedOnNotebook(note.id, QString());
    QCOMPARE(stored(note.id).notebookId, moves ? QString() : home);
}

void TestMainWindow::syncIconShowsTheStateFromTheStart()
{
    // The session is set before the window exists, so no later change of state tells the icon
    // about it; it has to ask for the state when it is made.
    m_hub->ombrAccount()->setSession(QStringLiteral("opaque-token"));
    openWindow();
    const SyncCloudIcon* icon = m_status->syncIcon();
    const QString engineState = SyncEngine::stateDisplayName(m_hub->syncEngine()->state());
    QCOMPARE(icon->toolTip(), engineState);
    QVERIFY(icon->toolTip() != QLatin1String("Not signed in"));

    // Progress is emitted by hand to fix the numbers: 2 of 5 is added as "2/5". Below, a total of
    // 0 gives no fraction at all.
    emit m_hub->syncEngine()->syncProgress(QStringLiteral("Pulling notes"), 2, 5);
    QCOMPARE(icon->toolTip(), QStringLiteral("Pulling notes 2/5"));
    QCOMPARE(icon->indicator(), StatusBar::SyncIndicator::Syncing);
    emit m_hub->syncEngine()->syncProgress(QStringLiteral("Uploading"), 0, 0);
    QCOMPARE(icon->toolTip(), QStringLiteral("Uploading"));

    m_hub->ombrAccount()->clearSession();
    QCOMPARE(icon->toolTip(), QStringLiteral("Not signed in"));
    // The tooltip changes at once, but the indicator may follow later, so it is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(icon->indicator(), StatusBar::SyncIndicator::SignedOut, 5000);
}

// Page 0 of the stack is the welcome screen and page 1 the editor. The test goes from one to the
// other by the dismiss button and by signing in and out.
void TestMainWindow::welcomePageWhileSignedOut()
{
    openWindow();
    auto* stack = m_window->findChild<QStackedWidget*>();
    auto* welcome = m_window->findChild<WelcomeScreen*>();
    QVERIFY(stack && welcome);
    QCOMPARE(stack->indexOf(welcome), 0);
    QCOMPARE(stack->currentWidget(), welcome);

    QSignalSpy dismissed(welcome, &WelcomeScreen::dismissRequested);
    // The button is found by its label; the spy below then shows that exactly one was there and
    // clicked.
    for (QPushButton* button : welcome->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Continue Without an Account"))
            button->click();
    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(stack->currentIndex(), 1);

    // Signing in shows the editor page and the sign-out button; signing out with no
    // note open brings the welcome page back.
    m_hub->ombrAccount()->setSession(QStringLiteral("opaque-token"));
    QCOMPARE(stack->currentIndex(), 1);
    bool signOutShown = false;
    for (QPushButton* button : welcome->findChildren<QPushButton*>())
        signOutShown = signOutShown || button->text() == QLatin1String("Sign Out");
    QVERIFY(signOutShown);
    m_hub->ombrAccount()->clearSession();
    QCOMPARE(stack->currentWidget(), welcome);
}

// Both copies are made from the stored note, so typing that is still pending has to be saved first
// or it would be missing from the clipboard.
void TestMainWindow::copiesGoThroughTheExportService()
{
    const QString id = addNote(QStringLiteral("Copy me"), 1);
    openWindow();
    selectRow(id);
    QCOMPARE(m_editor->noteId(), id);
    typeInEditor(QStringLiteral(" now"));
    QVERIFY(m_editor->isModified());

    emit m_header->copyAsMarkdownRequested();
    // The edit was stored first, and the clipboard holds its Markdown.
    QCOMPARE(stored(id).version, 2);
    const QString body = stored(id).body;
    QCOMPARE(QGuiApplication::clipboard()->text(), ExportService::convertBody(body, ExportService::Markdown));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QLatin1String("Copy me now")));

    emit m_header->copyAsHtmlRequested();
    // The HTML copy fills two formats: the HTML itself and, for programs that take plain text
    // only, the Markdown.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->html(), ExportService::convertBody(body, ExportService::Html));
    QCOMPARE(data->text(), ExportService::convertBody(body, ExportService::Markdown));
}

// The first dialog is cancelled and must change nothing; the second moves the note.
void TestMainWindow::headerBarMovesTheNote()
{
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString home = addNotebook(QStringLiteral("Home"));
    const QString id = addNote(QStringLiteral("Travel"), 1, work);
    openWindow();
    selectRow(id);

    answerNextModalOf<MoveToNotebookDialog>([](MoveToNotebookDialog* dialog) { dialog->reject(); });
    emit m_header->moveToNotebookRequested();
    QCOMPARE(stored(id).notebookId, work);

    // Each entry of the dialog carries its notebook's id, so the row is chosen by id and does not
    // depend on names or order.
    answerNextModalOf<MoveToNotebookDialog>([home](MoveToNotebookDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toString() == home)
                list->setCurrentRow(row);
        dialog->accept();
    });
    emit m_header->moveToNotebookRequested();
    QCOMPARE(stored(id).notebookId, home);

    // The chip shows the notebook's notes.
    emit m_header->notebookChipClicked();
    // The chip leads to where the note now is, and the sidebar has to mark the same notebook.
    QCOMPARE(m_hub->currentNotebookId(), home);
    QCOMPARE(m_sidebar->currentRow(), sidebarRow(NotebookListWidget::NotebookRow, home));
}

// Three outcomes: a plain file, a folder that does not exist, and a bundle whose name is made from
// the chosen one.
void TestMainWindow::headerBarExports_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("bundle");
    QTest::newRow("written") << true << false;
    QTest::newRow("missing folder") << false << false;
    QTest::newRow("bundle written beside the chosen name") << true << true;
}

// Two dialogs follow each other, and in the failing row a warning after them. All of it happens
// inside the emitted request, so every answer is queued before that or from within the dialog that
// comes first.
void TestMainWindow::headerBarExports()
{
    QFETCH(bool, reachable);
    QFETCH(bool, bundle);
    const QString id = addNote(QStringLiteral("Export me"), 1);
    openWindow();
    selectRow(id);
    typeInEditor(QStringLiteral(" today"));
    const QString path =
        m_data->filePath(reachable ? QStringLiteral("out.html") : QStringLiteral("absent/out.html"));

    QString proposed;
    answerNextModalOf<ExportDialog>([&proposed, path, bundle](ExportDialog* dialog) {
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text() == QLatin1String("HTML (.html)"))
                radio->click();
        // The checkbox is what asks for a bundle; it is set before the dialog is accepted.
        if (bundle)
            dialog->findChild<QCheckBox*>()->setChecked(true);
        // The save dialog follows once this one is accepted.
        answerNextModalOf<QFileDialog>([&proposed, path](QFileDialog* files) {
            proposed = files->selectedFiles().value(0);
            // Typed in as a user would: the dialog's own selection follows its folder
            // model, which fills in the background.
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // Called by name because accept() is protected in QFileDialog; as a slot it can still
            // be reached through the meta-object.
            QMetaObject::invokeMethod(files, "accept");
        });
        dialog->accept();
    });
    QString warning;
    // Queued only when a warning is due. In the other rows no box comes, and the handler would
    // stay behind unused.
    if (!reachable)
        answerNextModalOf<QMessageBox>([&warning](QMessageBox* box) {
            warning = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("Export Failed"));
            box->button(QMessageBox::Ok)->click();
        });
    emit m_header->exportRequested();

    // The proposed name comes from the title with the words just typed, so the edit was taken in
    // before the dialog opened.
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Export me today.html"));
    if (bundle) {
        // The chosen out.html turns into out.zip in the same folder, and no out.html is written
        // beside it. The status bar names the file that was really made.
        const QString zip = m_data->filePath(QStringLiteral("out.zip"));
        QVERIFY(QFileInfo(zip).isFile());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(m_status->currentMessage(), QStringLiteral("Exported to %1").arg(zip));
    } else if (reachable) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first three bytes are left out of the comparison; everything after them must equal
        // the converted body of the stored note.
        QCOMPARE(QString::fromUtf8(file.readAll().mid(3)),
                 ExportService::convertBody(stored(id).body, ExportService::Html));
        QCOMPARE(m_status->currentMessage(), QStringLiteral("Exported to %1").arg(path));
    } else {
        QVERIFY2(warning.startsWith(QLatin1String("Failed to write file: ")), qPrintable(warning));
        // A failed export must not also be reported as done.
        QVERIFY(m_status->currentMessage().isEmpty());
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
