/*
 * Runs a NoteRepository against a database file opened by DatabaseFixture and checks what it
 * stores, lists, counts, signals, purges and finds. A new fixture and repository are made for each
 * test and each of its data rows; the repository works on the fixture's database through a raw
 * pointer, so it is dropped first whenever that database is closed or opened again. Many answers
 * are held against a second way of getting them: rows read through QtSql, counts taken from the
 * rows, or FTS5 run over a temporary table of plain text. Raw SQL and second connections play the
 * part of other programs writing to the same notes.
 */
#include "DatabaseFixture.h"
#include "NoteFixtures.h"

#include "core/AttachmentRepository.h"
#include "core/DateUtil.h"
#include "core/FtsQuery.h"
#include "core/NoteRepository.h"
#include "core/NoteText.h"
#include "core/NoteTextIndex.h"
#include "core/SnapshotRepository.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QUuid>
#include <QtTest>

#include <functional>

#include <sqlite3.h>

namespace {

// A fixed UTC time in the past, so that exact stored text can be expected, while a stamp taken
// from the clock during a test is later than it. Notes are spread around it with addSecs and
// addDays to give lists a known order.
const QDateTime kBase(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);

// Keeps the order of the list, so comparing the result checks sorting as well as content. Tests
// for which order is no matter sort the ids themselves afterwards.
QStringList idsOf(const QList<Note>& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    return ids;
}

// The same for summaries, so a search for notes and one for summaries can be compared id by id.
QStringList idsOf(const QList<NoteSummary>& notes)
{
    QStringList ids;
    for (const NoteSummary& note : notes)
        ids << note.id;
    return ids;
}

// A statement's notes read through Qt's driver, each column by name: how notes were
// read before reads went to SQLite directly, and the reference for them.
QList<Note> readThroughQt(DatabaseFixture& fx, const QString& sql, const QVariantList& values = {})
{
    // The statement has to yield each column named below, so callers pass SELECT *. A name that is
    // not in the result would give an invalid value, which reads as an empty or zero field instead
    // of stopping the test.
    QList<Note> notes;
    QSqlQuery query = fx.exec(sql, values);
    while (query.next()) {
        Note note;
        note.id = query.value(QStringLiteral("id")).toString();
        note.notebookId = query.value(QStringLiteral("notebook_id")).toString();
        note.body = query.value(QStringLiteral("body")).toString();
        note.createdAt = DateUtil::fromIso(query.value(QStringLiteral("created_at")).toString());
        note.updatedAt = DateUtil::fromIso(query.value(QStringLiteral("updated_at")).toString());
        note.modifiedAt = DateUtil::fromIso(query.value(QStringLiteral("modified_at")).toString());
        // NULL and '' both leave deletedAt unset. The lists filter with deleted_at IS NULL,
        // though, so a row holding '' stays out of the live notes even if its Note, once read, has
        // no deletion time.
        const QVariant deleted = query.value(QStringLiteral("deleted_at"));
        if (!deleted.isNull() && !deleted.toString().isEmpty())
            note.deletedAt = DateUtil::fromIso(deleted.toString());
        note.version = query.value(QStringLiteral("version")).toInt();
        note.opVersion = query.value(QStringLiteral("op_version")).toInt();
        note.syncStatus = syncStatusFromString(query.value(QStringLiteral("sync_status")).toString());
        // Any number but 0 is true, so 3 and -5 both set a flag. Text that is no number converts
        // to 0, so a word such as 'yes' reads as false.
        note.isSample = query.value(QStringLiteral("is_sample")).toLongLong() != 0;
        note.ownerId = query.value(QStringLiteral("owner_id")).toString();
        note.isShared = query.value(QStringLiteral("is_shared")).toLongLong() != 0;
        note.permission = query.value(QStringLiteral("permission")).toString();
        notes.append(note);
    }
    return notes;
}

// Every field, null and empty texts told apart.
QString describe(const Note& n)
{
    // Qt's == takes a null QString and an empty one as equal, so a plain comparison would not
    // notice NULL turning into ''. The marker makes the two differ.
    const auto text = [](const QString& t) { return t.isNull() ? QStringLiteral("<null>") : t; };
    // One string for a whole note, so that a failed comparison prints the values that differ. A
    // field added to Note has to be added both here and in readThroughQt, or the comparisons with
    // the reference pass without looking at it.
    return QStringList{text(n.id),
                       text(n.notebookId),
                       text(n.body),
                       DateUtil::toIso(n.createdAt),
                       DateUtil::toIso(n.updatedAt),
                       DateUtil::toIso(n.modifiedAt),
                       n.deletedAt ? DateUtil::toIso(*n.deletedAt) : QStringLiteral("live"),
                       QString::number(n.version),
                       QString::number(n.opVersion),
                       syncStatusToString(n.syncStatus),
                       QString::number(n.isSample),
                       text(n.ownerId),
                       QString::number(n.isShared),
                       text(n.permission)}
        .join(u'|');
}

// One string per note in list order, so a failure points to the first note that differs.
QStringList describe(const QList<Note>& notes)
{
    QStringList out;
    for (const Note& note : notes)
        out << describe(note);
    return out;
}

// Null and empty texts are not told apart for summaries: a null preview and an empty one give the
// same string.
QStringList describe(const QList<NoteSummary>& notes)
{
    QStringList out;
    for (const NoteSummary& n : notes) {
        out << QStringList{n.id,
                           n.notebookId,
                           DateUtil::toIso(n.updatedAt),
                           QString::number(n.version),
                           syncStatusToString(n.syncStatus),
                           QString::number(n.isShared),
                           n.title,
                           n.preview}
                   .join(u'|');
    }
    return out;
}

// The reference for summary lists. It derives each summary from the full note with
// NoteSummary::of, so a list that gets its titles and previews some other way has to come to the
// same result as the bodies do.
QList<NoteSummary> summariesOf(const QList<Note>& notes)
{
    QList<NoteSummary> out;
    for (const Note& note : notes)
        out << NoteSummary::of(note);
    return out;
}

// The live notes per notebook and, under the empty id, all of them, counted from the
// rows themselves.
QHash<QString, int> liveCountsOfRows(DatabaseFixture& fixture)
{
    QHash<QString, int> counts;
    int live = 0;
    // GROUP BY yields no row for a notebook without live notes, so such a notebook has no entry at
    // all rather than one of 0.
    QSqlQuery query = fixture.exec(QStringLiteral(
        "SELECT notebook_id, COUNT(*) FROM notes WHERE deleted_at IS NULL GROUP BY notebook_id"));
    while (query.next()) {
        counts.insert(query.value(0).toString(), query.value(1).toInt());
        live += query.value(1).toInt();
    }
    // Null and '' are the same key in a QHash, so the total replaces the entry that notes without
    // a notebook have just made; this has to come after the loop. With 3 notes in A and 2 in none,
    // the loop gives A=3 and ''=2, and the end result is A=3 and ''=5. The total is there even
    // when it is 0.
    counts.insert(QString(), live);
    return counts;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of that name. Helpers therefore stand in the plain private sections, where they are
// not taken for tests.
class TestNoteRepository : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each data row, so no row sees notes left by another. The
    // repository is made after open() because it needs the database pointer; a failed check here
    // keeps the test from running.
    void init()
    {
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        m_repo = std::make_unique<NoteRepository>(m_fx->database.get());
    }

    // The repository goes before the fixture, since it works through a pointer into the fixture's
    // database.
    void cleanup()
    {
        m_repo.reset();
        m_fx.reset();
    }

    // The values are chosen to be told apart: version 4 and opVersion 2 would show a swap of the
    // two columns, and modifiedAt lies five seconds after createdAt. The status is stored as
    // given: insert does not turn Synced into Pending.
    void insertStoresEveryField()
    {
        Note note = makeNote(QStringLiteral("a"), deltaBody({"Hello"}), kBase);
        note.modifiedAt = kBase.addSecs(5);
        note.version = 4;
        note.opVersion = 2;
        note.syncStatus = SyncStatus::Synced;
        note.isSample = true;
        note.isShared = true;
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        QVERIFY(m_repo->insert(note));
        QCOMPARE(changed.count(), 1);

        const std::optional<Note> back = m_repo->getById(QStringLiteral("a"));
        QVERIFY(back);
        QCOMPARE(back->body, note.body);
        QCOMPARE(back->createdAt, note.createdAt);
        QCOMPARE(back->modifiedAt, note.modifiedAt);
        QCOMPARE(back->version, 4);
        QCOMPARE(back->opVersion, 2);
        QCOMPARE(back->syncStatus, SyncStatus::Synced);
        QVERIFY(back->isSample);
        QVERIFY(back->isShared);
        QVERIFY(!back->isDeleted());
        // An unset notebook is stored as '', empty owner and permission as NULL.
        QSqlQuery raw =
            m_fx->exec(QStringLiteral("SELECT notebook_id, owner_id, permission, created_at FROM notes"));
        QVERIFY(raw.next());
        QCOMPARE(raw.value(0).toString(), QStringLiteral(""));
        // The comparison before it would pass for NULL as well, so this is the real check. It
        // matters because notes without a notebook are found by notebook_id = '', and in SQL no
        // comparison with NULL is true.
        QVERIFY(!raw.value(0).isNull());
        QVERIFY(raw.value(1).isNull());
        QVERIFY(raw.value(2).isNull());
        // Times are stored as UTC text of fixed width with milliseconds. In that form the order of
        // the text is the order in time, so sorting on such a column sorts by time.
        QCOMPARE(raw.value(3).toString(), QStringLiteral("2024-05-01T09:00:00.000Z"));
    }

    // Each row spoils one thing about a note that would otherwise be accepted. The unset body is a
    // null QString; an empty body that is not null is stored, as the generated notes further down
    // rely on.
    void refusedInsertLogsAndStaysQuiet_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("existing id") << "duplicate";
        QTest::newRow("unset body") << "body";
        QTest::newRow("invalid creation time") << "created";
    }

