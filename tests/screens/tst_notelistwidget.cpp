/*
 * Drives a real NoteListWidget and checks the roles of its rows, its signals and how a refresh
 * treats the rows already there. The usual path is to fill the list with setNotes(), attach signal
 * spies, then refresh or act on the list and read it back through rowIndex(); a spy attached after
 * the set-up sees just what follows. Persistent indexes tell a kept row from a rebuilt one. Global
 * new and delete are replaced for the whole program so that deletesDuring() can count what a call
 * frees. Tests that need geometry or the mouse show the list and wait until it is exposed.
 */
#include "screens/NoteListWidget.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Objects this thread gives back while counting is on: what a list lets go of in a
// call, one per toolkit item it takes down.
thread_local bool t_countingDeletes = false;
// Counts up only while t_countingDeletes is set. Both are per thread, so what other threads free
// at the same time does not disturb the count.
thread_local long t_deletes = 0;

} // namespace

// Every plain form of new and delete goes through malloc and free, so that what one
// form allocates any other may free, under a sanitizer as well.
void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like a failed allocation here, so an empty
    // request asks for one byte.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void operator delete(void* block) noexcept
{
    // The other forms of delete below all end up here, so each block is counted once whichever
    // form freed it. Deleting null is allowed and frees nothing, so it is not counted.
    if (block && t_countingDeletes)
        ++t_deletes;
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

namespace {

// Runs work and returns how many blocks this thread freed meanwhile. What work leaves for the
// event loop to delete later is not included, because counting stops as soon as it returns. Calls
// do not nest: an inner one would zero the count and switch counting off for the rest of the outer
// one.
long deletesDuring(const std::function<void()>& work)
{
    t_deletes = 0;
    t_countingDeletes = true;
    work();
    t_countingDeletes = false;
    return t_deletes;
}

// A note whose body is one insert of text and whose three times are the same, minutesAgo before
// now. The sync status is left at its default, which rowsKeepGivenOrderAndRoles() reads back as
// Pending.
Note note(const QString& id, const QString& text, int minutesAgo = 0)
{
    Note n;
    n.id = id;
    n.body = insertsBody({text});
    n.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    n.createdAt = n.updatedAt;
    n.modifiedAt = n.updatedAt;
    return n;
}

// Notes n0, n1 and so on, newest first, each a minute older than the one before. The text of n7 is
// "Note 7" and "body 7" on two lines, so its row has the title "Note 7" and the preview "body 7".
// Tests rely on the ids matching the starting row numbers.
QList<Note> numberedNotes(int count)
{
    QList<Note> notes;
    for (int i = 0; i < count; ++i)
        notes.append(note(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1\nbody %1\n").arg(i), i));
    return notes;
}

QStringList rowIds(const NoteListWidget& list)
{
    QStringList ids;
    for (int i = 0; i < list.count(); ++i)
        ids.append(list.rowIndex(i).data(NoteListWidget::kNoteIdRole).toString());
    return ids;
}

// Each row's persistent index by note id. A row kept in place or moved is followed by
// its index; a rebuild would leave none of them valid.
QHash<QString, QPersistentModelIndex> persistentRows(const NoteListWidget& list)
{
    QHash<QString, QPersistentModelIndex> rows;
    // Ids must be unique, since the hash keeps one index for each. The value is a persistent
    // index, which the model updates when rows move.
    for (int i = 0; i < list.count(); ++i)
        rows.insert(list.rowIndex(i).data(NoteListWidget::kNoteIdRole).toString(), list.rowIndex(i));
    return rows;
}

// In viewport coordinates, so events at this point have to go to list.viewport(), not to the list.
QPoint rowCenter(const NoteListWidget& list, int row)
{
    return list.visualRect(list.rowIndex(row)).center();
}

// Sends the event at once and returns when it has been handled, including a drag it may start. The
// left button is the one named in the event; buttons tells which are held down, and without the
// left one there a move would not count as dragging.
void sendMouse(QObject* receiver, QEvent::Type type, const QPoint& local, const QPoint& global,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

} // namespace

class TestNoteListWidget : public QObject
{
    Q_OBJECT

private slots:
    void rowsKeepGivenOrderAndRoles();
    void shownTitle_data();
    void shownTitle();
    void summariesShowWhatNotesShow();
    void notebookNameComesFromResolver();
    void refreshKeepsCurrentNoteSilently();
    void refreshWithUnchangedNotesKeepsRows();
    void refreshReusesRows_data();
    void refreshReusesRows();
    void refreshAddsOrRemovesOneRow_data();
    void refreshAddsOrRemovesOneRow();
    void refreshKeepsScrollOffset_data();
    void refreshKeepsScrollOffset();
    void searchResultsReplaceALongList();
    void replacingALongListCostsWhatIsShown();
    void selectNoteEmitsOnlyOnChange();
    void keys_data();
    void keys();
    void arrowKeysStillNavigate();
    void doubleClickReportsNote();
    void contextMenuOverRowsOnly();
    void dragDataCarriesNoteId();
    void dragOffersOnlyCopyAndKeepsRow();

private:
    TestDataDir m_dataDir;
};

// Uses notes 90, 300 and 5 minutes old, so that sorting by date either way would give another
// order than the one passed in.
void TestNoteListWidget::rowsKeepGivenOrderAndRoles()
{
    NoteListWidget list;
    Note shared = note(QStringLiteral("b"), QStringLiteral("Beta\nsecond line"), 90);
    shared.isShared = true;
    shared.syncStatus = SyncStatus::Conflict;
    Note synced = note(QStringLiteral("c"), QStringLiteral("Gamma"), 5);
    synced.syncStatus = SyncStatus::Synced;
    // Deliberately not in date order: the list shows what it is given.
    const QList<Note> notes{shared, note(QStringLiteral("a"), QStringLiteral("Alpha"), 300), synced};
    list.setNotes(notes);

    QCOMPARE(rowIds(list), (QStringList{"b", "a", "c"}));
    const QModelIndex row = list.rowIndex(0);
    QCOMPARE(row.data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Beta"));
    QCOMPARE(row.data(NoteListWidget::kPreviewRole).toString(), QStringLiteral("second line"));
    QCOMPARE(row.data(NoteListWidget::kUpdatedAtRole).toDateTime(), shared.updatedAt);
    QCOMPARE(row.data(NoteListWidget::kTitleDerivedRole).toBool(), false);
    QCOMPARE(row.data(NoteListWidget::kIsSharedRole).toBool(), true);
    QCOMPARE(row.data(NoteListWidget::kSyncStatusRole).toInt(), int(SyncStatus::Conflict));
    // This note's status was not set, so the row shows the default of a Note.
    QCOMPARE(list.rowIndex(1).data(NoteListWidget::kSyncStatusRole).toInt(), int(SyncStatus::Pending));
    QCOMPARE(list.rowIndex(2).data(NoteListWidget::kSyncStatusRole).toInt(), int(SyncStatus::Synced));
    // Rows are painted from the roles alone.
    QVERIFY(row.data(Qt::DisplayRole).toString().isEmpty());
    QVERIFY(list.selectedNoteId().isEmpty());
}

void TestNoteListWidget::shownTitle_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<bool>("derived");

    // Ten characters over the 120 that a derived title keeps, so the expected title is 120
    // characters followed by three dots.
    const QString longLine(130, QLatin1Char('x'));
    QTest::newRow("title and preview") << insertsBody({"Groceries\nMilk\nEggs\n"}) << "Groceries"
                                       << "Milk Eggs" << false;
    QTest::newRow("title only") << insertsBody({"Just a title"}) << "Just a title"
                                << "" << false;
    QTest::newRow("empty body") << QString() << "Untitled"
                                << "" << true;
    QTest::newRow("blank text") << insertsBody({"\n  \n\n"}) << "Untitled"
                                << "" << true;
    // The first line is empty, so the title comes from the second. It counts as derived, and the
    // text is not repeated as a preview.
    QTest::newRow("text on second line") << insertsBody({"\nSecond line only\n"}) << "Second line only"
                                         << "" << true;
    QTest::newRow("long second line")
        << insertsBody({"\n" + longLine + "\n"}) << QString(120, QLatin1Char('x')) + "..."
        << "" << true;
}

void TestNoteListWidget::shownTitle()
{
    QFETCH(QString, body);
    NoteListWidget list;
    // The body is replaced right after, so that the "empty body" case really has an empty body and
    // not one with an empty insert.
    Note n = note(QStringLiteral("id"), QString());
    n.body = body;
    list.setNotes({n});

    const QModelIndex row = list.rowIndex(0);
    QTEST(row.data(NoteListWidget::kTitleRole).toString(), "title");
    QTEST(row.data(NoteListWidget::kPreviewRole).toString(), "preview");
    QTEST(row.data(NoteListWidget::kTitleDerivedRole).toBool(), "derived");
}

// The main window fills its list from summaries, the other windows from notes: the
// rows are the same either way, and a refresh from one after the other moves nothing.
void TestNoteListWidget::summariesShowWhatNotesShow()
{
    // One note each for the cases where the two sources could differ: an ordinary title, a title
    // derived from the second line, an empty body, and a shared note in a notebook.
    QList<Note> notes = numberedNotes(4);
    notes[1].body = insertsBody({QStringLiteral("\nOnly a second line")});
    notes[2].body = QString();
    notes[3].isShared = true;
    notes[3].notebookId = QStringLiteral("nb");
    QList<NoteSummary> summaries;
    for (const Note& n : notes)
        summaries << NoteSummary::of(n);
    const auto resolver = [](const QString& id) { return id.isEmpty() ? QString() : QStringLiteral("Work"); };

    NoteListWidget fromNotes;
    fromNotes.setNotebookNameResolver(resolver);
    fromNotes.setNotes(notes);
    NoteListWidget fromSummaries;
    fromSummaries.setNotebookNameResolver(resolver);
    fromSummaries.setSummaries(summaries);
    QCOMPARE(fromSummaries.count(), fromNotes.count());
    for (int i = 0; i < fromNotes.count(); ++i) {
        // Walks the role numbers from first to last, so a role is compared here only if its value
        // lies between these two.
        for (int role = NoteListWidget::kNoteIdRole; role <= NoteListWidget::kSyncStatusRole; ++role)
            QCOMPARE(fromSummaries.rowIndex(i).data(role), fromNotes.rowIndex(i).data(role));
    }

    QSignalSpy changed(fromNotes.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(fromNotes.model(), &QAbstractItemModel::modelReset);
    fromNotes.setSummaries(summaries);
    QCOMPARE(changed.count() + reset.count(), 0);
}

void TestNoteListWidget::notebookNameComesFromResolver()
{
    NoteListWidget list;
    Note inWork = note(QStringLiteral("a"), QStringLiteral("A"));
    inWork.notebookId = QStringLiteral("nb-work");
    const Note loose = note(QStringLiteral("b"), QStringLiteral("B"));

    list.setNotes({inWork, loose});
    QVERIFY(list.rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString().isEmpty());

    QStringList asked;
    // Captured by reference below, so that assigning to it later renames the notebook without a
    // new resolver being set.
    QString workName = QStringLiteral("Work");
    list.setNotebookNameResolver([&asked, &workName](const QString& id) {
        asked.append(id);
        return id == QLatin1String("nb-work") ? workName : QString();
    });
    QVERIFY(asked.isEmpty()); // takes effect at the next refresh
    list.setNotes({inWork, loose});
    QCOMPARE(list.rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString(), QStringLiteral("Work"));
    QVERIFY(list.rowIndex(1).data(NoteListWidget::kNotebookNameRole).toString().isEmpty());

    // The notebook renamed: a refresh with the same notes shows the new name and tells
    // the view, so the rows already painted are painted again.
    workName = QStringLiteral("Office");
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    list.setNotes({inWork, loose});
    QCOMPARE(list.rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString(), QStringLiteral("Office"));
    QVERIFY(!changed.isEmpty());
    // The change is reported as one span over both rows, 0 to 1, although the new name shows in
    // row 0 alone.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
}

void TestNoteListWidget::refreshKeepsCurrentNoteSilently()
{
    NoteListWidget list;
    QList<Note> notes = numberedNotes(4);
    list.setNotes(notes);
    list.selectNote(QStringLiteral("n2"));
    // Attached after selectNote(), whose own signal would otherwise be counted.
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);

    // A new note on top and one gone: rows are rebuilt, n2 stays current.
    notes.prepend(note(QStringLiteral("new"), QStringLiteral("New note")));
    notes.removeLast();
    list.setNotes(notes);
    // n3 was dropped from the end and a note added on top, so n2 went from row 2 to row 3 while
    // staying current.
    QCOMPARE(rowIds(list), (QStringList{"new", "n0", "n1", "n2"}));
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n2"));
    QVERIFY(list.selectionModel()->isSelected(list.currentIndex()));

    // The current note is gone (moved to the trash elsewhere): no row is current.
    QList<Note> withoutCurrent;
    for (const Note& n : notes)
        if (n.id != QLatin1String("n2"))
            withoutCurrent.append(n);
    list.setNotes(withoutCurrent);
    QCOMPARE(list.count(), withoutCurrent.size());
    QVERIFY(list.selectedNoteId().isEmpty());
    QVERIFY(!list.currentIndex().isValid());
    // Covers both refreshes: neither moving the current note nor losing it may emit noteSelected,
    // since the user did not choose anything.
    QCOMPARE(selected.count(), 0);
}

// Refreshing with the same notes must not touch the model at all: no rows added or removed, no
// reset, and no dataChanged that would repaint rows for nothing.
void TestNoteListWidget::refreshWithUnchangedNotesKeepsRows()
{
    NoteListWidget list;
    const QList<Note> notes = numberedNotes(5);
    list.setNotes(notes);
    list.selectNote(QStringLiteral("n1"));
    const QPersistentModelIndex firstRow = list.rowIndex(0);

    QSignalSpy removed(list.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);
    list.setNotes(notes);

    QCOMPARE(firstRow.row(), 0);
    QCOMPARE(removed.count() + inserted.count() + reset.count() + changed.count(), 0);
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1"));
}

void TestNoteListWidget::refreshReusesRows_data()
{
    QTest::addColumn<int>("edited");
    QTest::addColumn<int>("movedTo");
    // edited is the row before the refresh, movedTo the one after. Moving 3 to 0 turns n0 n1 n2 n3
    // n4 into n3 n0 n1 n2 n4.
    QTest::newRow("top note edited") << 0 << 0;
    QTest::newRow("edit moves a note to the top") << 3 << 0;
    QTest::newRow("note moved down") << 0 << 4;
}

// Edits one note, perhaps moves it, and refreshes. The persistent indexes taken before must then
// point at the new places of their notes, which holds only if rows were moved and not rebuilt. n1
// stays current throughout although its row number may change, from 1 to 2 when n3 goes to the
// top.
void TestNoteListWidget::refreshReusesRows()
{
    QFETCH(int, edited);
    QFETCH(int, movedTo);
    NoteListWidget list;
    QList<Note> notes = numberedNotes(5);
    list.setNotes(notes);
    list.selectNote(QStringLiteral("n1"));
    const QHash<QString, QPersistentModelIndex> rowsBefore = persistentRows(list);
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);

    // An autosave: new text, time and status, and maybe a new place in the order.
    const QString editedId = notes[edited].id;
    notes[edited].body = insertsBody({QStringLiteral("Renamed\nnew preview")});
    notes[edited].updatedAt = notes[edited].updatedAt.addSecs(5);
    notes[edited].syncStatus = SyncStatus::Synced;
    notes.move(edited, movedTo);
    list.setNotes(notes);

    QCOMPARE(rowIds(list).at(movedTo), editedId);
    QCOMPARE(list.count(), notes.size());
    for (int i = 0; i < list.count(); ++i)
        QCOMPARE(rowsBefore.value(notes.at(i).id).row(), i);
    QCOMPARE(reset.count(), 0);
    // A reported change must start at the edited note's final row. For the note moved from 0 to 4
    // that is row 4, so the model has to move the row first and report its new data afterwards.
    for (const QList<QVariant>& args : changed)
        QCOMPARE(args.at(0).toModelIndex().row(), movedTo);
    const QModelIndex row = list.rowIndex(movedTo);
    QCOMPARE(row.data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Renamed"));
    QCOMPARE(row.data(NoteListWidget::kPreviewRole).toString(), QStringLiteral("new preview"));
    QCOMPARE(row.data(NoteListWidget::kUpdatedAtRole).toDateTime(), notes[movedTo].updatedAt);
    QCOMPARE(row.data(NoteListWidget::kSyncStatusRole).toInt(), int(SyncStatus::Synced));
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1"));
    QVERIFY(list.selectionModel()->isSelected(list.currentIndex()));
    QCOMPARE(selected.count(), 0);
}

void TestNoteListWidget::refreshAddsOrRemovesOneRow_data()
{
    // One of insertAt and removeAt is -1, meaning not used. current is the id expected to be
    // selected after the refresh, empty when the selected note itself goes.
    QTest::addColumn<int>("insertAt");
    QTest::addColumn<int>("removeAt");
    QTest::addColumn<QString>("current");
    QTest::newRow("new note on top") << 0 << -1 << QStringLiteral("n2");
    QTest::newRow("new note among others") << 3 << -1 << QStringLiteral("n2");
    QTest::newRow("new note at the end") << 5 << -1 << QStringLiteral("n2");
    QTest::newRow("note above the current one goes") << -1 << 0 << QStringLiteral("n2");
    QTest::newRow("last note goes") << -1 << 4 << QStringLiteral("n2");
    QTest::newRow("current note goes") << -1 << 2 << QString();
}

// A new note, or one trashed or moved to another notebook, adds or takes one row; the
// other rows stay as they are, silently, and the list is what a fresh build shows.
void TestNoteListWidget::refreshAddsOrRemovesOneRow()
{
    QFETCH(int, insertAt);
    QFETCH(int, removeAt);
    QFETCH(QString, current);
    NoteListWidget list;
    QList<Note> notes = numberedNotes(5);
    list.setNotes(notes);
    list.selectNote(QStringLiteral("n2"));
    const QHash<QString, QPersistentModelIndex> rowsBefore = persistentRows(list);
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);
    QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);

    if (insertAt >= 0)
        notes.insert(insertAt, note(QStringLiteral("fresh"), QStringLiteral("Fresh note\nits text")));
    else
        notes.removeAt(removeAt);
    list.setNotes(notes);

    QCOMPARE(reset.count(), 0);
    QCOMPARE(selected.count(), 0);
    // A list filled once from the same notes serves as the expected result for the refreshed one.
    NoteListWidget fresh;
    fresh.setNotes(notes);
    QCOMPARE(list.count(), fresh.count());
    for (int i = 0; i < list.count(); ++i) {
        const QString id = notes.at(i).id;
        // The added note had no row before the refresh, so there is no earlier index to compare.
        if (id != QLatin1String("fresh"))
            QCOMPARE(rowsBefore.value(id).row(), i);
        for (const int role : {NoteListWidget::kNoteIdRole, NoteListWidget::kTitleRole,
                               NoteListWidget::kPreviewRole, NoteListWidget::kUpdatedAtRole})
            QCOMPARE(list.rowIndex(i).data(role), fresh.rowIndex(i).data(role));
    }
    QCOMPARE(list.selectedNoteId(), current);
    // Losing the current note must clear the selection as well, not let it slip to a neighbouring
    // row.
    QCOMPARE(list.selectionModel()->selectedIndexes().size(), current.isEmpty() ? 0 : 1);
}

void TestNoteListWidget::refreshKeepsScrollOffset_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("same order") << 0;
    QTest::newRow("new note above") << 1;
    QTest::newRow("note from below moved to the top") << 2;
    QTest::newRow("note above trashed") << 3;
}

void TestNoteListWidget::refreshKeepsScrollOffset()
{
    QFETCH(int, change);
    NoteListWidget list;
    list.resize(320, 400);
    QList<Note> notes = numberedNotes(40);
    list.setNotes(notes);
    list.show();
    // Row rectangles and the scroll range are needed below, so the list has to be laid out on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const int rowHeight = list.visualRect(list.rowIndex(0)).height();
    // Scrolls six whole rows and 30 px into the seventh, so n6 is cut off at the top. With rows 91
    // px high the value is 6 * 91 + 30 = 576. An offset within a row shows more than whole-row
    // scrolling would.
    list.verticalScrollBar()->setValue(rowHeight * 6 + 30);
    QModelIndex top = list.indexAt(QPoint(0, 0));
    QCOMPARE(top.data(NoteListWidget::kNoteIdRole).toString(), QStringLiteral("n6"));
    QCOMPARE(list.visualRect(top).top(), -30);

    if (change == 1)
        notes.prepend(note(QStringLiteral("fresh"), QStringLiteral("Fresh note")));
    else if (change == 2)
        notes.move(20, 0);
    else if (change == 3)
        notes.removeAt(2);
    // n6 must stay put on screen while its row number changes. A note added or moved in above
    // makes it row 7, so with 91 px rows the scroll value has to become 667; trashing n2 makes it
    // row 5 and the value 485.
    list.setNotes(notes);

    top = list.indexAt(QPoint(0, 0));
    QVERIFY(top.isValid());
    QCOMPARE(top.data(NoteListWidget::kNoteIdRole).toString(), QStringLiteral("n6"));
    QCOMPARE(list.visualRect(top).top(), -30);
}

// A few results in place of thousands of rows, and the thousands back: the rows and
// what they show are the notes given, the view knows every row, the current note stays.
void TestNoteListWidget::searchResultsReplaceALongList()
{
    NoteListWidget list;
    list.resize(320, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QList<Note> all = numberedNotes(3000);
    list.setNotes(all);
    list.selectNote(QStringLiteral("n1500"));
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);

    // Listed in the reverse of their order in the long list, so keeping the old rows in sequence
    // would not do. n1500 is the current note and is among them.
    const QList<Note> found{all.at(2999), all.at(1500), all.at(7)};
    list.setNotes(found);
    QCOMPARE(rowIds(list), QStringList({"n2999", "n1500", "n7"}));
    QCOMPARE(list.model()->rowCount(), 3);
    QCOMPARE(list.rowIndex(2).data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Note 7"));
    QCOMPARE(list.rowIndex(2).data(NoteListWidget::kPreviewRole).toString(), QStringLiteral("body 7"));
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1500"));
    QVERIFY(list.visualRect(list.rowIndex(2)).isValid());

    list.setNotes(all);
    QCOMPARE(list.count(), 3000);
    QCOMPARE(list.model()->rowCount(), 3000);
    QStringList allIds;
    for (const Note& shown : all)
        allIds << shown.id;
    QCOMPARE(rowIds(list), allIds);
    QCOMPARE(list.rowIndex(2999).data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Note 2999"));
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1500"));
    list.scrollToBottom();
    // Scrolling to the bottom must really reach row 2999, which shows that the view has taken in
    // the full height again.
    QVERIFY(list.visualRect(list.rowIndex(2999)).intersects(list.viewport()->rect()));
    QVERIFY(selected.isEmpty());
}

// Showing a few results in place of a long list must not take the long list down
// row by row on the way: what is let go of in the call is the view's own bookkeeping,
// the same for a long list as for a short one.
void TestNoteListWidget::replacingALongListCostsWhatIsShown()
{
    const QList<Note> found = numberedNotes(3);
    long deletesFor[2] = {};
    int slot = 0;
    // The short list gives the baseline in slot 0, the long one is measured in slot 1. Each pass
    // has its own list, destroyed after counting has ended.
    for (const int rows : {30, 20000}) {
        NoteListWidget list;
        list.resize(320, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setNotes(numberedNotes(rows));
        // Lets work left over from the first fill finish, so that its deletes are not counted with
        // the replacement.
        QCoreApplication::processEvents();
        deletesFor[slot++] = deletesDuring([&] {
            list.setNotes(found);
            list.repaint();
        });
        QCOMPARE(rowIds(list), (QStringList{"n0", "n1", "n2"}));
    }
    // The margin of 50 absorbs small differences in bookkeeping. One delete for each old row would
    // put the two counts 19970 apart.
    QVERIFY2(deletesFor[1] <= deletesFor[0] + 50,
             qPrintable(QStringLiteral("%1 objects let go of after 30 rows, %2 after 20000")
                            .arg(deletesFor[0])
                            .arg(deletesFor[1])));
}

// Selecting the current note again, or an id that is not in the list, emits nothing and leaves the
// selection alone.
void TestNoteListWidget::selectNoteEmitsOnlyOnChange()
{
    NoteListWidget list;
    list.setNotes(numberedNotes(3));
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);

    list.selectNote(QStringLiteral("n1"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("n1"));

    list.selectNote(QStringLiteral("n1"));
    list.selectNote(QStringLiteral("not-listed"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1"));
}

void TestNoteListWidget::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withSelection");
    // The last two columns are how often noteActivated and noteDeleteRequested are expected.
    // Without a selection there is no note to report, so both stay at 0.
    QTest::addColumn<int>("activated");
    QTest::addColumn<int>("deleteRequested");

    QTest::newRow("return") << int(Qt::Key_Return) << true << 1 << 0;
    QTest::newRow("enter") << int(Qt::Key_Enter) << true << 1 << 0;
    QTest::newRow("delete") << int(Qt::Key_Delete) << true << 0 << 1;
    QTest::newRow("return, nothing selected") << int(Qt::Key_Return) << false << 0 << 0;
    QTest::newRow("delete, nothing selected") << int(Qt::Key_Delete) << false << 0 << 0;
}

void TestNoteListWidget::keys()
{
    QFETCH(int, key);
    QFETCH(bool, withSelection);
    NoteListWidget list;
    list.setNotes(numberedNotes(3));
    if (withSelection)
        list.selectNote(QStringLiteral("n2"));
    QSignalSpy activated(&list, &NoteListWidget::noteActivated);
    QSignalSpy deleteRequested(&list, &NoteListWidget::noteDeleteRequested);
    QSignalSpy viewActivated(&list, &QAbstractItemView::activated);

    QTest::keyClick(&list, Qt::Key(key));

    QTEST(int(activated.count()), "activated");
    QTEST(int(deleteRequested.count()), "deleteRequested");
    // A signal that was emitted must name the selected note; one that was not has no arguments to
    // look at.
    for (const QSignalSpy* spy : {&activated, &deleteRequested})
        if (!spy->isEmpty())
            QCOMPARE(spy->at(0).at(0).toString(), QStringLiteral("n2"));
    // A key the list handled never reaches the item view's own handling.
    if (withSelection)
        QCOMPARE(viewActivated.count(), 0);
}

void TestNoteListWidget::arrowKeysStillNavigate()
{
    NoteListWidget list;
    list.setNotes(numberedNotes(3));
    list.selectNote(QStringLiteral("n0"));
    QSignalSpy selected(&list, &NoteListWidget::noteSelected);

    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("n1"));
}

void TestNoteListWidget::doubleClickReportsNote()
{
    NoteListWidget list;
    list.resize(320, 400);
    list.setNotes(numberedNotes(3));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy doubleClicked(&list, &NoteListWidget::noteDoubleClicked);

    // A real double-click is a click followed by the double-click event.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCenter(list, 1));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, rowCenter(list, 1));
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.at(0).at(0).toString(), QStringLiteral("n1"));
}

void TestNoteListWidget::contextMenuOverRowsOnly()
{
    NoteListWidget list;
    list.resize(320, 600);
    list.setNotes(numberedNotes(2));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy requested(&list, &NoteListWidget::noteContextMenuRequested);

    const QPoint overRow = rowCenter(list, 1);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, overRow, list.viewport()->mapToGlobal(overRow));
    QApplication::sendEvent(list.viewport(), &onRow);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("n1"));
    QCOMPARE(requested.at(0).at(1).toPoint(), list.viewport()->mapToGlobal(overRow));

    // A point 40 px under the last row. The check after it makes sure the point is still inside
    // the viewport, so the event does hit empty space.
    const QPoint belowRows(20, list.visualRect(list.rowIndex(1)).bottom() + 40);
    QVERIFY(belowRows.y() < list.viewport()->height());
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, belowRows, list.viewport()->mapToGlobal(belowRows));
    QApplication::sendEvent(list.viewport(), &onEmpty);
    QCOMPARE(requested.count(), 1);
}

