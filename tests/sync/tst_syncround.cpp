#include "SyncTestClient.h"

#include "support/TestSupport.h"

// Two installations with their own data folders meet on one service and work on
// the same notes, notebooks and attachments.
class SyncRoundTest : public QObject
{
    Q_OBJECT

private slots:
    void twoClientsMeetOnOneService();
    void editsMadeApartLeaveATrace_data();
    void editsMadeApartLeaveATrace();
    void purgeMadeOfflineReachesTheOtherStore_data();
    void purgeMadeOfflineReachesTheOtherStore();
    void deletedNotebookGoesOnTheOtherStore();

private:
    TestDataDir m_dataDir;
};

void SyncRoundTest::twoClientsMeetOnOneService()
{
    SyncTestServer server;
    QVERIFY(server.start());
    SyncTestClient a(server);
    SyncTestClient b(server);

    // A starts a notebook with two notes and a file.
    const Notebook work = a.addNotebook("Work");
    const Note plan = a.addNote("Plan", work.id);
    const Note groceries = a.addNote("Groceries");
    const QByteArray scan = QByteArray("%PDF-1.7\n") + QByteArray(70000, '\x7f');
    const Attachment scanned = a.addAttachment(plan.id, scan, "scan.pdf");
    QVERIFY(a.sync());
    QCOMPARE(a.engine->state(), SyncEngine::Idle);
    QVERIFY(!a.engine->hasPendingChanges());

    // B receives all of it.
    QSignalSpy bAttachments(b.engine, &SyncEngine::attachmentsChanged);
    QVERIFY(b.sync());
    QCOMPARE(b.failed->size(), 0);
    QCOMPARE(b.notebooks->getById(work.id)->name, QString("Work"));
    QCOMPARE(b.notebooks->getById(work.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(b.text(plan.id), QString("Plan"));
    QCOMPARE(b.notes->getById(plan.id)->notebookId, work.id);
    QCOMPARE(b.notes->getById(plan.id)->createdAt, plan.createdAt);
    QCOMPARE(b.text(groceries.id), QString("Groceries"));
    QCOMPARE(b.attachments->loadFile(scanned.id), scan);
    QCOMPARE(b.attachments->getById(scanned.id)->filename, QString("scan.pdf"));
    QCOMPARE(b.attachments->getById(scanned.id)->noteId, plan.id);
    QCOMPARE(bAttachments.size(), 1);
    QCOMPARE(b.changed->size(), 1);
    QCOMPARE(b.engine->state(), SyncEngine::Idle);

    // B edits, trashes, renames and adds.
    b.editNote(plan.id, "Plan, second draft");
    QVERIFY(b.notes->softDelete(groceries.id));
    Notebook renamed = *b.notebooks->getById(work.id);
    renamed.name = "Work stuff";
    renamed.version += 1;
    renamed.syncStatus = SyncStatus::Pending;
    QVERIFY(b.notebooks->update(renamed));
    const Note fromB = b.addNote("From B", work.id);
    const Attachment photo = b.addAttachment(fromB.id, QByteArray(1234, 'p'), "photo.jpg", "image/jpeg");
    QVERIFY(b.sync());
    QCOMPARE(b.engine->state(), SyncEngine::Idle);

    QVERIFY(a.sync());
    QCOMPARE(a.text(plan.id), QString("Plan, second draft"));
    QCOMPARE(a.notes->getById(plan.id)->version, 2);
    QVERIFY(a.notes->getById(groceries.id)->isDeleted());
    QCOMPARE(a.notebooks->getById(work.id)->name, QString("Work stuff"));
    QCOMPARE(a.text(fromB.id), QString("From B"));
    QCOMPARE(a.attachments->loadFile(photo.id), QByteArray(1234, 'p'));
    QCOMPARE(a.attachments->getById(photo.id)->mimeType, QString("image/jpeg"));

    // Both edit the same note: the first to arrive wins everywhere, and the other
    // side's text stays in that side's version history.
    a.editNote(plan.id, "A's words");
    b.editNote(plan.id, "B's words");
    QVERIFY(a.sync());
    QVERIFY(b.sync());
    QCOMPARE(b.text(plan.id), QString("A's words"));
    QCOMPARE(b.notes->getById(plan.id)->syncStatus, SyncStatus::Synced);
    const QList<NoteSnapshot> history = b.snapshots->getByNoteId(plan.id);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).body, textBody("B's words"));
    QVERIFY(a.sync());
    QCOMPARE(a.text(plan.id), QString("A's words"));

    // A takes the note out of the trash again; B follows.
    QVERIFY(a.notes->restore(groceries.id));
    QVERIFY(a.sync());
    QVERIFY(b.sync());
    QVERIFY(!b.notes->getById(groceries.id)->isDeleted());
    QCOMPARE(b.text(groceries.id), QString("Groceries"));

    for (SyncTestClient* client : {&a, &b}) {
        QCOMPARE(client->failed->size(), 0);
        QCOMPARE(client->engine->state(), SyncEngine::Idle);
        QVERIFY(!client->engine->hasPendingChanges());
        QCOMPARE(client->notes->getAll().size(), 3);
    }
    QCOMPARE(server.notes().size(), 3);
}