    void refusedInsertLogsAndStaysQuiet()
    {
        QFETCH(QString, reason);
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase)));
        // Starts out valid under an id of its own, so the refusal comes from the single change
        // made next. Note a is already stored, to give the duplicate id something to clash with.
        Note note = makeNote(QStringLiteral("b"), deltaBody({"y"}), kBase);
        if (reason == QLatin1String("duplicate"))
            note.id = QStringLiteral("a");
        else if (reason == QLatin1String("body"))
            note.body = QString();
        else
            note.createdAt = QDateTime();
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        // ignoreMessage has to come before the call that logs. It also demands the message: the
        // test fails if no warning fits the pattern, and the pattern wants some error text between
        // the quotes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^NoteRepository::insert failed: \".+\"$")));
        QVERIFY(!m_repo->insert(note));
        QCOMPARE(changed.count(), 0);
    }

    // The new values differ from the stored ones in body, notebook, owner, permission, version and
    // both times. createdAt is set a year back and must still read as kBase, because an update
    // leaves the creation time alone.
    void updateRewritesAllButCreation()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"Old"}), kBase)));
        Note changedNote =
            makeNote(QStringLiteral("a"), deltaBody({"New"}), kBase.addDays(1), QStringLiteral("nb"));
        changedNote.createdAt = kBase.addYears(-1);
        changedNote.ownerId = QStringLiteral("owner");
        changedNote.permission = QStringLiteral("edit");
        changedNote.version = 2;
        QVERIFY(m_repo->update(changedNote));
        const Note back = *m_repo->getById(QStringLiteral("a"));
        QCOMPARE(back.title(), QStringLiteral("New"));
        QCOMPARE(back.notebookId, QStringLiteral("nb"));
        QCOMPARE(back.createdAt, kBase);
        QCOMPARE(back.updatedAt, kBase.addDays(1));
        QCOMPARE(back.ownerId, QStringLiteral("owner"));
        QCOMPARE(back.permission, QStringLiteral("edit"));
        QCOMPARE(back.version, 2);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^NoteRepository::update failed:")));
        // An update time that is not valid makes the whole write fail with a logged warning, just
        // as an insert with an invalid creation time does.
        changedNote.updatedAt = QDateTime();
        QVERIFY(!m_repo->update(changedNote));
    }

    // A write to an id with no row counts as done, and it is still announced. Six calls give five
    // notesChanged signals, because markSynced stays quiet, as syncMarks also checks. Listeners
    // therefore cannot take a signal as proof that a row changed.
    void writesToMissingIdSucceed()
    {
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        QSignalSpy deleted(m_repo.get(), &NoteRepository::noteDeleted);
        QSignalSpy purged(m_repo.get(), &NoteRepository::notePurged);
        QVERIFY(m_repo->update(makeNote(QStringLiteral("ghost"), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->softDelete(QStringLiteral("ghost")));
        QVERIFY(m_repo->hardDelete(QStringLiteral("ghost")));
        QVERIFY(m_repo->restore(QStringLiteral("ghost")));
        QVERIFY(m_repo->moveToNotebook(QStringLiteral("ghost"), QStringLiteral("nb")));
        QVERIFY(m_repo->markSynced(QStringLiteral("ghost"), 3));
        QCOMPARE(changed.count(), 5);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(purged.count(), 1);
    }

    void listsFilterAndOrder()
    {
        Note shared = makeNote(QStringLiteral("shared-with-me"), deltaBody({"s"}), kBase.addSecs(40),
                               QStringLiteral("A"));
        shared.ownerId = QStringLiteral("someone");
        Note mine = makeNote(QStringLiteral("shared-by-me"), deltaBody({"m"}), kBase.addSecs(30));
        mine.isShared = true;
        mine.syncStatus = SyncStatus::Synced;
        QVERIFY(
            m_repo->insert(makeNote(QStringLiteral("old"), deltaBody({"o"}), kBase, QStringLiteral("A"))));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("new"), deltaBody({"n"}), kBase.addSecs(50))));
        QVERIFY(m_repo->insert(shared));
        QVERIFY(m_repo->insert(mine));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("trash1"), deltaBody({"t"}), kBase.addSecs(60))));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("trash2"), deltaBody({"t"}), kBase.addSecs(70))));
        // trash2 is the newer note (70 seconds against 60) but is trashed first. By update time
        // the trash would read trash2, trash1; by deletion time it reads trash1, trash2 with the
        // later deletion on top, and that is the order expected below.
        QVERIFY(m_repo->softDelete(QStringLiteral("trash2")));
        QTest::qWait(5); // a later deletion time
        QVERIFY(m_repo->softDelete(QStringLiteral("trash1")));

        QCOMPARE(idsOf(m_repo->getAll()), QStringList({"new", "shared-with-me", "shared-by-me", "old"}));
        QCOMPARE(idsOf(m_repo->getByNotebook(QStringLiteral("A"))), QStringList({"shared-with-me", "old"}));
        // An empty id asks for the notes without a notebook, while a null one matches nothing.
        // Callers have to pass '' for the notes without a notebook.
        QCOMPARE(idsOf(m_repo->getByNotebook(QStringLiteral(""))), QStringList({"new", "shared-by-me"}));
        QVERIFY(m_repo->getByNotebook(QString()).isEmpty());
        QCOMPARE(idsOf(m_repo->getDeleted()), QStringList({"trash1", "trash2"}));
        QCOMPARE(idsOf(m_repo->getSharedWithMe()), QStringList{"shared-with-me"});
        QCOMPARE(idsOf(m_repo->getSharedByMe()), QStringList{"shared-by-me"});
        // Pending notes include trashed ones, since a deletion has to be sent as well. Only
        // shared-by-me is absent, having been stored as Synced. The sort is there because order is
        // not part of this check.
        QStringList pending = idsOf(m_repo->getPending());
        pending.sort();
        QCOMPARE(pending, QStringList({"new", "old", "shared-with-me", "trash1", "trash2"}));
    }

    // Follows one note into the trash twice and back. noteDeleted has to come before notesChanged,
    // so a listener knows which note went before lists are read again.
    void trashAndRestore()
    {
        Note note = makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase);
        note.syncStatus = SyncStatus::Synced;
        QVERIFY(m_repo->insert(note));
        QStringList order;
        connect(m_repo.get(), &NoteRepository::noteDeleted, this,
                [&order](const QString& id) { order << "deleted:" + id; });
        connect(m_repo.get(), &NoteRepository::notesChanged, this, [&order] { order << "changed"; });

        QVERIFY(m_repo->softDelete(QStringLiteral("a")));
        QCOMPARE(order, QStringList({"deleted:a", "changed"}));
        const Note trashed = *m_repo->getById(QStringLiteral("a"));
        QVERIFY(trashed.isDeleted());
        QCOMPARE(trashed.syncStatus, SyncStatus::Pending);
        // Trashing marks the note Pending and sets deletedAt but leaves updatedAt, so a restored
        // note comes back to its old place in the lists.
        QCOMPARE(trashed.updatedAt, kBase);
        QVERIFY(m_repo->getAll().isEmpty());

        // Deletion times are kept to the millisecond, so without a pause the second one could
        // equal the first and the strict comparison would fail. Trashing a trashed note moves its
        // time forward and signals again, which makes two signals for each of two calls, four in
        // all.
        QTest::qWait(5);
        QVERIFY(m_repo->softDelete(QStringLiteral("a")));
        QVERIFY(*m_repo->getById(QStringLiteral("a"))->deletedAt > *trashed.deletedAt);
        QCOMPARE(order.size(), 4);

        // Marks the note Synced first, so that the Pending seen later must come from restore. The
        // second restore finds a live note and still succeeds.
        QVERIFY(m_repo->markSynced(QStringLiteral("a"), 1));
        QVERIFY(m_repo->restore(QStringLiteral("a")));
        QVERIFY(m_repo->restore(QStringLiteral("a")));
        const Note restored = *m_repo->getById(QStringLiteral("a"));
        QVERIFY(!restored.isDeleted());
        QCOMPARE(restored.syncStatus, SyncStatus::Pending);
        QCOMPARE(idsOf(m_repo->getAll()), QStringList{"a"});
    }

    void moveKeepsListPlace()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase, QStringLiteral("nb"))));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("b"), deltaBody({"y"}), kBase.addSecs(1))));
        // A null target is stored as '', so the note turns up among those without a notebook. The
        // move sets modifiedAt to the present but leaves updatedAt at kBase, which is why a still
        // comes after b, one second newer.
        QVERIFY(m_repo->moveToNotebook(QStringLiteral("a"), QString()));
        const Note moved = *m_repo->getById(QStringLiteral("a"));
        QCOMPARE(moved.notebookId, QStringLiteral(""));
        QCOMPARE(moved.updatedAt, kBase);
        QVERIFY(moved.modifiedAt > kBase);
        QCOMPARE(idsOf(m_repo->getByNotebook(QStringLiteral(""))), QStringList({"b", "a"}));
        QCOMPARE(idsOf(m_repo->getAll()), QStringList({"b", "a"}));
    }

    void countByNotebook()
    {
        // Even with no notes the total is there, as 0 under the empty id.
        QVERIFY(m_repo->countByNotebook() == (QHash<QString, int>{{QString(), 0}}));
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_repo->insert(
                makeNote(QStringLiteral("a%1").arg(i), deltaBody({"x"}), kBase, QStringLiteral("A"))));
        for (int i = 0; i < 2; ++i)
            QVERIFY(m_repo->insert(makeNote(QStringLiteral("n%1").arg(i), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("t"), deltaBody({"x"}), kBase, QStringLiteral("A"))));
        QVERIFY(m_repo->softDelete(QStringLiteral("t")));
        const QHash<QString, int> counts = m_repo->countByNotebook();
        // Two entries: A with 3 and the total with 5. The two notes without a notebook have no
        // count of their own, because their key is the one the total uses. The trashed note in A
        // counts in neither and is found by countDeleted alone.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.value(QStringLiteral("A")), 3);
        QCOMPARE(counts.value(QString()), 5);
        QCOMPARE(m_repo->countDeleted(), 1);
    }

    // The counts the file keeps must be what counting the rows gives, after every kind
    // of write: the program's own, and another program's straight to the table.
    void keptCountsFollowEveryWrite()
    {
        // Counts the trash from the rows, as the reference for countDeleted.
        const auto trashCounted = [this] {
            return m_fx->scalar(QStringLiteral("SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL"))
                .toInt();
        };
        // The steps build on each other and must keep their order. Restoring a1 also takes it out
        // of A, since no notebook A exists, as restoreLeavesADeletedNotebook shows. Before the
        // last step the table holds a1 live, n1 trashed in C and a2 trashed in D; that step copies
        // the three as live notes into E and then deletes a1, so the end is 3 live and 2 trashed.
        const QList<QPair<const char*, std::function<bool()>>> writes = {
            {"insert into A", [&] { return m_repo->insert(makeNote("a1", deltaBody({"x"}), kBase, "A")); }},
            {"insert into A again",
             [&] { return m_repo->insert(makeNote("a2", deltaBody({"x"}), kBase, "A")); }},
            {"insert into B", [&] { return m_repo->insert(makeNote("b1", deltaBody({"x"}), kBase, "B")); }},
            {"insert into none", [&] { return m_repo->insert(makeNote("n1", deltaBody({"x"}), kBase)); }},
            {"trash", [&] { return m_repo->softDelete(QStringLiteral("a1")); }},
            {"trash again", [&] { return m_repo->softDelete(QStringLiteral("a1")); }},
            {"restore", [&] { return m_repo->restore(QStringLiteral("a1")); }},
            {"move", [&] { return m_repo->moveToNotebook(QStringLiteral("a2"), QStringLiteral("B")); }},
            {"save of the body",
             [&] {
                 Note note = *m_repo->getById(QStringLiteral("b1"));
                 note.body = deltaBody({"edited"});
                 return m_repo->update(note);
             }},
            {"save that trashes and moves",
             [&] {
                 Note note = *m_repo->getById(QStringLiteral("n1"));
                 note.notebookId = QStringLiteral("C");
                 note.deletedAt = kBase;
                 return m_repo->update(note);
             }},
            {"purge", [&] { return m_repo->hardDelete(QStringLiteral("b1")); }},
            {"another program moves and trashes",
             [&] {
                 // isActive() is true only if the statement ran without an error, so a mistake in
                 // the SQL fails the step under its label.
                 return m_fx
                     ->exec(QStringLiteral("UPDATE notes SET notebook_id = 'D', deleted_at = "
                                           "'2026-01-01T00:00:00.000Z' WHERE id = 'a2'"))
                     .isActive();
             }},
            {"another program adds and removes",
             [&] {
                 return m_fx->exec(QStringLiteral(
                                       "INSERT INTO notes (id, notebook_id, body, created_at, updated_at, "
                                       "modified_at) SELECT 'x' || id, 'E', body, created_at, "
                                       "updated_at, modified_at FROM notes"))
                            .isActive() &&
                        m_fx->exec(QStringLiteral("DELETE FROM notes WHERE id = 'a1'")).isActive();
             }},
        };
        // The counts are compared after each step rather than at the end, because two wrong steps
        // could cancel out. The label tells which write led the counts astray.
        for (const auto& [label, write] : writes) {
            QVERIFY2(write(), label);
            QVERIFY2(m_repo->countByNotebook() == liveCountsOfRows(*m_fx), label);
            QVERIFY2(m_repo->countDeleted() == trashCounted(), label);
        }
    }

    // Counts whose triggers went missing (another program dropped one) missed the
    // writes since; the next open counts the notes again.
    void brokenCountsAreMadeAgainOnOpen()
    {
        QVERIFY(m_repo->insert(makeNote("a1", deltaBody({"x"}), kBase, "A")));
        // From here on the kept count for A stays at 1 while the table goes on to hold two notes.
        m_fx->exec(QStringLiteral("DROP TRIGGER notebook_note_counts_ai"));
        QVERIFY(m_repo->insert(makeNote("a2", deltaBody({"x"}), kBase, "A")));
        // Meanwhile the counts come from the rows.
        QCOMPARE(m_repo->countByNotebook().value(QStringLiteral("A")), 2);
        // Lets go of the old pointer before the fixture opens the database again; the new
        // repository then takes its pointer afresh.
        m_repo.reset();
        QVERIFY(m_fx->open());
        m_repo = std::make_unique<NoteRepository>(m_fx->database.get());
        QVERIFY(m_repo->insert(makeNote("a3", deltaBody({"x"}), kBase, "A")));
        // 3 proves two things at once: opening counted the two rows anew, and the trigger is back
        // to add the third. With the trigger alone the old 1 would have become 2, and with the
        // recount alone the value would have stayed at 2. The kept table is read directly here
        // because countByNotebook can also answer from the rows.
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT live FROM notebook_note_counts WHERE notebook_id = 'A'"))
                     .toInt(),
                 3);
        QCOMPARE(m_repo->countByNotebook().value(QStringLiteral("A")), 3);
    }

    void countDeletedCountsTheTrash()
    {
        QCOMPARE(m_repo->countDeleted(), 0);
        for (const char* id : {"a", "b", "c"})
            QVERIFY(m_repo->insert(makeNote(QLatin1String(id), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->softDelete(QStringLiteral("a")));
        QVERIFY(m_repo->softDelete(QStringLiteral("b")));
        QCOMPARE(m_repo->countDeleted(), 2);
        // The count and the list are two separate ways into the same set, so they have to agree.
        QCOMPARE(m_repo->countDeleted(), int(m_repo->getDeleted().size()));
        QVERIFY(m_repo->restore(QStringLiteral("a")));
        QCOMPARE(m_repo->countDeleted(), 1);
    }

    // A note without a stored setting is included. Writing the same value twice leaves one row, so
    // a setting is replaced and not added to. It is no change to the note itself, which is why
    // notesChanged stays silent.
    void includeInTodos()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->includeInTodos(QStringLiteral("a")));
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("a"), false));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("a"), false));
        QVERIFY(!m_repo->includeInTodos(QStringLiteral("a")));
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT COUNT(*) FROM note_task_settings")).toInt(), 1);
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("a"), true));
        QVERIFY(m_repo->includeInTodos(QStringLiteral("a")));
        QCOMPARE(changed.count(), 0);
        // The setting refers to its note.
        QVERIFY(!m_repo->setIncludeInTodos(QStringLiteral("nobody"), false));
    }

    void syncMarks()
    {
        // A failed QVERIFY inside a lambda leaves only the lambda, so the test would go on; it is
        // still recorded as failed. The same holds for the other small add helpers.
        const auto add = [this](const QString& id, SyncStatus status, bool trashed) {
            Note note = makeNote(id, deltaBody({id}), kBase);
            note.syncStatus = status;
            if (trashed)
                note.deletedAt = kBase;
            QVERIFY(m_repo->insert(note));
        };
        add(QStringLiteral("s1"), SyncStatus::Synced, false);
        add(QStringLiteral("s2"), SyncStatus::Synced, false);
        add(QStringLiteral("s3"), SyncStatus::Conflict, false);
        add(QStringLiteral("st"), SyncStatus::Synced, true);
        add(QStringLiteral("p1"), SyncStatus::Pending, false);
        add(QStringLiteral("p2"), SyncStatus::Pending, true);
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        // Three notes change: s1 and s2 from Synced and s3 from Conflict. st is trashed and keeps
        // its Synced mark, and p1 and p2 were Pending already, so they are not counted.
        QCOMPARE(m_repo->forceResync(), 3);
        QCOMPARE(m_repo->getById(QStringLiteral("st"))->syncStatus, SyncStatus::Synced);
        QCOMPARE(m_repo->getById(QStringLiteral("s3"))->syncStatus, SyncStatus::Pending);

        Note five = makeNote(QStringLiteral("v5"), deltaBody({"v"}), kBase);
        // Starts above the version confirmed below, to show that markSynced takes the given number
        // even when it is lower: 5 becomes 3, and opVersion becomes 3 with it.
        five.version = 5;
        QVERIFY(m_repo->insert(five));
        // Drops the signals so far, the insert's among them, so the count at the end speaks of
        // markSynced alone.
        changed.clear();
        QVERIFY(m_repo->markSynced(QStringLiteral("v5"), 3));
        const Note back = *m_repo->getById(QStringLiteral("v5"));
        QCOMPARE(back.version, 3);
        QCOMPARE(back.syncStatus, SyncStatus::Synced);
        QCOMPARE(back.opVersion, 3);
        QCOMPARE(changed.count(), 0);
    }

    // A purge takes every row that refers to the note with it, then the files.
    void purgeRemovesEverythingOfTheNote()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"Purge me"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("keep"), deltaBody({"Keep me"}), kBase)));
        SnapshotRepository snapshots(m_fx->database.get());
        AttachmentRepository attachments(m_fx->database.get());
        // Both notes get the same set of dependent rows and one stored file each. The second note
        // is there to show that a purge keeps to its own id.
        for (const QString& noteId : {QStringLiteral("a"), QStringLiteral("keep")}) {
            QVERIFY(snapshots.insert({noteId + "-s", noteId, 1, deltaBody({"old"}), kBase}));
            QVERIFY(m_repo->setIncludeInTodos(noteId, false));
            Attachment attachment{noteId + "-file",   noteId, "a.txt", "text/plain", 3, kBase,
                                  SyncStatus::Pending};
            QVERIFY(attachments.insert(attachment));
            QVERIFY(attachments.saveFile(attachment.id, "abc"));
            m_fx->exec(QStringLiteral(
                           "INSERT INTO tasks (id, note_id, text, source, line_index, char_offset, "
                           "extracted_at, note_updated_at) VALUES (?, ?, 't', 'checklist', 0, 0, 'x', 'x')"),
                       {noteId + "-t", noteId});
            m_fx->exec(
                QStringLiteral("INSERT INTO note_operations (id, note_id, base_version, result_version, "
                               "operation, created_at) VALUES (?, ?, 1, 2, '{}', 'x')"),
                {noteId + "-op", noteId});
        }

        QStringList order;
        // Signal and slot live in one thread, so the lambda runs inside hardDelete at the moment
        // of the signal. That is how it can tell whether the file was still there when listeners
        // were told.
        connect(m_repo.get(), &NoteRepository::notePurged, this, [&](const QString& id) {
            // By the time listeners hear of it, the files are gone too.
            order << "purged:" + id +
                         (QFile::exists(attachments.filePath(QStringLiteral("a-file"))) ? "+file" : "");
        });
        connect(m_repo.get(), &NoteRepository::notesChanged, this, [&order] { order << "changed"; });

        QVERIFY(m_repo->hardDelete(QStringLiteral("a")));
        QCOMPARE(order, QStringList({"purged:a", "changed"}));
        QVERIFY(!m_repo->getById(QStringLiteral("a")));
        for (const char* table :
             {"note_snapshots", "note_task_settings", "tasks", "note_operations", "attachments"}) {
            // Each table had one row for each note, so exactly one row, that of keep, must be
            // left.
            QCOMPARE(m_fx->column(QStringLiteral("SELECT note_id FROM %1").arg(QLatin1String(table))),
                     QStringList{"keep"});
        }
        QVERIFY(!QFile::exists(attachments.filePath(QStringLiteral("a-file"))));
        QVERIFY(QFile::exists(attachments.filePath(QStringLiteral("keep-file"))));
        // The purged note's words leave the index.
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("me"))), QStringList{"keep"});
    }

    // A purge either happens in full or not at all. The foreign key of pins makes the delete of
    // the note fail, and by then its dependent rows may already have been deleted in the same
    // transaction, so these have to come back.
    void refusedPurgeChangesNothing()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase)));
        SnapshotRepository snapshots(m_fx->database.get());
        AttachmentRepository attachments(m_fx->database.get());
        QVERIFY(snapshots.insert({QStringLiteral("s"), QStringLiteral("a"), 1, deltaBody({"old"}), kBase}));
        QVERIFY(attachments.insert({QStringLiteral("f"), QStringLiteral("a"), "a.txt", "text/plain", 1, kBase,
                                    SyncStatus::Pending}));
        QVERIFY(attachments.saveFile(QStringLiteral("f"), "x"));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("a"), false));
        // A row of a table the purge does not know still holds on to the note.
        m_fx->exec(QStringLiteral("CREATE TABLE pins (note_id TEXT NOT NULL REFERENCES notes(id))"));
        m_fx->exec(QStringLiteral("INSERT INTO pins (note_id) VALUES ('a')"));

        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        QSignalSpy purged(m_repo.get(), &NoteRepository::notePurged);
        QVERIFY(!m_repo->hardDelete(QStringLiteral("a")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(purged.count(), 0);
        QVERIFY(m_repo->getById(QStringLiteral("a")));
        QCOMPARE(snapshots.getByNoteId(QStringLiteral("a")).size(), 1);
        QVERIFY(attachments.getById(QStringLiteral("f")));
        // The file is still readable, which a purge can only promise if it removes files after its
        // rows are gone for good: a rollback brings back rows, not files.
        QCOMPARE(attachments.loadFile(QStringLiteral("f")), QByteArray("x"));
        QVERIFY(!m_repo->includeInTodos(QStringLiteral("a")));
        // Nothing was left half done: the connection takes new transactions.
        QVERIFY(m_fx->database->db().transaction());
        QVERIFY(m_fx->database->db().rollback());
    }

    // A purge of a note the service holds keeps what the deletion needs to reach it,
    // and no more of the note's words than it must.
    void purgeLeavesATombstoneForWhatTheServiceHolds_data()
    {
        // An opVersion of 0 marks a note the service never had, so there is nothing to tell it.
        // Above 0 a tombstone stays, and the status says whether the trashing still has to be
        // sent. Statuses travel as int so the data table needs no registered enum type.
        QTest::addColumn<int>("opVersion");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tombstone");
        QTest::addColumn<bool>("toSend");
        QTest::newRow("never held by the service") << 0 << int(SyncStatus::Pending) << false << false;
        QTest::newRow("trashing not yet sent") << 2 << int(SyncStatus::Pending) << true << true;
        QTest::newRow("trashing held by the service") << 2 << int(SyncStatus::Synced) << true << false;
    }

    void purgeLeavesATombstoneForWhatTheServiceHolds()
    {
        QFETCH(int, opVersion);
        QFETCH(int, status);
        QFETCH(bool, tombstone);
        QFETCH(bool, toSend);

        Note note = makeNote(QStringLiteral("a"), deltaBody({"Secret words"}), kBase);
        note.version = 3;
        note.opVersion = opVersion;
        note.deletedAt = kBase;
        note.syncStatus = SyncStatus(status);
        QVERIFY(m_repo->insert(note));
        QVERIFY(m_repo->hardDelete(note.id));
        QVERIFY(!m_repo->getById(note.id));
        QCOMPARE(m_repo->tombstone(note.id).has_value(), tombstone);
        QCOMPARE(m_repo->hasPendingDeletions(), toSend);
        const QList<Note> deletions = m_repo->pendingDeletions();
        QCOMPARE(deletions.size(), toSend ? 1 : 0);
        // Until the service has confirmed, the deletion carries body, version and deletion time as
        // they were in the purged note. confirmDeletion then takes it off the list of those to
        // send and sets the tombstone's version to the one given, here from 3 to 4.
        if (toSend) {
            QCOMPARE(deletions.at(0).id, note.id);
            QCOMPARE(deletions.at(0).body, note.body);
            QCOMPARE(deletions.at(0).version, 3);
            QCOMPARE(deletions.at(0).opVersion, 2);
            QCOMPARE(deletions.at(0).deletedAt, note.deletedAt);
            QVERIFY(m_repo->confirmDeletion(note.id, 4));
            QVERIFY(!m_repo->hasPendingDeletions());
            QCOMPARE(m_repo->tombstone(note.id)->version, 4);
        }
        // Both rows that leave a tombstone have a confirmed one by now, one through
        // confirmDeletion and the other straight from the purge, because its trashing had already
        // been synced.
        if (tombstone)
            QVERIFY(m_repo->tombstone(note.id)->confirmed);
        // Once the service holds the deletion, the words are gone from here too.
        const QString stored = m_fx->column(QStringLiteral("SELECT payload FROM sync_queue")).join(QString());
        QVERIFY(!stored.contains(QStringLiteral("Secret")));
    }

    // hardDeleteAll returns the ids it could not purge. b is held by pins, yet c after it is still
    // purged, so one refusal does not undo or stop the rest. There is a notePurged for each purged
    // note and a single notesChanged at the end.
    void purgeOfManyAnnouncesOnce()
    {
        for (const char* id : {"a", "b", "c"})
            QVERIFY(m_repo->insert(makeNote(QLatin1String(id), deltaBody({"x"}), kBase)));
        m_fx->exec(QStringLiteral("CREATE TABLE pins (note_id TEXT NOT NULL REFERENCES notes(id))"));
        m_fx->exec(QStringLiteral("INSERT INTO pins (note_id) VALUES ('b')"));
        QStringList order;
        connect(m_repo.get(), &NoteRepository::notePurged, this,
                [&order](const QString& id) { order << "purged:" + id; });
        connect(m_repo.get(), &NoteRepository::notesChanged, this, [&order] { order << "changed"; });

        QCOMPARE(m_repo->hardDeleteAll({"a", "b", "c"}), QStringList{"b"});
        QCOMPARE(order, QStringList({"purged:a", "purged:c", "changed"}));
        QCOMPARE(idsOf(m_repo->getAll()), QStringList{"b"});

        order.clear();
        // Nothing was purged, so not even notesChanged is sent.
        QCOMPARE(m_repo->hardDeleteAll({"b"}), QStringList{"b"});
        QVERIFY(order.isEmpty());
    }

    // The expected notebook is what the note has after being restored. Keeping a deleted or
    // unknown notebook would bring back a note that is in no notebook the user can open, so it
    // falls back to none. A note with an owner keeps its value, because the notebook belongs to
    // that owner.
    void restoreLeavesADeletedNotebook_data()
    {
        QTest::addColumn<QString>("notebook");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("expected");
        QTest::newRow("live notebook kept") << "live"
                                            << ""
                                            << "live";
        QTest::newRow("deleted notebook left") << "gone"
                                               << ""
                                               << "";
        QTest::newRow("unknown notebook left") << "unknown"
                                               << ""
                                               << "";
        QTest::newRow("no notebook stays so") << ""
                                              << ""
                                              << "";
        QTest::newRow("another's note keeps the owner's notebook") << "unknown"
                                                                   << "owner-1"
                                                                   << "unknown";
    }

    void restoreLeavesADeletedNotebook()
    {
        QFETCH(QString, notebook);
        QFETCH(QString, owner);
        QFETCH(QString, expected);
        // One live and one deleted notebook; the id 'unknown' of the data rows is left without a
        // row on purpose.
        m_fx->exec(
            QStringLiteral("INSERT INTO notebooks (id, name, created_at, updated_at, deleted_at) "
                           "VALUES ('live', 'Live', 'x', 'x', NULL), ('gone', 'Gone', 'x', 'x', 'x')"));
        Note note = makeNote(QStringLiteral("a"), deltaBody({"x"}), kBase, notebook);
        note.ownerId = owner;
        note.deletedAt = kBase;
        QVERIFY(m_repo->insert(note));
        QVERIFY(m_repo->restore(QStringLiteral("a")));
        const Note restored = *m_repo->getById(QStringLiteral("a"));
        QVERIFY(!restored.isDeleted());
        QCOMPARE(restored.notebookId, expected);
        QCOMPARE(restored.syncStatus, SyncStatus::Pending);
    }

    // listStamps has to name the same notes in the same order as the full lists, because it stands
    // in for them where bodies are not needed. Expected ids are also written out, so that two
    // lists that agree but are both wrong would not pass.
    void listStampsGiveTheListsWithoutBodies()
    {
        Note withMe = makeNote(QStringLiteral("with-me"), deltaBody({"s"}), kBase.addSecs(40));
        withMe.ownerId = QStringLiteral("someone");
        Note byMe = makeNote(QStringLiteral("by-me"), deltaBody({"m"}), kBase.addSecs(30));
        byMe.isShared = true;
        Note byMeToo = makeNote(QStringLiteral("by-me-too"), deltaBody({"m"}), kBase.addSecs(35));
        byMeToo.isShared = true;
        for (const Note& note : {withMe, byMe, byMeToo})
            QVERIFY(m_repo->insert(note));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("plain"), deltaBody({"p"}), kBase)));
        for (const char* id : {"t1", "t2", "t3"}) {
            QVERIFY(m_repo->insert(makeNote(QLatin1String(id), deltaBody({"t"}), kBase)));
            QTest::qWait(5); // distinct deletion times
            QVERIFY(m_repo->softDelete(QLatin1String(id)));
        }
        const auto ids = [this](NoteRepository::ListKind kind) {
            QStringList out;
            for (const NoteRepository::ListStamp& row : m_repo->listStamps(kind))
                out << row.id;
            return out;
        };
        QCOMPARE(ids(NoteRepository::ListKind::Trash), idsOf(m_repo->getDeleted()));
        QCOMPARE(ids(NoteRepository::ListKind::Trash), QStringList({"t3", "t2", "t1"}));
        QCOMPARE(ids(NoteRepository::ListKind::SharedWithMe), idsOf(m_repo->getSharedWithMe()));
        QCOMPARE(ids(NoteRepository::ListKind::SharedByMe), idsOf(m_repo->getSharedByMe()));
        QCOMPARE(ids(NoteRepository::ListKind::SharedByMe), QStringList({"by-me-too", "by-me"}));
        QCOMPARE(ids(NoteRepository::ListKind::Live), idsOf(m_repo->getAll()));
        QCOMPARE(ids(NoteRepository::ListKind::Live),
                 QStringList({"with-me", "by-me-too", "by-me", "plain"}));
        QCOMPARE(m_repo->countDeleted(), 3);

        // An id asked for twice comes back once, an unknown one is left out without an error, and
        // trashed notes are found too. The order of the result is not checked, hence the sort.
        QStringList read = idsOf(m_repo->getByIds({"t1", "plain", "unknown", "t1"}));
        read.sort();
        QCOMPARE(read, QStringList({"plain", "t1"}));
        QVERIFY(m_repo->getByIds({}).isEmpty());
    }

    void listStampFollowsEveryWrite_data()
    {
        QTest::addColumn<int>("write");
        QTest::newRow("a save") << 0;
        QTest::newRow("a body of another length only") << 1;
        QTest::newRow("a move") << 2;
        QTest::newRow("a sync mark") << 3;
        QTest::newRow("a share flag") << 4;
    }

    void listStampFollowsEveryWrite()
    {
        QFETCH(int, write);
        Note note = makeNote(QStringLiteral("a"), deltaBody({"text"}), kBase);
        note.isShared = true;
        QVERIFY(m_repo->insert(note));
        // With a single shared note in the table, the first row is that note. An empty string
        // means it is no longer in the list.
        const auto stamp = [this] {
            const QList<NoteRepository::ListStamp> rows =
                m_repo->listStamps(NoteRepository::ListKind::SharedByMe);
            return rows.isEmpty() ? QString() : rows.first().stamp;
        };
        const QString before = stamp();
        QVERIFY(!before.isEmpty());
        // Reading twice without a write must give the same stamp, or a view would take untouched
        // notes for changed ones.
        QCOMPARE(stamp(), before);
        switch (write) {
        case 0:
            note.body = deltaBody({"texts"});
            note.updatedAt = kBase.addSecs(1);
            note.version = 2;
            QVERIFY(m_repo->update(note));
            break;
        // updatedAt, version and status are passed in unchanged and only the body differs, from
        // 'text' to 'longer text'. A stamp made of times and versions alone would miss this.
        case 1:
            note.body = deltaBody({"longer text"});
            QVERIFY(m_repo->update(note));
            break;
        case 2:
            QVERIFY(m_repo->moveToNotebook(QStringLiteral("a"), QStringLiteral("nb")));
            break;
        case 3:
            QVERIFY(m_repo->markSynced(QStringLiteral("a"), 1));
            break;
        // Ending the share takes the note off the list, so there is no stamp to compare and the
        // test ends here.
        case 4:
            note.isShared = false;
            QVERIFY(m_repo->update(note));
            QVERIFY(stamp().isEmpty());
            return;
        }
        QVERIFY(stamp() != before);
    }

    void todoSettingsLeftOut()
    {
        for (const char* id : {"a", "b", "c"})
            QVERIFY(m_repo->insert(makeNote(QLatin1String(id), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->idsLeftOutOfTodos().isEmpty());
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("a"), false));
        // A stored setting of true is not the same as none, but it must not put b among those left
        // out. For c the last value written counts, so only a remains.
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("b"), true));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("c"), false));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("c"), true));
        QCOMPARE(m_repo->idsLeftOutOfTodos(), QSet<QString>{"a"});
    }

    void search_data()
    {
        // The notes these rows refer to are made in fillSearchCorpus. The last word typed counts
        // as a prefix, words side by side must occur in the same note, and FTS5's own operators
        // keep working.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("prefix of the last word") << "meet" << QStringList{"meeting"};
        QTest::newRow("all words, last as prefix") << "project meet" << QStringList{"meeting"};
        // budget and meeting each occur, but in different notes, so nothing matches.
        QTest::newRow("word only in the other note") << "budget meet" << QStringList{};
        QTest::newRow("case folded") << "MEETING" << QStringList{"meeting"};
        QTest::newRow("diacritics folded") << "cafe" << QStringList{"accents"};
        QTest::newRow("phrase") << "\"quarterly budget\"" << QStringList{"budget"};
        QTest::newRow("phrase out of order") << "\"budget quarterly\"" << QStringList{};
        QTest::newRow("OR") << "apple OR banana" << QStringList{"apple", "banana"};
        QTest::newRow("NOT") << "fruit NOT apple" << QStringList{"banana"};
        QTest::newRow("parentheses keep their meaning")
            << "(apple OR banana)" << QStringList{"apple", "banana"};
        QTest::newRow("typed prefix") << "quart*" << QStringList{"budget"};
        QTest::newRow("NEAR") << "NEAR(project review, 2)" << QStringList{"meeting"};
        // Two words lie between project and the notes that follows it, one more than the distance
        // allows.
        QTest::newRow("NEAR too far") << "NEAR(project notes, 1)" << QStringList{};
        // Apostrophes and full stops are no part of a bare word in an FTS5 expression, so the rows
        // from here cover text that FTS5 refuses as typed. It still has to find the notes with
        // those words.
        QTest::newRow("apostrophe") << "don't" << QStringList{"apostrophe"};
        QTest::newRow("apostrophe, prefix") << "don't forg" << QStringList{"apostrophe"};
        QTest::newRow("full stop in a version") << "v1.2" << QStringList{"version"};
        QTest::newRow("abbreviation") << "e.g." << QStringList{"version"};
        QTest::newRow("unbalanced quote") << "\"unfinish" << QStringList{"quote"};
        QTest::newRow("unknown column") << "project:" << QStringList{"meeting"};
        QTest::newRow("trashed notes are not found") << "discarded" << QStringList{};
        // The JSON around the text never makes a note match on its own.
        QTest::newRow("json key insert") << "insert" << QStringList{"json-words"};
        QTest::newRow("json key attributes") << "attributes" << QStringList{};
        QTest::newRow("attribute list") << "list" << QStringList{};
        QTest::newRow("attribute header") << "header" << QStringList{};
        QTest::newRow("attribute bold") << "bold" << QStringList{"json-words"};
        QTest::newRow("checklist value") << "checked" << QStringList{};
        QTest::newRow("attachment url") << "ombrel" << QStringList{};
        QTest::newRow("attachment url words") << "notes attachment" << QStringList{};
        QTest::newRow("json word OR text word") << "header OR banana" << QStringList{"banana"};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        fillSearchCorpus();
        // Set after the corpus is in place, so from here a logged warning fails the test. An
        // expression FTS5 rejects on the way to an answer must not be logged.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QStringList found = idsOf(m_repo->search(query));
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
    }

    // A query of blanks or a null one is no search but asks for the whole live list, in the order
    // getAll gives.
    void blankSearchListsAll()
    {
        fillSearchCorpus();
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("   "))), idsOf(m_repo->getAll()));
        QCOMPARE(idsOf(m_repo->search(QString())), idsOf(m_repo->getAll()));
    }

    // No text a user can type reaches the caller as an SQL error.
    void searchNeverFails_data()
    {
        QTest::addColumn<QString>("query");
        // Unpaired quotes and brackets, operators without operands, column filters, wildcards and
        // bits of SQL. The text serves as row name too, so a failure names the query.
        for (const char* text : {"\"",
                                 "'",
                                 "*",
                                 "-",
                                 "+",
                                 "^",
                                 ":",
                                 "(",
                                 ")",
                                 "{",
                                 "}",
                                 ",",
                                 "NOT",
                                 "AND",
                                 "OR",
                                 "NEAR(",
                                 "a OR",
                                 "NOT a",
                                 "\"\"\"",
                                 "a\"b",
                                 "-body:x",
                                 "x:y:z",
                                 "((a)",
                                 "a) OR (b",
                                 "\\",
                                 "%",
                                 "_",
                                 ";DROP TABLE notes",
                                 "'); DELETE FROM notes; --",
                                 "NEAR(a b, x)"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
    }

    void searchNeverFails()
    {
        QFETCH(QString, query);
        fillSearchCorpus();
        const int before = m_repo->getAll().size();
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // The result is of no interest. What counts is that no warning is logged and, below, that
        // as many live notes remain as before.
        m_repo->search(query);
        QCOMPARE(m_repo->getAll().size(), before);
    }

    // A NUL typed or pasted into the field parts words instead of ending the query.
    void searchReadsPastANul()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("milk"), deltaBody({"Milk and eggs"}), kBase)));
        const QString typed = QStringLiteral("milk") + QChar(u'\0');
        QCOMPARE(idsOf(m_repo->search(typed)), QStringList{QStringLiteral("milk")});
        // Reads as the two words eggs and mil. The second is a prefix of Milk, and the order of
        // words in the note does not matter.
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("eggs") + QChar(u'\0') + QStringLiteral("mil"))),
                 QStringList{QStringLiteral("milk")});
    }

    void searchKeepsRankOrder()
    {
        // The newest note has the word once in a long text and the oldest consists of nothing
        // else, so a list sorted by time would not pass for one sorted by rank.
        QVERIFY(m_repo->insert(
            makeNote(QStringLiteral("once"),
                     deltaBody({"A long note that mentions rocket only one time among many other "
                                "words about gardens, kitchens, weather and travel plans"}),
                     kBase.addSecs(9))));
        QVERIFY(
            m_repo->insert(makeNote(QStringLiteral("often"), deltaBody({"rocket rocket rocket"}), kBase)));
        QVERIFY(m_repo->insert(
            makeNote(QStringLiteral("middle"), deltaBody({"rocket science", "rocket"}), kBase.addSecs(3))));
        const QStringList ranked =
            m_fx->column(QStringLiteral("SELECT n.id FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                        "WHERE notes_fts MATCH 'rocket*' ORDER BY rank"));
        // Makes sure the reference found something, since two empty lists would also be equal.
        QCOMPARE(ranked.size(), 3);
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("rocket"))), ranked);
    }

    // Search agrees with FTS5 itself: every answer is the one FTS5 gives when it is run
    // over the notes' plain text, in ids and in order.
    void searchAgreesWithFts5OverPlainText_data()
    {
        QTest::addColumn<QString>("query");
        // Agreement alone would be satisfied by two empty answers, so each row also names the
        // notes that have to be found.
        QTest::addColumn<QStringList>("mustFind");
        QTest::newRow("emoji") << QString::fromUtf8("🤔") << QStringList{"emoji"};
        QTest::newRow("rouble sign") << QString::fromUtf8("₽") << QStringList{"rouble"};
        // In the stored JSON the tab before int is an escape that ends in the letter t. Indexing
        // the raw body would run the two together, and the word int would not be found.
        QTest::newRow("word after a tab") << "int" << QStringList{"tab"};
        QTest::newRow("word after a backslash") << "temp" << QStringList{"backslash"};
        QTest::newRow("escaped letter") << QString::fromUtf8("café") << QStringList{"escaped"};
        QTest::newRow("escape code is no word") << "u00e9" << QStringList{};
        // U+FFFD is no token: what is left is the prefix a*.
        QTest::newRow("replacement character")
            << QString::fromUtf8("a+\uFFFD") << QStringList{"diacritics", "near", "plain"};
        // With one word there is no distance to keep, so the notes holding a as a word of its own
        // match. diacritics has only a word beginning with it and does not.
        QTest::newRow("NEAR with a huge distance")
            << "NEAR(a , 4444444444445)" << QStringList{"near", "plain"};
        QTest::newRow("NEAR") << "NEAR(alpha omega, 3)" << QStringList{"near"};
        QTest::newRow("cjk") << QString::fromUtf8("你好世界") << QStringList{"cjk"};
        QTest::newRow("diacritics") << "angstrom" << QStringList{"diacritics"};
        QTest::newRow("phrase") << "\"code sample\"" << QStringList{"tab"};
        QTest::newRow("OR") << QString::fromUtf8("idea OR price") << QStringList{"emoji", "rouble"};
        QTest::newRow("unbalanced quote") << "\"unfinish" << QStringList{"quote"};
        QTest::newRow("apostrophe") << "don't" << QStringList{"apostrophe"};
        QTest::newRow("json key") << "insert" << QStringList{};
        QTest::newRow("nothing searchable") << "' . -" << QStringList{};
        QTest::newRow("column filter") << "body:idea" << QStringList{"emoji"};
        // There is no column of that name, so the text ends up as the two words text and idea. One
        // note has the first and another the second, but none has both.
        QTest::newRow("other column") << "text:idea" << QStringList{};
    }

    void searchAgreesWithFts5OverPlainText()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, mustFind);
        const auto add = [this](const QString& id, const QString& body) {
            QVERIFY(m_repo->insert(makeNote(id, body, kBase)));
        };
        add(QStringLiteral("emoji"), deltaBody({QString::fromUtf8("🤔 idea")}));
        add(QStringLiteral("rouble"), deltaBody({QString::fromUtf8("price 100 ₽")}));
        add(QStringLiteral("tab"), deltaBody({"Code sample", "\tint main()"}));
        add(QStringLiteral("backslash"), deltaBody({"path C:\\temp\\new"}));
        // Written out by hand so that the accented letter stays a JSON escape in the stored body
        // instead of the character itself.
        add(QStringLiteral("escaped"), QStringLiteral("[{\"insert\":\"caf\\u00e9 menu\\n\"}]"));
        add(QStringLiteral("near"), deltaBody({"alpha one two omega", "a b"}));
        add(QStringLiteral("cjk"), deltaBody({QString::fromUtf8("你好世界")}));
        add(QStringLiteral("diacritics"), deltaBody({QString::fromUtf8("Ångström façade")}));
        add(QStringLiteral("quote"), deltaBody({"He said \"unfinished business"}));
        add(QStringLiteral("apostrophe"), deltaBody({"Reminder", "don't forget"}));
        add(QStringLiteral("plain"), QStringLiteral("not json at all, a text body"));
        // The reference is a copy made at this moment and does not follow later writes, so it has
        // to be built once the notes are in.
        QVERIFY(buildPlainTextReference());

        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QStringList found = idsOf(m_repo->search(query));
        // Compared before sorting, so the ranking has to agree too. Only mustFind is compared
        // without regard to order.
        QCOMPARE(found, referenceSearch(query));
        QCOMPARE(idsOf(m_repo->searchSummaries(query)), found);
        QStringList sorted = found;
        sorted.sort();
        mustFind.sort();
        QCOMPARE(sorted, mustFind);
    }

    // Many notes of every kind, written, rewritten and removed through the repository:
    // every list, note, summary and search answer is the one its reference gives.
    void generatedNotesAgreeWithTheirReferences()
    {
        // The fixed seed makes a failure repeatable. The checks below do not depend on which notes
        // come out, since each answer has a reference worked out from the same rows.
        QRandomGenerator random(7);
        const QStringList words = {"meeting",
                                   "project",
                                   "notes",
                                   "plan",
                                   "review",
                                   "alpha",
                                   "beta",
                                   "gamma",
                                   "don't",
                                   "v1.2",
                                   QString::fromUtf8("🤔"),
                                   QString::fromUtf8("₽"),
                                   QString::fromUtf8("café"),
                                   QString::fromUtf8("Ångström"),
                                   QString::fromUtf8("你好"),
                                   "insert",
                                   "attributes",
                                   "\"quoted\"",
                                   "back\\slash",
                                   "tab\there",
                                   "x"};
        const auto sentence = [&] {
            QStringList parts;
            // The upper bound is exclusive, so this is 1 to 7 words.
            for (int i = 0, n = int(random.bounded(1, 8)); i < n; ++i)
                parts << words.at(int(random.bounded(int(words.size()))));
            // Four times in five the words are joined by spaces, otherwise by line breaks. In a
            // plain or delta body that changes where the title ends.
            return parts.join(random.bounded(5) ? u' ' : u'\n');
        };
        const auto body = [&] {
            // One body in twelve is empty, one is plain text and one is a fixed JSON body with an
            // escape and an embedded object; the other nine are built from lines.
            switch (random.bounded(12)) {
            case 0:
                return QStringLiteral("");
            case 1:
                return sentence(); // a body that is no JSON reads as its own text
            case 2:
                return QStringLiteral("[{\"insert\":\"caf\\u00e9 \\t\"},{\"insert\":{\"divider\":true}}]");
            default: {
                QStringList lines;
                for (int i = 0, n = int(random.bounded(1, 5)); i < n; ++i)
                    lines << (random.bounded(6) ? sentence() : QString());
                // Now and then the last line is a ticked to-do.
                QStringList attributes(lines.size());
                // attributes runs in step with lines, with an empty entry for a line that has
                // none, so both must be of the same length. There is at least one line, so last()
                // is valid.
                if (!random.bounded(3))
                    attributes.last() = QStringLiteral("\"list\":\"checked\"");
                return deltaBody(lines, attributes);
            }
            }
        };
        const QStringList notebooks = {QString(), "nb-a", "nb-b", "nb-c"};
        QStringList ids;
        // 600 notes share 40 possible seconds, so about 15 fall on each, and every fifteenth note,
        // 40 in all, has the same body.
        for (int i = 0; i < 600; ++i) {
            // Few distinct times, so that many notes share one.
            // Some notes alike, so that searches rank many of them the same.
            Note note = makeNote(QStringLiteral("n%1").arg(i), i % 15 ? body() : deltaBody({"alpha beta"}),
                                 kBase.addSecs(random.bounded(40)), notebooks.at(int(random.bounded(4))));
            // Share flag, status, owner and trash are drawn apart from each other, so there are
            // mixed cases, such as a note with both an owner and the share flag, which
            // getSharedByMe has to leave out.
            note.isShared = random.bounded(5) == 0;
            note.syncStatus = SyncStatus(random.bounded(3));
            if (random.bounded(8) == 0)
                note.ownerId = QStringLiteral("someone");
            if (random.bounded(10) == 0)
                note.deletedAt = kBase;
            QVERIFY(m_repo->insert(note));
            ids << note.id;
        }
        // The same note can be drawn more than once, and trashed ones are drawn too. These go
        // through update with their deletion time unchanged, so their text changes while they stay
        // in the trash.
        for (int i = 0; i < 150; ++i) {
            std::optional<Note> note = m_repo->getById(ids.at(int(random.bounded(int(ids.size())))));
            QVERIFY(note);
            note->body = body();
            note->updatedAt = kBase.addSecs(random.bounded(40));
            QVERIFY(m_repo->update(*note));
        }
        for (int i = 0; i < 30; ++i) {
            // takeAt drops the id from the list, so no note is removed twice. Odd turns purge and
            // even turns trash, 15 of each.
            const QString id = ids.takeAt(int(random.bounded(int(ids.size()))));
            QVERIFY(i % 2 ? m_repo->hardDelete(id) : m_repo->softDelete(id));
        }
        // A note written after the purges, with known text, so an insert that follows removals is
        // checked as well.
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("late"), deltaBody({"alpha late"}), kBase)));

        const QString live =
            QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
        // Order counts here too. Many notes share an updated_at and the statement names nothing to
        // break the tie, so the repository has to return equal times in the order SQLite gives for
        // this statement.
        QCOMPARE(describe(m_repo->getAll()), describe(readThroughQt(*m_fx, live)));
        QCOMPARE(describe(m_repo->getAllSummaries()), describe(summariesOf(m_repo->getAll())));
        for (const QString& notebook : notebooks) {
            const QString sql = QStringLiteral(
                "SELECT * FROM notes WHERE notebook_id=? AND deleted_at IS NULL ORDER BY updated_at DESC");
            // The null entry becomes '' because notebook_id = NULL is true for no row, and
            // getByNotebook likewise returns nothing for a null id.
            const QVariantList bound{notebook.isNull() ? QStringLiteral("") : notebook};
            QCOMPARE(describe(m_repo->getByNotebook(bound.first().toString())),
                     describe(readThroughQt(*m_fx, sql, bound)));
            QCOMPARE(describe(m_repo->getSummariesByNotebook(bound.first().toString())),
                     describe(summariesOf(m_repo->getByNotebook(bound.first().toString()))));
        }
        QCOMPARE(
            describe(m_repo->getDeleted()),
            describe(readThroughQt(
                *m_fx, QStringLiteral(
                           "SELECT * FROM notes WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC"))));
        QCOMPARE(m_repo->countDeleted(), m_repo->getDeleted().size());
        QVERIFY(m_repo->countByNotebook() == liveCountsOfRows(*m_fx));
        QCOMPARE(
            describe(m_repo->getSharedWithMe()),
            describe(readThroughQt(*m_fx, QStringLiteral("SELECT * FROM notes WHERE owner_id IS NOT NULL AND "
                                                         "owner_id != '' AND deleted_at IS NULL "
                                                         "ORDER BY updated_at DESC"))));
        QCOMPARE(
            describe(m_repo->getSharedByMe()),
            describe(readThroughQt(*m_fx, QStringLiteral("SELECT * FROM notes WHERE is_shared = 1 AND "
                                                         "(owner_id IS NULL OR owner_id = '') AND "
                                                         "deleted_at IS NULL ORDER BY updated_at DESC"))));
        // Without ORDER BY the rows come as SQLite finds them, and the comparison includes that
        // order.
        QCOMPARE(describe(m_repo->getPending()),
                 describe(readThroughQt(
                     *m_fx, QStringLiteral("SELECT * FROM notes WHERE sync_status = 'pending'"))));
        QCOMPARE(describe(QList<Note>{*m_repo->getById(QStringLiteral("late"))}),
                 describe(readThroughQt(*m_fx, QStringLiteral("SELECT * FROM notes WHERE id = 'late'"))));

        QVERIFY(buildPlainTextReference());
        // Each word of the bodies is searched for, then prefixes, phrases and operators. u00e9,
        // divider and checked stand only in the JSON and show whether it leaks into the index;
        // here checks that the tab before it parts words.
        for (const QString& query :
             words + QStringList{"alp", "meeting project", "\"alpha beta\"", "alpha OR x", "NOT alpha",
                                 "beta NOT gamma", "NEAR(alpha beta, 2)", "caf", "u00e9", "divider",
                                 "checked", "here"}) {
            const QStringList found = idsOf(m_repo->search(query));
            QVERIFY2(found == referenceSearch(query), qPrintable(query));
            QVERIFY2(idsOf(m_repo->searchSummaries(query)) == found, qPrintable(query));
        }
    }

    // Values the program never writes, in a file written by other hands, read exactly
    // as Qt's driver reads them.
    void oddValuesReadAsQtReadsThem()
    {
        // The rows below give their values in exactly this order of columns.
        const QString insert =
            QStringLiteral("INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at, "
                           "deleted_at, version, "
                           "op_version, sync_status, is_sample, owner_id, is_shared, permission) VALUES ");
        // A number for an id and a notebook, bytes that are no UTF-8, a local time, a
        // number in text and a fraction, a status of another case, a word for a flag.
        m_fx->exec(insert +
                   QStringLiteral("(42, 7, CAST(x'61c3a9eda080eda080f4908080ffc0af0a62' AS TEXT), 'x', "
                                  "'2024-05-01T09:00:00.000Z', '2024-05-01 09:00:00', '', '7', 2.5, "
                                  "'SYNCED', 'yes', '', 0, '')"));
        // 1099511627776 is too large for a 32-bit int, so both readers have to narrow it alike.
        // The flags 3 and -5 are neither 0 nor 1 and have to read as true.
        m_fx->exec(insert + QStringLiteral("('big', '', '[]', 'x', '2024-05-01T09:00:01.000Z', 'x', NULL, "
                                           "1099511627776, -1, '', 3, NULL, -5, NULL)"));
        // Blobs where text is usual: SQLite keeps them as blobs, so the repository has to turn
        // them into the same strings as Qt's driver does.
        m_fx->exec(insert +
                   QStringLiteral("('blob', X'6e62', X'5b5d', 'x', '2024-05-01T09:00:02.000Z', 'x', NULL, "
                                  "1, 0, 'conflict', 0, NULL, 1, NULL)"));
        // Half of a surrogate pair has no valid UTF-8 form. Whatever is stored for it must read
        // the same in both ways.
        Note surrogate =
            makeNote(QStringLiteral("surrogate"), QStringLiteral("x") + QChar(0xD800) + u'y', kBase);
        QVERIFY(m_repo->insert(surrogate));

        const QString live =
            QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
        QCOMPARE(describe(m_repo->getAll()), describe(readThroughQt(*m_fx, live)));
        // '' is no NULL: that note counts as trashed, as the list statement has it.
        QCOMPARE(m_repo->getAll().size(), 3);
        QCOMPARE(describe(m_repo->getAllSummaries()), describe(summariesOf(m_repo->getAll())));
    }

    // A view that keeps what it took from each note learns which notes were written
    // since, by this program or any other, without reading every note again.
    void changesSinceGivesTheWrittenNotes()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"A"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("b"), deltaBody({"B"}), kBase)));
        Note trashed = makeNote(QStringLiteral("t"), deltaBody({"T"}), kBase);
        trashed.deletedAt = kBase;
        QVERIFY(m_repo->insert(trashed));

        // Each entry pairs a rowid with its note. The ids are sorted because the order of the
        // changes is not part of the check.
        const auto idsOfChanges = [](const NoteRepository::NoteChanges& changes) {
            QStringList ids;
            for (const auto& entry : changes.notes)
                ids << entry.second.id;
            ids.sort();
            return ids;
        };
        // Nothing kept yet: every live note.
        NoteRepository::NoteChanges changes = m_repo->changesSince(NoteChangeLog::Point());
        QVERIFY(!changes.complete);
        QVERIFY(changes.now.isValid());
        QCOMPARE(idsOfChanges(changes), QStringList({"a", "b"}));
        // Remembers the rowids because a purged note can be reported only by its row, its id being
        // gone.
        QHash<QString, qint64> rowOf;
        for (const auto& entry : changes.notes)
            rowOf.insert(entry.second.id, entry.first);

        // Nothing was written since, so the answer is complete and empty. Each later call starts
        // from the point the one before returned and so sees just the write in between.
        changes = m_repo->changesSince(changes.now);
        QVERIFY(changes.complete);
        QVERIFY(changes.rowids.isEmpty() && changes.notes.isEmpty());

        // A save, a trashing and a purge, each seen with its row.
        Note a = *m_repo->getById(QStringLiteral("a"));
        a.body = deltaBody({"A", "more"});
        QVERIFY(m_repo->update(a));
        NoteChangeLog::Point since = changes.now;
        changes = m_repo->changesSince(since);
        QVERIFY(changes.complete);
        QCOMPARE(changes.rowids, QList<qint64>{rowOf.value("a")});
        QCOMPARE(idsOfChanges(changes), QStringList{"a"});
        QCOMPARE(changes.notes.first().second.body, a.body);

        QVERIFY(m_repo->softDelete(QStringLiteral("b")));
        changes = m_repo->changesSince(changes.now);
        QCOMPARE(changes.rowids, QList<qint64>{rowOf.value("b")});
        // A trashed note still has its row, so it comes with its deletion time, and the view can
        // tell that it has left the live list.
        QVERIFY(changes.notes.first().second.isDeleted());
        QVERIFY(m_repo->hardDelete(QStringLiteral("b")));
        changes = m_repo->changesSince(changes.now);
        QCOMPARE(changes.rowids, QList<qint64>{rowOf.value("b")});
        // After a purge the row is named but there is no note to go with it. A view has to drop
        // what it kept for a rowid that has no note.
        QVERIFY(changes.notes.isEmpty());

        // A write by other hands, with no trigger of this program's connection.
        since = changes.now;
        // Temp triggers belong to the connection that made them, so another program's writes never
        // fire them. With them dropped, this connection writes as such a program would, and the
        // change must still be seen.
        m_fx->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.ombr_text_notes_au"));
        m_fx->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.ombr_text_notes_au_row"));
        m_fx->exec(QStringLiteral("UPDATE notes SET body = '[]' WHERE id = 'a'"));
        changes = m_repo->changesSince(since);
        QVERIFY(changes.complete);
        QCOMPARE(idsOfChanges(changes), QStringList{"a"});

        // A point of another run of the log is of no use.
        since.epoch = QStringLiteral("another");
        // The answer is the same as for a reader with nothing: the full live list. That is a alone
        // by now, since b is purged and t is in the trash.
        changes = m_repo->changesSince(since);
        QVERIFY(!changes.complete);
        QCOMPARE(idsOfChanges(changes), QStringList{"a"});
    }

    // The cache is worked out from the notes file and mended whenever the two differ.
    void textCacheFollowsTheNotesFile_data()
    {
        QTest::addColumn<QString>("change");
        // The first two rows change the notes while the cache is not looking; the others leave the
        // notes as they are and damage, remove or block the cache.
        QTest::newRow("notes written without the cache") << "older program";
        QTest::newRow("notes written with the change log dropped") << "log dropped";
        QTest::newRow("cache file removed") << "removed";
        QTest::newRow("cache file unreadable") << "garbage";
        QTest::newRow("cache of another format") << "format";
        QTest::newRow("cache ahead of the notes") << "ahead";
        QTest::newRow("cache cannot be kept") << "folder";
    }

    void textCacheFollowsTheNotesFile()
    {
        QFETCH(QString, change);
        // Each note has a word of its own, so the searches at the end tell for each one whether
        // the cache knows its present text.
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("kept"), deltaBody({"Kept note", "alpha"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("edited"), deltaBody({"Old title", "beta"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("gone"), deltaBody({"Gone", "gamma"}), kBase)));
        const QString cachePath = NoteTextIndex::cachePathFor(m_fx->path);
        QVERIFY(QFile::exists(cachePath));
        if (change == QLatin1String("ahead")) {
            // As if the notes file had lost its last write in a crash and the cache not.
            const QVariant rowid = m_fx->scalar(QStringLiteral("SELECT rowid FROM notes WHERE id = 'kept'"));
            m_fx->exec(QStringLiteral("UPDATE ombr_text.ombr_note_shown SET title = X'4100', "
                                      "fingerprint = fingerprint + 1 WHERE note_rowid = ?"),
                       {rowid});
            m_fx->exec(QStringLiteral("DELETE FROM ombr_text.ombr_note_words WHERE rowid = ?"), {rowid});
            m_fx->exec(
                QStringLiteral("INSERT INTO ombr_text.ombr_note_words(rowid, body) VALUES (?, 'omega')"),
                {rowid});
            // The lost write had its number in the change log, which the cache took.
            m_fx->exec(QStringLiteral("UPDATE ombr_text.ombr_note_state SET change = change + 1"));
        }
        // Both connections have to be closed before the files are changed from outside; the
        // repository goes first.
        m_repo.reset();
        m_fx->database.reset();

        const bool older = change == QLatin1String("older program") || change == QLatin1String("log dropped");
        if (older) {
            // Another program's connection: none of this program's triggers. The body
            // changes with the same version and times.
            const QString name = QUuid::createUuid().toString();
            {
                // The inner block ends the life of the handle and its query before removeDatabase
                // is called, since Qt warns that a connection is still in use if any copy of it is
                // left. The random name keeps it apart from the fixture's own connection.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(m_fx->path);
                QVERIFY(other.open());
                QSqlQuery query(other);
                // These triggers are stored in the notes file, so they fire for other programs as
                // well. Dropping them leaves the writes below out of the change log, and the cache
                // has to find them in some other way.
                if (change == QLatin1String("log dropped")) {
                    for (const char* trigger : {"note_changes_ai", "note_changes_au", "note_changes_ad"})
                        QVERIFY(query.exec(QStringLiteral("DROP TRIGGER ") + QLatin1String(trigger)));
                }
                // Changes the text without touching version or times, so comparing those would not
                // show that the note differs. Together with the delete and the insert below, each
                // kind of write is covered.
                QVERIFY(query.exec(
                    QStringLiteral("UPDATE notes SET body = '[{\"insert\":\"New title\\ndelta\\n\"}]' "
                                   "WHERE id = 'edited'")));
                QVERIFY(query.exec(QStringLiteral("DELETE FROM notes WHERE id = 'gone'")));
                QVERIFY(query.exec(
                    QStringLiteral("INSERT INTO notes (id, body, created_at, updated_at, modified_at) VALUES "
                                   "('added', '[{\"insert\":\"Added\\nepsilon\\n\"}]', 'x', "
                                   "'2024-05-01T10:00:00.000Z', 'x')")));
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(cachePath));
        } else if (change == QLatin1String("garbage")) {
            // The write-ahead log goes first, so none of its pages are left beside the overwritten
            // file. 8192 bytes of x carry no SQLite header, so the file cannot be read as a
            // database.
            QFile::remove(cachePath + QStringLiteral("-wal"));
            QFile file(cachePath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        } else if (change == QLatin1String("format")) {
            // Opened without the flag to create, so a wrong path would fail at the next step
            // instead of making a new file. The version set here is one the cache does not expect.
            sqlite3_open_v2(qPrintable(cachePath), &m_raw, SQLITE_OPEN_READWRITE, nullptr);
            QCOMPARE(sqlite3_exec(m_raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(m_raw);
            m_raw = nullptr;
        } else if (change == QLatin1String("folder")) {
            // A folder takes the place of the cache file, so SQLite cannot open it. The expected
            // warning is allowed for, and the searches below must work all the same.
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(cachePath + QLatin1String(suffix));
            QVERIFY(QDir().mkpath(cachePath));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("search cache cannot be kept")));
        }

        QVERIFY(m_fx->open());
        m_repo = std::make_unique<NoteRepository>(m_fx->database.get());
        // The results depend only on what the notes file holds. If another program wrote, beta and
        // gamma are gone and delta and epsilon are found; in the other cases the three original
        // notes answer as before.
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("alpha"))), QStringList{"kept"});
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("beta"))),
                 older ? QStringList{} : QStringList{"edited"});
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("delta"))),
                 older ? QStringList{"edited"} : QStringList{});
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("gamma"))), older ? QStringList{} : QStringList{"gone"});
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("epsilon"))),
                 older ? QStringList{"added"} : QStringList{});
        // omega was only ever in the cache, in the row where it ran ahead, so finding it would
        // mean the cache was believed over the notes.
        QVERIFY(m_repo->search(QStringLiteral("omega")).isEmpty());
        // The titles are checked as well as the words, since the cache holds both.
        QCOMPARE(describe(m_repo->getAllSummaries()), describe(summariesOf(m_repo->getAll())));
        // And it follows the next write again.
        Note kept = *m_repo->getById(QStringLiteral("kept"));
        kept.body = deltaBody({"Kept note", "zeta"});
        QVERIFY(m_repo->update(kept));
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("zeta"))), QStringList{"kept"});
        // The rewritten body no longer has alpha, so the old words must have left the index along
        // with the new ones entering it.
        QVERIFY(m_repo->search(QStringLiteral("alpha")).isEmpty());
    }

    // A notes file put back from an older copy, then written by another program: its
    // change log has gone past the point the cache had reached, but it holds a note the
    // cache let go of. The cache is mended in full.
    void textCacheNoticesANotesFilePutBack()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("kept"), deltaBody({"Kept", "alpha"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("gone"), deltaBody({"Gone", "gamma"}), kBase)));
        // Enough notes for the few written since to be mended one by one.
        for (int i = 0; i < 8; ++i)
            QVERIFY(m_repo->insert(makeNote(QStringLiteral("other-%1").arg(i), deltaBody({"Other"}), kBase)));
        const auto close = [this] {
            m_repo.reset();
            m_fx->database.reset();
        };
        const auto reopen = [this] {
            if (!m_fx->open())
                return false;
            m_repo = std::make_unique<NoteRepository>(m_fx->database.get());
            return true;
        };
        // Closing the last connection brings what is in SQLite's write-ahead log into the main
        // file, so copying that one file takes all the notes.
        close();
        const QString copy = m_fx->path + QStringLiteral(".copy");
        QVERIFY(QFile::copy(m_fx->path, copy));
        QVERIFY(reopen());
        // The cache forgets gone and its point in the change log moves on, while the copy still
        // has the note.
        QVERIFY(m_repo->hardDelete(QStringLiteral("gone")));
        close();

        // The side files belong to the newer state and must not be applied to the older copy put
        // in its place.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(m_fx->path + QLatin1String(suffix));
        QVERIFY(QFile::copy(copy, m_fx->path));
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(m_fx->path);
            QVERIFY(other.open());
            QSqlQuery query(other);
            // Two writes against the single purge: if the copy stood at change N, the cache has
            // reached N+1 and the file now N+2. By number alone this looks like ordinary progress.
            // The second body replaces the first, so delta is the word left.
            for (const char* word : {"beta", "delta"}) {
                QVERIFY(query.exec(QStringLiteral("UPDATE notes SET body = '[{\"insert\":\"Kept\\n%1\\n\"}]' "
                                                  "WHERE id = 'kept'")
                                       .arg(QLatin1String(word))));
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(name);

        QVERIFY(reopen());
        // Finding gamma is the point of the test: mending only the notes written since would
        // correct kept but leave gone out of the index.
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("gamma"))), QStringList{"gone"});
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("delta"))), QStringList{"kept"});
        QVERIFY(m_repo->search(QStringLiteral("alpha")).isEmpty());
        QCOMPARE(describe(m_repo->getAllSummaries()), describe(summariesOf(m_repo->getAll())));
    }

