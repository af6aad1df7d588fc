/*
 * Drives the trash screen as a user would, against a store that a fixture opens and closes around
 * every run of a test. A typical test adds trashed notes, calls refresh(), picks a row by note id,
 * clicks a button found by its caption, and then compares the store, the listed ids and the button
 * states. The fixture must be open before the screen is built, and the screen must go before the
 * fixture closes. Message boxes get their answers from an object created before the click, which
 * also records what was shown.
 */
#include "ScreenFixture.h"

#include "core/AttachmentRepository.h"
#include "core/NotebookRepository.h"
#include "core/SnapshotRepository.h"
#include "screens/NoteListWidget.h"
#include "screens/TrashScreen.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Qt Test calls init() before and cleanup() after every test function, and once per row for those
// with a _data companion. No note, selection or button state therefore carries over from one run
// to the next.
class TestTrashScreen : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, ahead of the first init(), so the setting is in place before any hub is opened.
    void initTestCase() { keepServicesLocal(); }
    void init();
    void cleanup();

    void buttonsFollowTheSelection();
    void restoreTakesTheNoteOutOfTheTrash();
    void restoreOfANoteWhoseNotebookWasDeleted();
    void deletePermanentlyPurges_data();
    void deletePermanentlyPurges();
    void emptyTrashAsksWithTheCount_data();
    void emptyTrashAsksWithTheCount();
    void emptyTrashOfNothingAsksNothing();
    void refusedPurgeWarnsAndKeepsTheNote();
    void refusedPurgeInEmptyTrashKeepsOnlyThatNote();
    void openWindowFollowsTheTrash();
    void emptyTrashOfOneNoteSaysOne();

private:
    QStringList listedIds() const;
    QPushButton* button(const QString& text) const;
    void selectRow(int row);

    // Declared before the screen, which takes a raw pointer to the hub held here. Members are
    // destroyed in reverse order, so the screen would go first even without cleanup().
    HubFixture m_fx;
    std::unique_ptr<TrashScreen> m_screen;
    // Owned by the screen and looked up anew in init(); usable only until cleanup() destroys the
    // screen.
    NoteListWidget* m_list = nullptr;
};

void TestTrashScreen::init()
{
    // A failing QVERIFY in init() makes Qt Test skip the test function, so the tests can use the
    // hub and the list without checking them again.
    QVERIFY(m_fx.open());
    m_screen = std::make_unique<TrashScreen>(m_fx.hub.get());
    m_list = m_screen->findChild<NoteListWidget*>();
    QVERIFY(m_list);
}

void TestTrashScreen::cleanup()
{
    m_screen.reset();
    m_fx.close();
}

// Reads the ids in the order of the rows, so an index into the result is also the row to hand to
// selectRow(). Comparing the whole list checks the order as well as the content.
QStringList TestTrashScreen::listedIds() const
{
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i)
        ids << m_list->rowIndex(i).data(NoteListWidget::kNoteIdRole).toString();
    return ids;
}