// One note, edited on both computers while they could not sync; A syncs first.
void SyncRoundTest::editsMadeApartLeaveATrace_data()
{
    QTest::addColumn<bool>("judgesBase");
    QTest::addColumn<int>("savesOnB");
    QTest::addColumn<bool>("bWins");

    // B's later version is stored over A's text, which A then pulls.
    QTest::newRow("service ignores the base, B saved more") << false << 2 << true;
    // B's change was not made on A's: a conflict, which A's text wins.
    QTest::newRow("base judged, B saved more") << true << 2 << false;
    QTest::newRow("one save on each side") << true << 1 << false;
}

void SyncRoundTest::editsMadeApartLeaveATrace()
{
    QFETCH(bool, judgesBase);
    QFETCH(int, savesOnB);
    QFETCH(bool, bWins);

    SyncTestServer server;
    QVERIFY(server.start());
    server.setJudgesBaseVersion(judgesBase);
    SyncTestClient a(server);
    SyncTestClient b(server);
    const Note note = a.addNote("Start");
    QVERIFY(a.sync());
    QVERIFY(b.sync());

    a.editNote(note.id, "A's words");
    for (int i = 1; i < savesOnB; ++i)
        b.editNote(note.id, "B's draft");
    b.editNote(note.id, "B's words");
    server.clearRequests();
    QVERIFY(a.sync());
    QVERIFY(b.sync());
    // The push names what B's edit was based on: the version both had synced.
    const QJsonObject pushed =
        QJsonDocument::fromJson(server.requests("POST", "/sync/push").last().body).object();
    QCOMPARE(pushed["changes"][0]["op_version"].toInt(), 1);
    QVERIFY(a.sync());
    QVERIFY(b.sync());

    const QString kept = bWins ? "B's words" : "A's words";
    const QString lost = bWins ? "A's words" : "B's words";
    SyncTestClient& loser = bWins ? a : b;
    SyncTestClient& winner = bWins ? b : a;
    QCOMPARE(QJsonDocument::fromJson(server.note(note.id)["body"].toString().toUtf8())
                 .array()
                 .at(0)["insert"]
                 .toString(),
             kept + "\n");
    for (SyncTestClient* client : {&a, &b}) {
        QCOMPARE(client->text(note.id), kept);
        QCOMPARE(client->notes->getById(note.id)->syncStatus, SyncStatus::Synced);
        QVERIFY(!client->engine->hasPendingChanges());
    }
    // The words that lost are in the loser's history, and the loser is told, by name.
    bool inHistory = false;
    for (const NoteSnapshot& snapshot : loser.snapshots->getByNoteId(note.id))
        inHistory = inHistory || snapshot.body == textBody(lost);
    QVERIFY(inHistory);
    QCOMPARE(loser.engine->replacedNotes().size(), 1);
    QCOMPARE(loser.engine->replacedNotes().at(0).noteId, note.id);
    QCOMPARE(loser.engine->replacedNotes().at(0).title, kept);
    QVERIFY(winner.engine->replacedNotes().isEmpty());
}