private:
    // FTS5 over the plain text of every note, built here from the bodies as Qt's
    // driver reads them, apart from the program's own cache.
    bool buildPlainTextReference()
    {
        // A temp table lasts as long as its connection, so it is dropped first to let a test build
        // it again.
        m_fx->exec(QStringLiteral("DROP TABLE IF EXISTS temp.reference"));
        m_fx->exec(QStringLiteral("CREATE VIRTUAL TABLE temp.reference USING fts5(body)"));
        QSqlQuery rows = m_fx->exec(QStringLiteral("SELECT rowid, body FROM notes"));
        while (rows.next()) {
            // The rowid is that of the note, which is what referenceSearch joins on. Trashed notes
            // go in as well: FTS5 reckons rank from all the rows in the table, so leaving them out
            // here could change the order.
            QSqlQuery insert =
                m_fx->exec(QStringLiteral("INSERT INTO temp.reference(rowid, body) VALUES (?, ?)"),
                           {rows.value(0), NoteText::extract(rows.value(1).toString()).text});
            if (insert.lastError().isValid())
                return false;
        }
        return true;
    }

    // The search's three tries (the text with a prefix, the text, its words quoted),
    // run on the reference.
    QStringList referenceSearch(const QString& query)
    {
        NoteTextIndex* index = m_fx->database->textIndex();
        // The order decides the answer: the first expression that runs without an error is used,
        // even if it finds nothing. For don't, FTS5 refuses the first two because of the
        // apostrophe, and the quoted words find the note. Words without a token are left out of
        // the third.
        const QString expressions[] = {
            query + u'*', query,
            FtsQuery::quotedWords(query, [index](const QString& word) { return index->hasTokens(word); })};
        for (const QString& expression : expressions) {
            // If no word has a token, as with a query of punctuation, the quoted form is empty and
            // there is nothing to run.
            if (expression.trimmed().isEmpty())
                continue;
            QSqlQuery match(m_fx->database->db());
            // reference is the hidden column FTS5 gives a table under its own name, so it is
            // written in full although the table has the alias r. Trashed notes are filtered out
            // here, since the table holds them too.
            match.prepare(
                QStringLiteral("SELECT n.id FROM temp.reference r JOIN notes n ON n.rowid = r.rowid "
                               "WHERE r.reference MATCH ? AND n.deleted_at IS NULL ORDER BY r.rank"));
            match.addBindValue(expression);
            if (!match.exec())
                continue;
            QStringList ids;
            while (match.next())
                ids << match.value(0).toString();
            // An error can turn up while rows are being read and not only when the statement
            // starts, so it is checked again at the end. Ids read up to then are dropped and the
            // next expression is tried.
            if (!match.lastError().isValid())
                return ids;
        }
        return {};
    }