// Finds a button by its exact caption and returns null when none matches. Most callers use the
// result directly, so a changed caption has to be changed in these tests too.
QPushButton* TestTrashScreen::button(const QString& text) const
{
    for (QPushButton* candidate : m_screen->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void TestTrashScreen::selectRow(int row)
{
    m_list->setCurrentRow(row);
}

void TestTrashScreen::buttonsFollowTheSelection()
{
    QPushButton* restore = button(QStringLiteral("Restore"));
    QPushButton* purge = button(QStringLiteral("Delete Permanently"));
    QPushButton* empty = button(QStringLiteral("Empty Trash"));
    QVERIFY(restore && purge && empty);
    QVERIFY(!restore->isEnabled() && !purge->isEnabled());
    // Nothing is read before the first refresh.
    const QString trashed =
        m_fx.addNote({QStringLiteral(R"([{"insert":"Old idea\n"}])"), {}, {}, {}, false, true});
    QVERIFY(m_list->count() == 0);

    m_screen->refresh();
    QCOMPARE(listedIds(), QStringList{trashed});
    // Empty Trash depends on there being rows, the other two buttons on a chosen row.
    QVERIFY(empty->isEnabled());
    QVERIFY(!restore->isEnabled() && !purge->isEnabled());
    selectRow(0);
    QVERIFY(restore->isEnabled() && purge->isEnabled());

    // A refresh keeps the row selected but the actions wait for a new selection.
    m_screen->refresh();
    QCOMPARE(m_list->selectedNoteId(), trashed);
    QVERIFY(!restore->isEnabled() && !purge->isEnabled());

    // Live notes are not in the trash; an empty trash cannot be emptied.
    m_fx.addNote(QStringLiteral(R"([{"insert":"Live\n"}])"));
    // Deleted through the repository, not the screen. The screen has not been shown in this test,
    // so the list is brought up to date by the explicit refresh below.
    QVERIFY(m_fx.notes()->hardDelete(trashed));
    m_screen->refresh();
    QVERIFY(listedIds().isEmpty());
    QVERIFY(!empty->isEnabled());
}

void TestTrashScreen::restoreTakesTheNoteOutOfTheTrash()
{
    const QString a = m_fx.addNote({QStringLiteral(R"([{"insert":"A\n"}])"), {}, {}, {}, false, true});
    const QString b = m_fx.addNote({QStringLiteral(R"([{"insert":"B\n"}])"), {}, {}, {}, false, true});
    m_screen->refresh();
    // The row is looked up by id because the two notes are added back to back and their order in
    // the list is not what is tested here.
    selectRow(listedIds().indexOf(a));
    button(QStringLiteral("Restore"))->click();

    const Note restored = m_fx.stored(a);
    QVERIFY(!restored.isDeleted());
    // A restore is a local change that still has to be synced, so it must leave the note Pending.
    QCOMPARE(restored.syncStatus, SyncStatus::Pending);
    // The test does not call refresh() after the click: the screen has to drop the restored row by
    // itself.
    QCOMPARE(listedIds(), QStringList{b});
    QVERIFY(!button(QStringLiteral("Restore"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Delete Permanently"))->isEnabled());
}

void TestTrashScreen::restoreOfANoteWhoseNotebookWasDeleted()
{
    Notebook live;
    live.id = QStringLiteral("nb-live");
    live.name = QStringLiteral("Work");
    Notebook gone = live;
    gone.id = QStringLiteral("nb-gone");
    gone.name = QStringLiteral("Old");
    // Assigned from right to left, so all four timestamps hold the same moment. The copy above was
    // made before this line, which is why both notebooks are named here.
    live.createdAt = live.updatedAt = gone.createdAt = gone.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_fx.hub->notebooks()->insert(live));
    QVERIFY(m_fx.hub->notebooks()->insert(gone));
    const QString inLive =
        m_fx.addNote({QStringLiteral(R"([{"insert":"Kept\n"}])"), live.id, {}, {}, false, true});
    const QString inGone =
        m_fx.addNote({QStringLiteral(R"([{"insert":"Orphan\n"}])"), gone.id, {}, {}, false, true});
    // The notebook is deleted only after the note points to it, which leaves a trashed note with
    // the id of a notebook that is gone.
    QVERIFY(m_fx.hub->notebooks()->softDelete(gone.id));

    m_screen->refresh();
    for (const QString& id : {inLive, inGone}) {
        // Looked up inside the loop, since the first restore removes a row and may shift the other
        // one.
        selectRow(listedIds().indexOf(id));
        button(QStringLiteral("Restore"))->click();
    }
    QCOMPARE(m_fx.stored(inLive).notebookId, live.id);
    // Back in All Notes rather than under a notebook the sidebar no longer shows.
    QCOMPARE(m_fx.stored(inGone).notebookId, QString());
    // One of the two restored notes: inGone has lost its notebook, while inLive went back to
    // "Work" and is not counted.
    QCOMPARE(m_fx.notes()->getByNotebook(QStringLiteral("")).size(), 1);
}

void TestTrashScreen::deletePermanentlyPurges_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes purges") << true;
    QTest::newRow("no keeps") << false;
}

// Purges one of two trashed notes and checks that everything hanging on it goes too, while the
// other note stays. With "No" the same click must change nothing.
void TestTrashScreen::deletePermanentlyPurges()
{
    QFETCH(bool, confirm);
    const QString id = m_fx.addNote({QStringLiteral(R"([{"insert":"Purge\n"}])"), {}, {}, {}, false, true});
    const QString other = m_fx.addNote({QStringLiteral(R"([{"insert":"Stay\n"}])"), {}, {}, {}, false, true});
    // What refers to the note: a snapshot, its to-do setting, an attachment with its file.
    QVERIFY(m_fx.hub->snapshots()->insert({QStringLiteral("snap-1"), id, 1,
                                           QStringLiteral(R"([{"insert":"v1\n"}])"),
                                           QDateTime::currentDateTimeUtc()}));
    QVERIFY(m_fx.notes()->setIncludeInTodos(id, false));
    Attachment file{QStringLiteral("file-1"), id, "a.txt", "text/plain", 3, QDateTime::currentDateTimeUtc(),
                    SyncStatus::Pending};
    QVERIFY(m_fx.hub->attachments()->insert(file));
    QVERIFY(m_fx.hub->attachments()->saveFile(file.id, "abc"));
    // Taken while the attachment record still exists, so that the file can be looked for after the
    // record is purged.
    const QString filePath = m_fx.hub->attachments()->filePath(file.id);
    QVERIFY(QFile::exists(filePath));

    m_screen->refresh();
    selectRow(listedIds().indexOf(id));
    // Created after the setup, so the signals from adding the notes are not counted.
    QSignalSpy changed(m_fx.hub.get(), &AppState::notesChanged);
    QList<BoxSeen> seen;
    // Has to exist before the click, because the handler opens its box and waits for an answer
    // before click() returns.
    const BoxAnswerer answers(&seen, {confirm ? QMessageBox::Yes : QMessageBox::No});
    button(QStringLiteral("Delete Permanently"))->click();

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Delete Permanently"));
    QCOMPARE(seen[0].text, QStringLiteral("This note will be permanently deleted. This cannot be undone."));
    if (!confirm) {
        QVERIFY(m_fx.notes()->getById(id));
        QCOMPARE(changed.count(), 0);
        // No refresh: the row stays selected and its actions available.
        QCOMPARE(m_list->selectedNoteId(), id);
        QVERIFY(button(QStringLiteral("Delete Permanently"))->isEnabled());
        // The rest describes a completed purge and applies only to the "yes purges" row.
        return;
    }
    QVERIFY(!m_fx.notes()->getById(id));
    QVERIFY(m_fx.hub->snapshots()->getByNoteId(id).isEmpty());
    QVERIFY(!m_fx.hub->attachments()->getById(file.id));
    QVERIFY(!QFile::exists(filePath));
    QCOMPARE(listedIds(), QStringList{other});
    QVERIFY(!button(QStringLiteral("Delete Permanently"))->isEnabled());
}

void TestTrashScreen::emptyTrashAsksWithTheCount_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes empties") << true;
    QTest::newRow("no keeps all") << false;
}

// Empties a trash of three notes with a live one beside it. The live note must neither be counted
// in the question nor be deleted.
void TestTrashScreen::emptyTrashAsksWithTheCount()
{
    QFETCH(bool, confirm);
    QStringList trashed;
    for (int i = 0; i < 3; ++i) {
        trashed << m_fx.addNote(
            {QStringLiteral(R"([{"insert":"Gone %1\n"}])").arg(i), {}, {}, {}, false, true});
        // trashed.last() is the note added just above, so the notes get one snapshot apiece, with
        // the distinct ids snap-0 to snap-2.
        QVERIFY(m_fx.hub->snapshots()->insert({QStringLiteral("snap-%1").arg(i), trashed.last(), 1,
                                               QStringLiteral("[]"), QDateTime::currentDateTimeUtc()}));
    }
    const QString live = m_fx.addNote(QStringLiteral(R"([{"insert":"Live\n"}])"));
    m_screen->refresh();

    QSignalSpy changed(m_fx.hub.get(), &AppState::notesChanged);
    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {confirm ? QMessageBox::Yes : QMessageBox::No});
    button(QStringLiteral("Empty Trash"))->click();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Empty Trash"));
    QCOMPARE(seen[0].text, QStringLiteral("Permanently delete all 3 notes in trash? This cannot be undone."));

    QCOMPARE(m_fx.notes()->countDeleted(), confirm ? 0 : 3);
    QCOMPARE(listedIds().size(), confirm ? 0 : 3);
    // The views hear of the whole purge once.
    QCOMPARE(changed.count(), confirm ? 1 : 0);
    QVERIFY(m_fx.notes()->getById(live));
    // The negation binds before the comparison: with "Yes" the button must be off, with "No" it
    // must still be on.
    QVERIFY(!button(QStringLiteral("Empty Trash"))->isEnabled() == confirm);
}

void TestTrashScreen::emptyTrashOfNothingAsksNothing()
{
    m_screen->refresh();
    QList<BoxSeen> seen;
    // A "Yes" is kept ready so that an unexpected box would be closed and recorded instead of
    // blocking the test.
    const BoxAnswerer answers(&seen, {QMessageBox::Yes});
    // Refreshed while empty the button is off; the command runs anyway.
    emit button(QStringLiteral("Empty Trash"))->clicked();
    QVERIFY(seen.isEmpty());
}

void TestTrashScreen::refusedPurgeWarnsAndKeepsTheNote()
{
    const QString id = m_fx.addNote({QStringLiteral(R"([{"insert":"Stuck\n"}])"), {}, {}, {}, false, true});
    // From here on the store rejects a DELETE on the row of notes with this id, so the purge fails
    // after the user has confirmed it.
    QVERIFY(m_fx.refuse(QStringLiteral("DELETE"), QStringLiteral("notes"), QStringLiteral("id"), id));
    m_screen->refresh();
    selectRow(0);

    QList<BoxSeen> seen;
    // Two answers, used in order: Yes for the question, Ok for the warning that follows the
    // failure.
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    // Listens to the repository itself: a purge that failed must not announce a change there.
    QSignalSpy changed(m_fx.notes(), &NoteRepository::notesChanged);
    button(QStringLiteral("Delete Permanently"))->click();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].title, QStringLiteral("Delete Failed"));
    QCOMPARE(seen[1].icon, QMessageBox::Warning);
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_fx.notes()->getById(id));
    QCOMPARE(listedIds(), QStringList{id});
}