void SyncRoundTest::purgeMadeOfflineReachesTheOtherStore_data()
{
    QTest::addColumn<bool>("editedElsewhere");
    QTest::addColumn<bool>("purged");
    QTest::newRow("purged, untouched elsewhere") << false << true;
    // The deletion was made on an older copy: it still wins, on the copy B made.
    QTest::newRow("purged, edited elsewhere meanwhile") << true << true;
    QTest::newRow("trashed, edited elsewhere meanwhile") << true << false;
}

void SyncRoundTest::purgeMadeOfflineReachesTheOtherStore()
{
    QFETCH(bool, editedElsewhere);
    QFETCH(bool, purged);

    SyncTestServer server;
    QVERIFY(server.start());
    SyncTestClient a(server);
    SyncTestClient b(server);
    const Note doomed = a.addNote("Doomed");
    const Note kept = a.addNote("Kept");
    QVERIFY(a.sync());
    QVERIFY(b.sync());
    if (editedElsewhere) {
        b.editNote(doomed.id, "Edited on B");
        QVERIFY(b.sync());
    }

    // Trashed, and purged, on A before any sync.
    QVERIFY(a.notes->softDelete(doomed.id));
    a.activate();
    if (purged)
        QVERIFY(a.notes->hardDelete(doomed.id));
    QVERIFY(a.engine->hasPendingChanges());
    QVERIFY(a.settle());
    QVERIFY(!a.engine->hasPendingChanges());
    QCOMPARE(a.engine->state(), SyncEngine::Idle);
    QVERIFY(server.note(doomed.id)["deleted_at"].isDouble());

    QVERIFY(b.sync());
    QVERIFY(b.notes->getById(doomed.id)->isDeleted());
    QCOMPARE(b.text(doomed.id), editedElsewhere ? QString("Edited on B") : QString("Doomed"));
    QVERIFY(!b.notes->getById(kept.id)->isDeleted());

    // Nothing brings it back to A, not even a full resync.
    QVERIFY(a.sync());
    a.engine->forceResync();
    QVERIFY(a.waitForRunEnd(a.completed->size() + a.failed->size()));
    if (purged)
        QVERIFY(!a.notes->getById(doomed.id));
    else
        QVERIFY(a.notes->getById(doomed.id)->isDeleted());
    QCOMPARE(a.text(kept.id), QString("Kept"));
    QCOMPARE(a.failed->size(), 0);
}

void SyncRoundTest::deletedNotebookGoesOnTheOtherStore()
{
    SyncTestServer server;
    QVERIFY(server.start());
    SyncTestClient a(server);
    SyncTestClient b(server);
    const Notebook work = a.addNotebook("Work");
    const Note fromA = a.addNote("Filed by A", work.id);
    QVERIFY(a.sync());
    QVERIFY(b.sync());
    QVERIFY(b.notebooks->getById(work.id));
    const Note fromB = b.addNote("Filed by B while apart", work.id);

    // A deletes the notebook as the window does: its notes first move to no notebook.
    for (const Note& note : a.notes->getByNotebook(work.id))
        QVERIFY(a.notes->moveToNotebook(note.id, QString()));
    QVERIFY(a.notebooks->softDelete(work.id));
    QVERIFY(a.sync());
    QVERIFY(server.notebooks().isEmpty());

    QVERIFY(b.settle());
    QVERIFY(b.notebooks->getById(work.id)->isDeleted());
    QVERIFY(b.notebooks->getAll().isEmpty());
    for (const QString& id : {fromA.id, fromB.id}) {
        QCOMPARE(b.notes->getById(id)->notebookId, QString());
        QCOMPARE(b.notes->getById(id)->syncStatus, SyncStatus::Synced);
    }
    QVERIFY(!b.engine->hasPendingChanges());
    // B's note left the notebook on the service too, so A has it in no notebook.
    QVERIFY(server.note(fromB.id)["notebook_id"].toString().isEmpty());
    QVERIFY(a.sync());
    QCOMPARE(a.notes->getById(fromB.id)->notebookId, QString());
    QCOMPARE(b.failed->size(), 0);
}

QTEST_GUILESS_MAIN(SyncRoundTest)
#include "tst_syncround.moc"