private:
    // The expected lists of search_data are tied to these texts, so changing a word here may
    // change several rows there. The notes all have the same time.
    void fillSearchCorpus()
    {
        const auto add = [this](const QString& id, const QString& body) {
            QVERIFY(m_repo->insert(makeNote(id, body, kBase)));
        };
        add(QStringLiteral("meeting"), deltaBody({"Project meeting", "Agenda: project review and notes"}));
        add(QStringLiteral("budget"), deltaBody({"Quarterly budget", "Numbers for the quarter"}));
        add(QStringLiteral("apple"), deltaBody({"Fruit", "apple pie recipe"}));
        add(QStringLiteral("banana"), deltaBody({"Fruit", "banana bread"}));
        add(QStringLiteral("accents"), deltaBody({QString::fromUtf8("Caf\u00e9 menu")}));
        add(QStringLiteral("apostrophe"), deltaBody({"Reminder", "don't forget the keys"}));
        add(QStringLiteral("version"), deltaBody({"Release v1.2 notes, e.g. fixes"}));
        add(QStringLiteral("quote"), deltaBody({"He said \"unfinished business"}));
        add(QStringLiteral("json-words"), deltaBody({"Press insert to add", "bold move"}));
        // A reader of this note sees only Heading and item. header, bold, list, checked and the
        // attachment address stand in its JSON alone, which lets the search rows show that such
        // words are not found.
        add(QStringLiteral("formatted"),
            QStringLiteral("[{\"insert\":\"Heading\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},"
                           "{\"insert\":\"item\",\"attributes\":{\"bold\":true}},"
                           "{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}},"
                           "{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/123\"}},"
                           "{\"insert\":\"\\n\"}]"));
        // Has a word that no other note uses, so a search for it shows that the trash is left out.
        Note trashed = makeNote(QStringLiteral("trashed"), deltaBody({"discarded idea"}), kBase);
        trashed.deletedAt = kBase;
        QVERIFY(m_repo->insert(trashed));
    }

    // Members are destroyed in reverse order, so the repository goes before the fixture here too,
    // even without cleanup.
    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<NoteRepository> m_repo;
    // Used only to alter the cache file directly in one row of textCacheFollowsTheNotesFile; null
    // outside that step.
    sqlite3* m_raw = nullptr;
};

// Runs with a core application and no GUI, which is enough for signals and for the waits in these
// tests. The include after it is needed because a class with Q_OBJECT is declared in a source
// file.
QTEST_GUILESS_MAIN(TestNoteRepository)
#include "tst_noterepository.moc"