void TestNoteListWidget::dragDataCarriesNoteId()
{
    NoteListWidget list;
    // The non-ASCII letter makes the later comparison depend on the id being encoded as UTF-8.
    const QString id = QStringLiteral("3f2b8c1e-0000-4a4a-9d9d-ünicode");
    list.setNotes(
        {note(id, QStringLiteral("Dragged")), note(QStringLiteral("other"), QStringLiteral("Other"))});

    QCOMPARE(list.model()->mimeTypes(), QStringList{QStringLiteral("application/x-ombrel-note-id")});
    // mimeData() hands the object over to the caller, so the pointer owns it.
    std::unique_ptr<QMimeData> data(list.model()->mimeData({list.model()->index(0, 0)}));
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList{QStringLiteral("application/x-ombrel-note-id")});
    QCOMPARE(data->data(QStringLiteral("application/x-ombrel-note-id")), id.toUtf8());

    QVERIFY(!list.model()->mimeData({}));
    QVERIFY(!list.acceptDrops());
    QCOMPARE(list.dragDropMode(), QAbstractItemView::DragOnly);
    QCOMPARE(list.defaultDropAction(), Qt::CopyAction);
}

void TestNoteListWidget::dragOffersOnlyCopyAndKeepsRow()
{
    NoteListWidget list;
    list.resize(320, 400);
    list.setNotes(numberedNotes(3));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const QPoint start = rowCenter(list, 1);
    // Pressing on the row already selects it; the drag then takes that selection.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(list.selectedNoteId(), QStringLiteral("n1"));
    // The first move past the drag distance arms the drag, the next one starts it.
    const QPoint far = start + QPoint(0, 3 * QApplication::startDragDistance());
    sendMouse(list.viewport(), QEvent::MouseMove, far, list.viewport()->mapToGlobal(far), Qt::LeftButton);
    sendMouse(list.viewport(), QEvent::MouseMove, far + QPoint(0, 1), list.viewport()->mapToGlobal(far),
              Qt::LeftButton);

    // The drag has ended (a headless platform drops nothing) but its object is still
    // there until the event loop deletes it.
    auto* drag = list.findChild<QDrag*>();
    QVERIFY(drag);
    QCOMPARE(drag->supportedActions(), Qt::DropActions(Qt::CopyAction));
    QCOMPARE(drag->defaultAction(), Qt::CopyAction);
    QCOMPARE(drag->mimeData()->data(QString::fromLatin1(NoteListWidget::kNoteMimeType)), QByteArray("n1"));
    // An item view removes the dragged rows itself after a drag that ended as a move, so offering
    // copy alone keeps the note in the list.
    QCOMPARE(list.model()->supportedDragActions(), Qt::DropActions(Qt::CopyAction));

    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, far);
    // The event loop deletes the drag object here, so drag must not be used after this. The rows
    // are compared afterwards to see that nothing was taken out late.
    QCoreApplication::processEvents();
    QCOMPARE(rowIds(list), (QStringList{"n0", "n1", "n2"}));
}

QTEST_MAIN(TestNoteListWidget)
#include "tst_notelistwidget.moc"