// One failing note must not stop the others from being purged. The question counts both notes, the
// warning afterwards only the one left behind.
void TestTrashScreen::refusedPurgeInEmptyTrashKeepsOnlyThatNote()
{
    const QString stuck =
        m_fx.addNote({QStringLiteral(R"([{"insert":"Stuck\n"}])"), {}, {}, {}, false, true});
    m_fx.addNote({QStringLiteral(R"([{"insert":"Free\n"}])"), {}, {}, {}, false, true});
    QVERIFY(m_fx.refuse(QStringLiteral("DELETE"), QStringLiteral("notes"), QStringLiteral("id"), stuck));
    m_screen->refresh();

    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    button(QStringLiteral("Empty Trash"))->click();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].text, QStringLiteral("Permanently delete all 2 notes in trash? This cannot be undone."));
    QCOMPARE(seen[1].title, QStringLiteral("Delete Failed"));
    QCOMPARE(seen[1].text, QStringLiteral("1 note could not be deleted. It stays in the trash."));
    QCOMPARE(listedIds(), QStringList{stuck});
    // The store is checked as well as the list, since the rows alone would not prove that the free
    // note is gone.
    QCOMPARE(m_fx.notes()->countDeleted(), 1);
}

void TestTrashScreen::openWindowFollowsTheTrash()
{
    const QString old = m_fx.addNote({QStringLiteral(R"([{"insert":"Old\n"}])"), {}, {}, {}, false, true});
    const QString live = m_fx.addNote(QStringLiteral(R"([{"insert":"Live\n"}])"));
    // Visible from the start, because only a shown screen follows changes made elsewhere; the
    // second half of the test relies on the hidden one standing still.
    m_screen->show();
    m_screen->refresh();
    selectRow(0);
    QCOMPARE(listedIds(), QStringList{old});
    QVERIFY(button(QStringLiteral("Restore"))->isEnabled());

    // Trashed elsewhere while the window is open: listed, and the chosen row keeps its actions.
    QVERIFY(m_fx.notes()->softDelete(live));
    // No refresh() in between: the visible screen picked up the change by itself. Unlike an
    // explicit refresh(), this update must leave the actions of the selected row enabled.
    QCOMPARE(listedIds().size(), 2);
    QVERIFY(listedIds().contains(live));
    QCOMPARE(m_list->selectedNoteId(), old);
    QVERIFY(button(QStringLiteral("Restore"))->isEnabled());

    // Restored elsewhere while the window is hidden: gone when it is shown again.
    m_screen->hide();
    QVERIFY(m_fx.notes()->restore(live));
    // Still two rows although the store now has one trashed note: a hidden screen does not update,
    // and show() catches up.
    QCOMPARE(listedIds().size(), 2);
    m_screen->show();
    QCOMPARE(listedIds(), QStringList{old});
}

void TestTrashScreen::emptyTrashOfOneNoteSaysOne()
{
    m_fx.addNote({QStringLiteral(R"([{"insert":"Gone\n"}])"), {}, {}, {}, false, true});
    m_screen->refresh();
    QList<BoxSeen> seen;
    // "No" is enough, as only the singular wording of the question is checked: "the 1 note"
    // instead of "all 3 notes".
    const BoxAnswerer answers(&seen, {QMessageBox::No});
    button(QStringLiteral("Empty Trash"))->click();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, QStringLiteral("Permanently delete the 1 note in trash? This cannot be undone."));
}

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestTrashScreen)
#include "tst_trashscreen.moc"
