#include "DatabaseFixture.h"
#include "NoteFixtures.h"

#include "core/AttachmentRepository.h"
#include "core/NoteRepository.h"
#include "core/SnapshotRepository.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace
{

const QDateTime kBase(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);

QStringList idsOf(const QList<Note>& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    return ids;
}

} // namespace

class TestNoteRepository : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        m_repo = std::make_unique<NoteRepository>(m_fx->database.get());
    }

    void cleanup()
    {
        m_repo.reset();
        m_fx.reset();
    }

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
        QVERIFY(!raw.value(0).isNull());
        QVERIFY(raw.value(1).isNull());
        QVERIFY(raw.value(2).isNull());
        QCOMPARE(raw.value(3).toString(), QStringLiteral("2024-05-01T09:00:00.000Z"));
    }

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
        Note note = makeNote(QStringLiteral("b"), deltaBody({"y"}), kBase);
        if (reason == QLatin1String("duplicate"))
            note.id = QStringLiteral("a");
        else if (reason == QLatin1String("body"))
            note.body = QString();
        else
            note.createdAt = QDateTime();
        QSignalSpy changed(m_repo.get(), &NoteRepository::notesChanged);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^NoteRepository::insert failed: \".+\"$")));
        QVERIFY(!m_repo->insert(note));
        QCOMPARE(changed.count(), 0);
    }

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
        changedNote.updatedAt = QDateTime();
        QVERIFY(!m_repo->update(changedNote));
    }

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
        QVERIFY(m_repo->softDelete(QStringLiteral("trash2")));
        QTest::qWait(5); // a later deletion time
        QVERIFY(m_repo->softDelete(QStringLiteral("trash1")));

        QCOMPARE(idsOf(m_repo->getAll()), QStringList({"new", "shared-with-me", "shared-by-me", "old"}));
        QCOMPARE(idsOf(m_repo->getByNotebook(QStringLiteral("A"))), QStringList({"shared-with-me", "old"}));
        QCOMPARE(idsOf(m_repo->getByNotebook(QStringLiteral(""))), QStringList({"new", "shared-by-me"}));
        QVERIFY(m_repo->getByNotebook(QString()).isEmpty());
        QCOMPARE(idsOf(m_repo->getDeleted()), QStringList({"trash1", "trash2"}));
        QCOMPARE(idsOf(m_repo->getSharedWithMe()), QStringList{"shared-with-me"});
        QCOMPARE(idsOf(m_repo->getSharedByMe()), QStringList{"shared-by-me"});
        QStringList pending = idsOf(m_repo->getPending());
        pending.sort();
        QCOMPARE(pending, QStringList({"new", "old", "shared-with-me", "trash1", "trash2"}));
    }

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
        QCOMPARE(trashed.updatedAt, kBase);
        QVERIFY(m_repo->getAll().isEmpty());

        QTest::qWait(5);
        QVERIFY(m_repo->softDelete(QStringLiteral("a")));
        QVERIFY(*m_repo->getById(QStringLiteral("a"))->deletedAt > *trashed.deletedAt);
        QCOMPARE(order.size(), 4);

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
        QVERIFY(m_repo->countByNotebook() == (QHash<QString, int>{{QString(), 0}}));
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_repo->insert(
                makeNote(QStringLiteral("a%1").arg(i), deltaBody({"x"}), kBase, QStringLiteral("A"))));
        for (int i = 0; i < 2; ++i)
            QVERIFY(m_repo->insert(makeNote(QStringLiteral("n%1").arg(i), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("t"), deltaBody({"x"}), kBase, QStringLiteral("A"))));
        QVERIFY(m_repo->softDelete(QStringLiteral("t")));
        const QHash<QString, int> counts = m_repo->countByNotebook();
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.value(QStringLiteral("A")), 3);
        QCOMPARE(counts.value(QString()), 5);
    }

    void countDeletedCountsTheTrash()
    {
        QCOMPARE(m_repo->countDeleted(), 0);
        for (const char* id : {"a", "b", "c"})
            QVERIFY(m_repo->insert(makeNote(QLatin1String(id), deltaBody({"x"}), kBase)));
        QVERIFY(m_repo->softDelete(QStringLiteral("a")));
        QVERIFY(m_repo->softDelete(QStringLiteral("b")));
        QCOMPARE(m_repo->countDeleted(), 2);
        QCOMPARE(m_repo->countDeleted(), int(m_repo->getDeleted().size()));
        QVERIFY(m_repo->restore(QStringLiteral("a")));
        QCOMPARE(m_repo->countDeleted(), 1);
    }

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
        QCOMPARE(m_repo->forceResync(), 3);
        QCOMPARE(m_repo->getById(QStringLiteral("st"))->syncStatus, SyncStatus::Synced);
        QCOMPARE(m_repo->getById(QStringLiteral("s3"))->syncStatus, SyncStatus::Pending);

        Note five = makeNote(QStringLiteral("v5"), deltaBody({"v"}), kBase);
        five.version = 5;
        QVERIFY(m_repo->insert(five));
        changed.clear();
        QVERIFY(m_repo->markSynced(QStringLiteral("v5"), 3));
        const Note back = *m_repo->getById(QStringLiteral("v5"));
        QCOMPARE(back.version, 3);
        QCOMPARE(back.syncStatus, SyncStatus::Synced);
        QCOMPARE(changed.count(), 0);
    }

    // A purge takes every row that refers to the note with it, then the files.
    void purgeRemovesEverythingOfTheNote()
    {
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("a"), deltaBody({"Purge me"}), kBase)));
        QVERIFY(m_repo->insert(makeNote(QStringLiteral("keep"), deltaBody({"Keep me"}), kBase)));
        SnapshotRepository snapshots(m_fx->database.get());
        AttachmentRepository attachments(m_fx->database.get());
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
            QCOMPARE(m_fx->column(QStringLiteral("SELECT note_id FROM %1").arg(QLatin1String(table))),
                     QStringList{"keep"});
        }
        QVERIFY(!QFile::exists(attachments.filePath(QStringLiteral("a-file"))));
        QVERIFY(QFile::exists(attachments.filePath(QStringLiteral("keep-file"))));
        // The purged note's words leave the index.
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("me"))), QStringList{"keep"});
    }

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
        QCOMPARE(attachments.loadFile(QStringLiteral("f")), QByteArray("x"));
        QVERIFY(!m_repo->includeInTodos(QStringLiteral("a")));
        // Nothing was left half done: the connection takes new transactions.
        QVERIFY(m_fx->database->db().transaction());
        QVERIFY(m_fx->database->db().rollback());
    }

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
        QCOMPARE(m_repo->hardDeleteAll({"b"}), QStringList{"b"});
        QVERIFY(order.isEmpty());
    }

    void restoreLeavesADeletedNotebook_data()
    {
        QTest::addColumn<QString>("notebook");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("expected");
        QTest::newRow("live notebook kept") << "live" << "" << "live";
        QTest::newRow("deleted notebook left") << "gone" << "" << "";
        QTest::newRow("unknown notebook left") << "unknown" << "" << "";
        QTest::newRow("no notebook stays so") << "" << "" << "";
        QTest::newRow("another's note keeps the owner's notebook") << "unknown" << "owner-1" << "unknown";
    }

    void restoreLeavesADeletedNotebook()
    {
        QFETCH(QString, notebook);
        QFETCH(QString, owner);
        QFETCH(QString, expected);
        m_fx->exec(QStringLiteral("INSERT INTO notebooks (id, name, created_at, updated_at, deleted_at) "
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
        QCOMPARE(ids(NoteRepository::ListKind::Live), QStringList({"with-me", "by-me-too", "by-me", "plain"}));
        QCOMPARE(m_repo->countDeleted(), 3);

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
        const auto stamp = [this] {
            const QList<NoteRepository::ListStamp> rows =
                m_repo->listStamps(NoteRepository::ListKind::SharedByMe);
            return rows.isEmpty() ? QString() : rows.first().stamp;
        };
        const QString before = stamp();
        QVERIFY(!before.isEmpty());
        QCOMPARE(stamp(), before);
        switch (write) {
        case 0:
            note.body = deltaBody({"texts"});
            note.updatedAt = kBase.addSecs(1);
            note.version = 2;
            QVERIFY(m_repo->update(note));
            break;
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
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("b"), true));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("c"), false));
        QVERIFY(m_repo->setIncludeInTodos(QStringLiteral("c"), true));
        QCOMPARE(m_repo->idsLeftOutOfTodos(), QSet<QString>{"a"});
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("prefix of the last word") << "meet" << QStringList{"meeting"};
        QTest::newRow("all words, last as prefix") << "project meet" << QStringList{"meeting"};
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
        QTest::newRow("NEAR too far") << "NEAR(project notes, 1)" << QStringList{};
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
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QStringList found = idsOf(m_repo->search(query));
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
    }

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
        m_repo->search(query);
        QCOMPARE(m_repo->getAll().size(), before);
    }

    void searchKeepsRankOrder()
    {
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
        QCOMPARE(ranked.size(), 3);
        QCOMPARE(idsOf(m_repo->search(QStringLiteral("rocket"))), ranked);
    }

private:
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
        add(QStringLiteral("formatted"),
            QStringLiteral("[{\"insert\":\"Heading\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},"
                           "{\"insert\":\"item\",\"attributes\":{\"bold\":true}},"
                           "{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}},"
                           "{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/123\"}},"
                           "{\"insert\":\"\\n\"}]"));
        Note trashed = makeNote(QStringLiteral("trashed"), deltaBody({"discarded idea"}), kBase);
        trashed.deletedAt = kBase;
        QVERIFY(m_repo->insert(trashed));
    }

    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<NoteRepository> m_repo;
};

QTEST_GUILESS_MAIN(TestNoteRepository)
#include "tst_noterepository.moc"
