#include "SyncTestClient.h"

#include "support/TestSupport.h"

// Two installations with their own data folders meet on one service and work on
// the same notes, notebooks and attachments.
class SyncRoundTest : public QObject
{
    Q_OBJECT

private slots:
    void twoClientsMeetOnOneService();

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

QTEST_GUILESS_MAIN(SyncRoundTest)
#include "tst_syncround.moc"
