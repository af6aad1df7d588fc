/*
 * Drives a SyncEngine with real stores against a SyncTestServer and checks what it sends, what it
 * stores and which signals it gives. A test writes to the client's stores, puts records or faults
 * on the server, and calls sync(), which runs an event loop until syncCompleted or syncFailed has
 * come. It then compares the stores, the signal spies and the server's request log. Spies and log
 * add up over the runs of one test, so later counts include earlier runs unless they were cleared.
 * An edit in the middle of a run is made from the server's requestReceived signal, which comes
 * before the answer is handled.
 */
#include "SyncTestClient.h"

#include "support/TestSupport.h"
#include "sync/NoteSharingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sys/stat.h>

namespace {

// Builds a note in the service's JSON form, with times in milliseconds. One clock reading serves
// all three times, so they are equal. A live note carries deleted_at as an explicit null; the
// notebook key is left out altogether when there is no notebook.
QJsonObject serverNote(const QString& id, const QString& text, int version,
                       const QString& notebookId = QString())
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QJsonObject note{{"id", id},
                     {"body", textBody(text)},
                     {"version", version},
                     {"created_at", now},
                     {"updated_at", now},
                     {"modified_at", now},
                     {"deleted_at", QJsonValue::Null}};
    if (!notebookId.isEmpty())
        note.insert("notebook_id", notebookId);
    return note;
}

// Builds a notebook in the service's JSON form. There is no deleted_at key, so an engine reading
// it must take an absent key as "not deleted".
QJsonObject serverNotebook(const QString& id, const QString& name, int version)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return {{"id", id}, {"name", name}, {"version", version}, {"created_at", now}, {"updated_at", now}};
}

// A body that is not JSON gives an empty object, so a test sees absent keys and fails in its
// comparison instead of crashing.
QJsonObject requestJson(const SyncTestServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The Content-Disposition line of each part of a multipart body, in order.
QList<QByteArray> dispositions(const QByteArray& body)
{
    QList<QByteArray> list;
    // Lines end in CR LF, so splitting at LF leaves a CR at the end, which trimmed() takes off
    // together with the blank after the colon. A line break inside a file name would cut the
    // header in two here and so show up in the comparison.
    for (const QByteArray& line : body.split('\n')) {
        // The header name is matched in any letter case, while the value that is returned keeps
        // its own case.
        if (line.toLower().startsWith("content-disposition:"))
            list.append(line.mid(int(qstrlen("content-disposition:"))).trimmed());
    }
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and the slots ending in
// _data, which fill the rows for the test of the same name. A new test needs both its declaration
// here and its definition below.
class SyncEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quietRunOnlyAsksForChanges();
    void pushSendsEveryPendingNoteInOneBatch();
    void pushAnswerDecidesNoteStatus_data();
    void pushAnswerDecidesNoteStatus();
    void notebookPush_data();
    void notebookPush();
    void pullAppliesNewerOrEqualVersions_data();
    void pullAppliesNewerOrEqualVersions();
    void pulledNoteFields_data();
    void pulledNoteFields();
    void pulledNotebooksKeepUnsentLocalChanges();
    void notebookGoneFromTheServiceGoesHere_data();
    void notebookGoneFromTheServiceGoesHere();
    void attachmentUploadSendsThreeParts_data();
    void attachmentUploadSendsThreeParts();
    void attachmentUploadFailure_data();
    void attachmentUploadFailure();
    void missingAttachmentFilesAreDownloaded();
    void failedPhaseEndsRun_data();
    void failedPhaseEndsRun();
    void slowAnswerKeepsEventLoopRunning();

    void syncNowDuringRunGivesOneMoreRun();
    void requestDuringFailedRunWaitsForNormalEnd();
    void syncCompletedReceiverStartsNextRunAtOnce();
    void authenticationRequiredWhileIdle();
    void progressFollowsThePhases();
    void mutationSyncWaitsTwoSecondsAfterAChange();
    void mutationSyncCoalescesChanges();
    void mutationSyncLeavesErrorAlone();
    void forceResyncMarksLiveNotesAndDropsCursors();
    void stateNames_data();
    void stateNames();

    void editDuringPushStaysPending_data();
    void editDuringPushStaysPending();
    void firstPushOvertakenByAnEditIsHeldByTheService();
    void notebookRenamedDuringPushStaysPending();
    void conflictingNoteKeepsLocalTextAsSnapshot();
    void failedDownloadIsRetriedOnLaterRun_data();
    void failedDownloadIsRetriedOnLaterRun();
    void malformedServerIdsAreSkipped();
    void idsArePercentEncodedInPaths();
    void forceResyncDuringRunMakesNextRunFull();
    void answersOfEndedRunAreIgnored();

    void unboundedAnswersEndTheRun_data();
    void unboundedAnswersEndTheRun();
    void downloadLargerThanListedIsNotStored();
    void endSessionStopsEveryTrigger();
    void endSessionEndsTheRunInProgress();
    void syncNowSignedOutSendsNothing();
    void failedRunIsRetriedWhileChangesWait();
    void repeatingPullSettlesAfterOneRun();

private:
    // Lives as long as the test object, while the server and the client below are replaced for
    // each test and each data row.
    TestDataDir m_dataDir;
    // Declared before the client, so that it is destroyed after it, the same order as in
    // cleanup().
    std::unique_ptr<SyncTestServer> m_server;
    std::unique_ptr<SyncTestClient> m_client;
};

// Runs before each test function and again before each data row, so no store, cursor, fault or
// request log carries over from one to the next.
void SyncEngineTest::init()
{
    m_server = std::make_unique<SyncTestServer>();
    // The server has to be listening before the client is built, because the client's constructor
    // asks it for its base URL and a token.
    QVERIFY(m_server->start());
    m_client = std::make_unique<SyncTestClient>(*m_server);
}

void SyncEngineTest::cleanup()
{
    // The client goes first. Its hub is the context of the connections the tests make to the
    // server, and their lambdas refer to local variables of a test that has returned; destroying
    // the hub cuts those connections while the server still exists.
    m_client.reset();
    m_server.reset();
}

// ---------------------------------------------------------------------------
// Runs, push and pull

void SyncEngineTest::quietRunOnlyAsksForChanges()
{
    SyncTestClient& c = *m_client;
    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 1);
    QCOMPARE(c.changed->size(), 0);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    // With empty stores there is no push phase to see, so the log shows the bare pull side of a
    // run and its fixed order: notes, then notebooks, then attachments.
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method + ' ' + requests.at(0).path.toUtf8(), QByteArray("GET /sync/pull"));
    QCOMPARE(requests.at(1).method + ' ' + requests.at(1).path.toUtf8(), QByteArray("GET /notebooks"));
    QCOMPARE(requests.at(2).method + ' ' + requests.at(2).path.toUtf8(), QByteArray("GET /attachments"));
    // No cursor has been stored yet, so neither list request may carry "since"; a first run asks
    // for everything.
    for (const auto& request : requests)
        QVERIFY(!request.query.hasQueryItem("since"));
    // A store with nothing to send costs the three short list requests and no more
    // (about 1.6 kB both ways, the token included).
    QVERIFY2(m_server->bytesExchanged() < 1800, qPrintable(QString::number(m_server->bytesExchanged())));

    // Once the service has a time, both cursors follow it and later pulls carry them.
    m_server->putNote(serverNote(UuidGenerator::create(), "From elsewhere", 1));
    QVERIFY(c.sync());
    // The spy was at 0 after the quiet run, so 1 means that this run gave exactly one dataChanged.
    QCOMPARE(c.changed->size(), 1);
    // The cursor is the service's clock as decimal text, not the local one, so a wrong local clock
    // cannot make a later pull skip changes.
    const QString cursor = QString::number(m_server->serverTime());
    QCOMPARE(c.preferences->get("lastSyncTimestampMs", QString()), cursor);
    QCOMPARE(c.preferences->get("lastAttachmentSyncMs", QString()), cursor);
    // Clears the log so that value(0) below is the third run's request and not the first one's,
    // which had no cursor.
    m_server->clearRequests();
    QVERIFY(c.sync());
    // value(0) gives an empty Request when nothing was sent, so an absent request fails the
    // comparison instead of reading past the list.
    QCOMPARE(m_server->requests("GET", "/sync/pull").value(0).query.queryItemValue("since"), cursor);
    QCOMPARE(m_server->requests("GET", "/attachments").value(0).query.queryItemValue("since"), cursor);
    QCOMPARE(c.changed->size(), 1); // nothing newer than the cursor came back
}

// Covers the four kinds of pending note in one run: in a notebook, in none, in the trash, and
// owned by someone else. The notebook is pending too but goes out through its own requests, so the
// batch holds 4 changes and not 5.
void SyncEngineTest::pushSendsEveryPendingNoteInOneBatch()
{
    SyncTestClient& c = *m_client;
    const Notebook work = c.addNotebook("Work");
    const Note inNotebook = c.addNote("In a notebook", work.id);
    const Note loose = c.addNote("In no notebook");
    const Note trashed = c.addNote("Thrown away");
    QVERIFY(c.notes->softDelete(trashed.id));
    // Someone else's note, edited here: it goes out like any other, without its sharing fields.
    Note theirs = c.addNote("Shared with me");
    theirs.ownerId = "owner-1";
    theirs.isShared = true;
    theirs.permission = "edit";
    QVERIFY(c.notes->update(theirs));
    // The spy has to exist before the run, since progress is only signalled while the run goes on.
    QSignalSpy progress(c.engine, &SyncEngine::syncProgress);

    QVERIFY(c.sync());
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    QCOMPARE(m_server->count("POST", "/sync/push"), 1);
    const QJsonArray changes =
        requestJson(m_server->requests("POST", "/sync/push").at(0))["changes"].toArray();
    QCOMPARE(changes.size(), 4);
    // The changes are looked up by id, so the test does not depend on the order of the notes
    // inside the batch.
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue& change : changes)
        byId.insert(change["entity_id"].toString(), change.toObject());

    const QJsonObject first = byId.value(inNotebook.id);
    QCOMPARE(first["entity_type"].toString(), QString("note"));
    QCOMPARE(first["action"].toString(), QString("update"));
    QCOMPARE(first["version"].toInt(), 1);
    QCOMPARE(first["data"]["notebook_id"].toString(), work.id);
    QCOMPARE(first["data"]["body"].toString(), inNotebook.body);
    QCOMPARE(first["data"]["updated_at"].toInteger(), inNotebook.updatedAt.toMSecsSinceEpoch());
    // Absent values are left out of the data and not sent as null: a live note has no deleted_at,
    // and a note without a notebook has no notebook_id.
    QVERIFY(!first["data"].toObject().contains("deleted_at"));
    QVERIFY(!byId.value(loose.id)["data"].toObject().contains("notebook_id"));
    QCOMPARE(byId.value(trashed.id)["action"].toString(), QString("delete"));
    const QJsonObject shared = byId.value(theirs.id);
    QCOMPARE(shared["action"].toString(), QString("update"));
    // keys() returns the names sorted, hence the alphabetical lists. Comparing the whole list, not
    // single keys, makes any extra field fail, such as an owner or a permission.
    QCOMPARE(QStringList(shared.keys()),
             (QStringList{"action", "data", "entity_id", "entity_type", "version"}));
    QCOMPARE(QStringList(shared["data"].toObject().keys()),
             (QStringList{"body", "created_at", "modified_at", "updated_at"}));
    const QJsonObject trashedChange = byId.value(trashed.id);
    // The deletion time has to be a JSON number, that is milliseconds, and not text.
    QVERIFY(trashedChange.value("data").toObject().value("deleted_at").isDouble());

    // A deletion the service accepted ends as Synced like any other change. The note's row stays
    // in the store with its deletion time, which is why getById() can be dereferenced for the
    // trashed one.
    for (const QString& id : {inNotebook.id, loose.id, trashed.id, theirs.id})
        QCOMPARE(c.notes->getById(id)->syncStatus, SyncStatus::Synced);
    QVERIFY(m_server->note(trashed.id)["deleted_at"].isDouble());
    QVERIFY(c.notes->getById(trashed.id)->isDeleted());
    QCOMPARE(c.changed->size(), 1);

    // The loop only checks reports that exist, so without this flag the test would pass when no
    // "Uploading notes" report came at all.
    bool sawNotes = false;
    for (const auto& args : progress) {
        if (args.at(0).toString() == "Uploading notes") {
            QCOMPARE(args.at(1).toInt(), 0);
            QCOMPARE(args.at(2).toInt(), 4);
            sawNotes = true;
        }
    }
    QVERIFY(sawNotes);
}

// Each row is a complete push answer, with %1 standing for the note's id, followed by the state
// the note must end in. A new note has version 1, so rows that are not accepted expect 1 again.
void SyncEngineTest::pushAnswerDecidesNoteStatus_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<int>("version");

    QTest::newRow("ok with version") << R"({"results":[{"entity_id":"%1","status":"ok","version":7}]})"
                                     << true << 7;
    // Acceptance rests on the status alone. When the answer names no version the note is still
    // Synced, and its version becomes 0.
    QTest::newRow("ok without version") << R"({"results":[{"entity_id":"%1","status":"ok"}]})" << true << 0;
    QTest::newRow("conflict") << R"({"results":[{"entity_id":"%1","status":"conflict","message":"m"}]})"
                              << false << 1;
    QTest::newRow("unknown status") << R"({"results":[{"entity_id":"%1","status":"later"}]})" << false << 1;
    QTest::newRow("empty results") << R"({"results":[]})" << false << 1;
    QTest::newRow("another id") << R"({"results":[{"entity_id":"other","status":"ok"}]})" << false << 1;
    // The JSON breaks off in the middle of a result, so no result can be read; an answer without a
    // result for the note leaves it Pending instead of counting as success.
    QTest::newRow("malformed body") << R"({"results":[{"entity_id":)" << false << 1;
}

void SyncEngineTest::pushAnswerDecidesNoteStatus()
{
    QFETCH(QString, answer);
    QFETCH(bool, synced);
    QFETCH(int, version);

    SyncTestClient& c = *m_client;
    const Note note = c.addNote("Hello");
    SyncTestServer::Fault push;
    // replace() leaves a row that holds no %1 as it is.
    push.body = QString(answer).replace("%1", note.id).toUtf8();
    m_server->setFault("POST", "/sync/push", push);
    // Keep the service's copy away, so only the push answer decides.
    SyncTestServer::Fault pull;
    pull.body = R"({"changes":[]})";
    m_server->setFault("GET", "/sync/pull", pull);

    QVERIFY(c.sync());
    // sync() is also true for a run that failed, so the normal end is checked on its own: an
    // answer that refuses a note does not fail the run.
    QCOMPARE(c.completed->size(), 1);
    const Note after = *c.notes->getById(note.id);
    QCOMPARE(after.syncStatus, synced ? SyncStatus::Synced : SyncStatus::Pending);
    QCOMPARE(after.version, version);
    // Only an accepted note counts as one the service holds.
    QCOMPARE(after.isKnownToServer(), synced);
    // The run ended normally in every row, yet the state shows Pending while a note still waits.
    // dataChanged comes only when the accepted answer was written to the note; the pull brought
    // nothing in any row.
    QCOMPARE(c.engine->state(), synced ? SyncEngine::Idle : SyncEngine::Pending);
    QCOMPARE(c.changed->size(), synced ? 1 : 0);
}

// The situations notebookPush() prepares. Each one fixes what the service holds beforehand and
// whether the local notebook is edited or deleted; the rows carry them as int.
enum NotebookCase { NewNotebook, Renamed, StaleRename, Deleted, DeletedUnknown, PutFails };

// The requests column lists the methods of the notebook writes in the order they must arrive,
// without the GET of the list. The columns after it give the notebook's end state here, its name
// on the service, and whether dataChanged is due.
void SyncEngineTest::notebookPush_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<bool>("changed");

    // The engine does not ask first whether the service has the notebook: it tries PUT, and a 404
    // makes it create the notebook with POST.
    QTest::newRow("new: 404, then created")
        << int(NewNotebook) << QStringList{"PUT", "POST"} << true << 1 << "Mine" << true;
    QTest::newRow("renamed") << int(Renamed) << QStringList{"PUT"} << true << 2 << "Mine" << true;
    // Local version 2 meets version 3 on the service, which answers 409. The local rename has
    // lost, so the notebook stops being pending although nothing was accepted, and no second
    // request is tried.
    QTest::newRow("stale rename: 409")
        << int(StaleRename) << QStringList{"PUT"} << true << 2 << "Theirs" << false;
    QTest::newRow("deleted") << int(Deleted) << QStringList{"DELETE"} << true << 1 << QString() << false;
    // A 404 to a DELETE means the service does not have the notebook, which is what the deletion
    // wanted, so it counts as done.
    QTest::newRow("deleted, unknown: 404")
        << int(DeletedUnknown) << QStringList{"DELETE"} << true << 1 << QString() << false;
    QTest::newRow("put fails: 500") << int(PutFails) << QStringList{"PUT"} << false << 2 << "Old" << false;
}

void SyncEngineTest::notebookPush()
{
    QFETCH(int, setup);
    QFETCH(QStringList, requests);
    QFETCH(bool, synced);
    QFETCH(int, version);
    QFETCH(QString, serverName);
    QFETCH(bool, changed);

    SyncTestClient& c = *m_client;
    Notebook notebook = c.addNotebook("Mine");
    switch (setup) {
    // In both cases the service knows nothing of the notebook, so the first request for it is
    // answered 404.
    case NewNotebook:
    case DeletedUnknown:
        break;
    case Renamed:
        m_server->putNotebook(serverNotebook(notebook.id, "Old", 1));
        // One above the service's version 1, as a rename would leave it, so the service accepts
        // the PUT.
        notebook.version = 2;
        break;
    case StaleRename:
        m_server->putNotebook(serverNotebook(notebook.id, "Theirs", 3));
        notebook.version = 2;
        break;
    case Deleted:
        m_server->putNotebook(serverNotebook(notebook.id, "Mine", 1));
        break;
    case PutFails:
        m_server->putNotebook(serverNotebook(notebook.id, "Old", 1));
        m_server->failNext("PUT", "/notebooks/*", 500);
        notebook.version = 2;
        break;
    }
    // Writes the version chosen above before any deletion, because the local copy still describes
    // a live notebook.
    QVERIFY(c.notebooks->update(notebook));
    if (setup == Deleted || setup == DeletedUnknown)
        QVERIFY(c.notebooks->softDelete(notebook.id));
    // The list answers nothing, so only the push decides what the notebook becomes.
    SyncTestServer::Fault list;
    list.body = R"({"notebooks":[]})";
    m_server->setFault("GET", "/notebooks", list);

    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 1);
    // Keeps only the writes: the list request goes out in every run and would hide the difference
    // between the rows.
    QStringList sent;
    for (const auto& request : m_server->requests()) {
        if (request.path.startsWith("/notebooks") && request.method != "GET")
            sent.append(QString::fromLatin1(request.method));
    }
    QCOMPARE(sent, requests);
    const Notebook after = *c.notebooks->getById(notebook.id);
    QCOMPARE(after.syncStatus, synced ? SyncStatus::Synced : SyncStatus::Pending);
    QCOMPARE(after.version, version);
    // The list here is empty, and in notebookGoneFromTheServiceGoesHere() an empty list deletes a
    // synced notebook. A notebook whose push was settled in this very run must not be taken as
    // gone, so the new and the renamed ones stay live.
    QCOMPARE(after.isDeleted(), setup == Deleted || setup == DeletedUnknown);
    // The test server keeps the record of a deleted notebook, so its name can still be read, but
    // leaves it out of notebooks(). An id it never had reads as an empty name, as the row for the
    // unknown one expects.
    QCOMPARE(m_server->notebook(notebook.id)["name"].toString(), setup == Deleted ? "Mine" : serverName);
    if (setup == Deleted)
        QVERIFY(m_server->notebooks().isEmpty());
    QCOMPARE(c.changed->size(), changed ? 1 : 0);
    // Notebooks that keep failing do not hold the state at Pending.
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

// Equal versions count as newer: the service's copy wins a tie, so two devices that both hold a
// version 2 end up with the same text.
void SyncEngineTest::pullAppliesNewerOrEqualVersions_data()
{
    QTest::addColumn<int>("localVersion");
    QTest::addColumn<int>("pulledVersion");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("newer") << 1 << 2 << true;
    QTest::newRow("same") << 2 << 2 << true;
    QTest::newRow("older") << 3 << 2 << false;
}

void SyncEngineTest::pullAppliesNewerOrEqualVersions()
{
    QFETCH(int, localVersion);
    QFETCH(int, pulledVersion);
    QFETCH(bool, replaced);

    SyncTestClient& c = *m_client;
    Note local = c.addNote("Local text");
    local.version = localVersion;
    // Marked as Synced, so the run pushes nothing and the version comparison of the pull alone
    // decides.
    local.syncStatus = SyncStatus::Synced;
    QVERIFY(c.notes->update(local));
    m_server->putNote(serverNote(local.id, "Service text", pulledVersion));
    // Made after the update above, whose own signal would otherwise be counted.
    QSignalSpy notesChanged(c.notes, &NoteRepository::notesChanged);

    QVERIFY(c.sync());
    QCOMPARE(c.text(local.id), replaced ? QString("Service text") : QString("Local text"));
    QCOMPARE(c.notes->getById(local.id)->version, replaced ? pulledVersion : localVersion);
    QCOMPARE(c.notes->getById(local.id)->syncStatus, SyncStatus::Synced);
    // One change signal per batch, and none for a batch that wrote nothing.
    QCOMPARE(notesChanged.size(), replaced ? 1 : 0);
    QCOMPARE(c.changed->size(), replaced ? 1 : 0);
    // Replaced text stays in the history, though no one here wrote it, so no one is told.
    const QList<NoteSnapshot> kept = c.snapshots->getByNoteId(local.id);
    QCOMPARE(kept.size(), replaced ? 1 : 0);
    if (replaced)
        QCOMPARE(kept.at(0).body, textBody("Local text"));
    // The replaced text was Synced, so no unsent words were lost. Compare
    // conflictingNoteKeepsLocalTextAsSnapshot(), where the replaced text was pending and the note
    // is listed.
    QVERIFY(c.engine->replacedNotes().isEmpty());
}

// The fields column is a piece of JSON put at the end of the note object. 1700000000123 ms is
// 2023-11-14T22:13:20.123Z, so rows with numbers and rows with text expect the same moment.
void SyncEngineTest::pulledNoteFields_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<QString>("updatedAt");

    QTest::newRow("deleted_at null") << R"("deleted_at":null,"updated_at":1700000000123)" << false
                                     << "2023-11-14T22:13:20.123Z";
    QTest::newRow("deleted_at absent")
        << R"("updated_at":1700000000123)" << false << "2023-11-14T22:13:20.123Z";
    QTest::newRow("deleted_at number")
        << R"("deleted_at":1700000000123,"updated_at":1700000000123)" << true << "2023-11-14T22:13:20.123Z";
    // The deletion time has an offset: 23:13:20.123 at +01:00 is 22:13:20.123 UTC, again
    // 1700000000123 ms. Dropping the offset would put it an hour late.
    QTest::newRow("times as ISO text")
        << R"("deleted_at":"2023-11-14T23:13:20.123+01:00","updated_at":"2023-11-14T22:13:20.123Z")" << true
        << "2023-11-14T22:13:20.123Z";
    // Empty text is no time, so the note must not land in the trash just because the key holds a
    // string.
    QTest::newRow("deleted_at empty text")
        << R"("deleted_at":"","updated_at":1700000000123)" << false << "2023-11-14T22:13:20.123Z";
}

void SyncEngineTest::pulledNoteFields()
{
    QFETCH(QString, fields);
    QFETCH(bool, inTrash);
    QFETCH(QString, updatedAt);

    SyncTestClient& c = *m_client;
    const QString id = UuidGenerator::create();
    const QString json =
        QStringLiteral(R"({"id":"%1","body":"[]","version":1,"created_at":1700000000000,)"
                       R"("modified_at":1700000000000,"owner_id":"someone","permission":"edit",)"
                       R"("is_shared":true,%2})")
            .arg(id, fields);
    m_server->putNote(QJsonDocument::fromJson(json.toUtf8()).object());

    QVERIFY(c.sync());
    const std::optional<Note> note = c.notes->getById(id);
    QVERIFY(note);
    QCOMPARE(note->isDeleted(), inTrash);
    if (inTrash)
        QCOMPARE(note->deletedAt->toMSecsSinceEpoch(), 1700000000123);
    // The text form ends in "Z" only for a UTC time, so this also checks that the time is kept in
    // UTC. A time that could not be read compares as empty text.
    QCOMPARE(note->updatedAt.isValid() ? note->updatedAt.toString(Qt::ISODateWithMs) : QString(), updatedAt);
    QCOMPARE(note->createdAt.toMSecsSinceEpoch(), 1700000000000);
    QCOMPARE(note->ownerId, QString("someone"));
    QCOMPARE(note->permission, QString("edit"));
    QVERIFY(note->isShared);
    QCOMPARE(note->syncStatus, SyncStatus::Synced);
    // The pulled version, 1 here, is also kept as opVersion.
    QCOMPARE(note->opVersion, 1);
}

// A pull may replace a notebook only when it has no unsent change. The service's version 5 is well
// above the pending notebook's, and still the local name has to stay; the synced one and the
// unknown one take what the service sent.
void SyncEngineTest::pulledNotebooksKeepUnsentLocalChanges()
{
    SyncTestClient& c = *m_client;
    Notebook pending = c.addNotebook("Local name");
    Notebook synced = c.addNotebook("Old name");
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(c.notebooks->update(synced));
    const QString fresh = UuidGenerator::create();
    m_server->putNotebook(serverNotebook(pending.id, "Service name", 5));
    m_server->putNotebook(serverNotebook(synced.id, "New name", 4));
    m_server->putNotebook(serverNotebook(fresh, "Fresh", 1));
    // The pending notebook's PUT is refused, so it is still pending when the list comes.
    m_server->failNext("PUT", "/notebooks/*", 500);
    QSignalSpy notebooksChanged(c.notebooks, &NotebookRepository::notebooksChanged);

    QVERIFY(c.sync());
    QCOMPARE(c.notebooks->getById(pending.id)->name, QString("Local name"));
    QCOMPARE(c.notebooks->getById(pending.id)->syncStatus, SyncStatus::Pending);
    QCOMPARE(c.notebooks->getById(synced.id)->name, QString("New name"));
    QCOMPARE(c.notebooks->getById(synced.id)->version, 4);
    QCOMPARE(c.notebooks->getById(fresh)->name, QString("Fresh"));
    QCOMPARE(c.notebooks->getById(fresh)->syncStatus, SyncStatus::Synced);
    // Two notebooks were written from the list, one renamed and one new, yet the store signals
    // once for the whole batch.
    QCOMPARE(notebooksChanged.size(), 1);
}

// Being listed as deleted and not being listed at all mean the same. The last row is valid JSON
// without a "notebooks" key, which must not be read as an empty list, or one odd answer would
// delete every notebook here.
void SyncEngineTest::notebookGoneFromTheServiceGoesHere_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("gone");
    QTest::newRow("listed as deleted")
        << R"({"notebooks":[{"id":"%1","name":"Work","deleted_at":1700000000000}]})" << true;
    QTest::newRow("no longer listed") << R"({"notebooks":[]})" << true;
    // An answer that is no list tells nothing about what the service holds.
    QTest::newRow("answer without a list") << R"({"error":"busy"})" << false;
}

void SyncEngineTest::notebookGoneFromTheServiceGoesHere()
{
    QFETCH(QString, list);
    QFETCH(bool, gone);

    SyncTestClient& c = *m_client;
    const Notebook work = c.addNotebook("Work");
    const Note filed = c.addNote("Filed", work.id);
    QVERIFY(c.sync());
    QCOMPARE(c.notebooks->getById(work.id)->syncStatus, SyncStatus::Synced);
    // Marked as Synced with its owner set, so it is not pushed. Where it is filed is its owner's
    // affair, and the test checks that the engine does not move it.
    Note theirs = c.addNote("Someone else's, filed by its owner", work.id);
    theirs.ownerId = "owner-1";
    theirs.syncStatus = SyncStatus::Synced;
    QVERIFY(c.notes->update(theirs));

    SyncTestServer::Fault answer;
    answer.body = list.arg(work.id).toUtf8();
    m_server->setFault("GET", "/notebooks", answer);
    // Leaves only the requests of the runs below in the log, so the number of pulls further down
    // counts those runs.
    m_server->clearRequests();
    // settle(), not sync(): taking a note out of the deleted notebook makes it pending again and
    // brings a further run, and sync() would return before that one has ended.
    QVERIFY(c.settle());
    QCOMPARE(c.failed->size(), 0);
    QCOMPARE(c.notebooks->getById(work.id)->isDeleted(), gone);
    QCOMPARE(c.notes->getById(filed.id)->notebookId, gone ? QString() : work.id);
    // The notebook is gone, but someone else's note keeps its notebook id; changing it would turn
    // into an edit of a note this user does not own.
    QCOMPARE(c.notes->getById(theirs.id)->notebookId, work.id);
    // The note that left the notebook reaches the service in the run right after.
    QCOMPARE(c.notes->getById(filed.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_server->note(filed.id)["notebook_id"].toString(), gone ? QString() : work.id);
    // Two pulls when the notebook went, one for the run that found out and one for the run that
    // sent the note; a single one when nothing changed.
    QCOMPARE(m_server->count("GET", "/sync/pull"), gone ? 2 : 1);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

// The disposition column is the exact header expected for the file part; the stored columns are
// what the service reads back from it.
void SyncEngineTest::attachmentUploadSendsThreeParts_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedType");

    QTest::newRow("plain") << "report.pdf"
                           << "application/pdf"
                           << QByteArray(R"(form-data; name="file"; filename="report.pdf")") << "report.pdf"
                           << "application/pdf";
    // Without a MIME type the part is sent as application/octet-stream.
    QTest::newRow("no MIME type") << "blob" << QString("")
                                  << QByteArray(R"(form-data; name="file"; filename="blob")") << "blob"
                                  << "application/octet-stream";
    // The name holds a quote, a CR LF and a backslash. The quote and the backslash are escaped
    // with a backslash and the line break is dropped, so the rest of the name stays inside the
    // quotes and cannot become a header of its own. The service undoes the escapes and gets the
    // name without the break.
    QTest::newRow("quotes and line breaks")
        << "a\"b\r\nX-Injected: 1\\.txt"
        << "text/plain" << QByteArray(R"(form-data; name="file"; filename="a\"bX-Injected: 1\\.txt")")
        << "a\"bX-Injected: 1\\.txt"
        << "text/plain";
}

void SyncEngineTest::attachmentUploadSendsThreeParts()
{
    QFETCH(QString, filename);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, disposition);
    QFETCH(QString, storedName);
    QFETCH(QString, storedType);

    SyncTestClient& c = *m_client;
    const Note note = c.addNote("With a file");
    const QByteArray bytes = QByteArray("%PDF-1.4 ") + QByteArray(5000, 'x');
    const Attachment attachment = c.addAttachment(note.id, bytes, filename, mimeType);

    QVERIFY(c.sync());
    QCOMPARE(c.attachments->getById(attachment.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_server->attachmentBytes(attachment.id), bytes);
    QCOMPARE(m_server->attachment(attachment.id)["note_id"].toString(), note.id);
    QCOMPARE(m_server->attachment(attachment.id)["filename"].toString(), storedName);
    QCOMPARE(m_server->attachment(attachment.id)["mime_type"].toString(), storedType);
    const auto uploads = m_server->requests("POST", "/attachments");
    QCOMPARE(uploads.size(), 1);
    // The order counts as well: the two ids come before the file, so a service reading the parts
    // in turn knows them before the bytes arrive.
    QCOMPARE(dispositions(uploads.at(0).body),
             (QList<QByteArray>{R"(form-data; name="note_id")", R"(form-data; name="id")", disposition}));
    // Its own upload comes back in the list, but a file that is here is not fetched.
    QCOMPARE(m_server->count("GET", "/attachments/"), 0);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

// 400, 404 and 413 will not change by sending the same file again, so the upload is given up. The
// others can pass, with a new sign-in, a changed permission or some waiting, so the attachment
// stays pending.
void SyncEngineTest::attachmentUploadFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("givenUp");

    QTest::newRow("413 (real size limit)") << 413 << true;
    QTest::newRow("400") << 400 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("401") << 401 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("408") << 408 << false;
    QTest::newRow("429") << 429 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("503") << 503 << false;
}

void SyncEngineTest::attachmentUploadFailure()
{
    QFETCH(int, status);
    QFETCH(bool, givenUp);

    SyncTestClient& c = *m_client;
    const Note note = c.addNote("With a file");
    // Larger than what the service reads ahead, so a refusal arrives while the body is still going out.
    constexpr int kSize = 300000;
    const Attachment attachment = c.addAttachment(note.id, QByteArray(kSize, 'z'), "big.bin");
    // The 413 comes from the server's own limit, 10000 bytes against a body of more than 300000,
    // so it is refused in the way a real size limit refuses it; the other codes are faults set for
    // one request.
    if (status == 413)
        m_server->setMaxBodyBytes(10000);
    else
        m_server->failNext("POST", "/attachments", status);

    QVERIFY(c.sync());
    // There is no mark of its own for an upload that was given up: it is set to Synced although
    // the service does not have the file.
    QCOMPARE(c.attachments->getById(attachment.id)->syncStatus,
             givenUp ? SyncStatus::Synced : SyncStatus::Pending);
    // A 401 is about the whole session, so it ends the run as failed. All the other codes concern
    // this one file, and the run ends normally.
    if (status == 401) {
        QCOMPARE(c.lastFailure(), QString("Authentication required"));
    } else {
        QCOMPARE(c.completed->size(), 1);
        QCOMPARE(c.engine->state(), givenUp ? SyncEngine::Idle : SyncEngine::Pending);
    }

    // A later run sends what stayed pending, and never what was given up.
    const int sentBefore = m_server->count("POST", "/attachments");
    // Raised to 16 MiB so that the file would now be accepted in the 413 row. Only then does its
    // absence below show that the engine did not send it again.
    m_server->setMaxBodyBytes(16 * 1024 * 1024);
    QVERIFY(c.sync());
    QCOMPARE(m_server->count("POST", "/attachments"), sentBefore + (givenUp ? 0 : 1));
    QCOMPARE(m_server->attachmentBytes(attachment.id).size(), givenUp ? 0 : kSize);
    QCOMPARE(c.attachments->getById(attachment.id)->syncStatus, SyncStatus::Synced);
}

void SyncEngineTest::missingAttachmentFilesAreDownloaded()
{
    SyncTestClient& c = *m_client;
    const Note note = c.addNote("Pictures");
    // Made Synced here and present on the service at the same version, so the note itself has
    // nothing to push and only the attachments matter.
    Note synced = *c.notes->getById(note.id);
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(c.notes->update(synced));
    m_server->putNote(serverNote(note.id, "Pictures", 1));

    // With the usual umask a file made without care would be open to others.
    const mode_t oldMask = ::umask(022);
    // The mask belongs to the whole process, and a failing QVERIFY returns at once, so a guard
    // puts it back on every way out. With 022 a file created with 0666 would end as 0644.
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    // One record unknown here, one whose record is here but whose file went missing,
    // one whose upload skipped a missing file.
    const QString fresh = UuidGenerator::create();
    const QByteArray freshBytes = QByteArray("\x89PNG", 4) + QByteArray(300, '\1');
    m_server->putAttachment({{"id", fresh},
                             {"note_id", note.id},
                             {"filename", "photo.png"},
                             {"mime_type", "image/png"},
                             {"size_bytes", freshBytes.size()},
                             {"created_at", "2024-01-02T03:04:05.678Z"}},
                            freshBytes);
    // Marked as Synced before its file is removed, so the engine has no reason to upload it and
    // finds only a record without a file. The service lists it under another name, to show that
    // the download fills in the file and leaves the record alone.
    Attachment known = c.addAttachment(note.id, "known bytes", "known.txt", "text/plain");
    QVERIFY(c.attachments->markSynced(known.id));
    QVERIFY(QFile::remove(c.attachments->filePath(known.id)));
    m_server->putAttachment({{"id", known.id},
                             {"note_id", note.id},
                             {"filename", "renamed.txt"},
                             {"mime_type", "text/plain"},
                             {"size_bytes", 11},
                             {"created_at", 1}},
                            "known bytes");
    // Still pending, but its file is gone, so there is nothing to send. The engine has to mark it
    // as Synced without a request, or it would hold the state at Pending for good.
    const Attachment vanished = c.addAttachment(note.id, "gone", "gone.txt");
    QVERIFY(QFile::remove(c.attachments->filePath(vanished.id)));

    QStringList order;
    QObject::connect(c.engine, &SyncEngine::attachmentsChanged, &c.hub, [&] { order << "attachments"; });
    QObject::connect(c.engine, &SyncEngine::syncCompleted, &c.hub, [&] { order << "completed"; });
    QVERIFY(c.sync());

    // Two files were fetched, but attachmentsChanged comes once, and before syncCompleted, so
    // whoever waits for the end of the run already sees the files.
    QCOMPARE(order, (QStringList{"attachments", "completed"}));
    QCOMPARE(c.attachments->loadFile(fresh), freshBytes);
    // Downloaded files are as private as the notes.
    for (const QString& id : {fresh, known.id}) {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(c.attachments->filePath(id)).constData(), &info), 0);
        // The mask 0777 leaves the permission bits alone, and 0600 means that only the owner may
        // read and write.
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }
    const std::optional<Attachment> inserted = c.attachments->getById(fresh);
    QVERIFY(inserted);
    QCOMPARE(inserted->filename, QString("photo.png"));
    QCOMPARE(inserted->sizeBytes, qint64(freshBytes.size()));
    QCOMPARE(inserted->syncStatus, SyncStatus::Synced);
    QCOMPARE(inserted->createdAt.toMSecsSinceEpoch(),
             QDateTime::fromString("2024-01-02T03:04:05.678Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    QCOMPARE(c.attachments->loadFile(known.id), QByteArray("known bytes"));
    QCOMPARE(c.attachments->getById(known.id)->filename, QString("known.txt")); // record left as it was
    QCOMPARE(c.attachments->getById(vanished.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_server->count("POST", "/attachments"), 0);
    QCOMPARE(c.changed->size(), 1);

    // Nothing is fetched twice.
    m_server->clearRequests();
    QVERIFY(c.sync());
    // With the slash at the end, only paths below /attachments are counted, that is the downloads;
    // the list request does not count.
    QCOMPARE(m_server->count("GET", "/attachments/"), 0);
}

// Each row breaks one request of the run. Status 0 leaves the server's normal status in place, so
// such a row only delays the answer or swaps its body. pullApplied says whether the note from the
// service must be here after the run.
void SyncEngineTest::failedPhaseEndsRun_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: the run ends normally
    QTest::addColumn<bool>("pullApplied");

    QTest::newRow("note push 500") << QByteArray("POST") << "/sync/push" << 500 << 0 << QByteArray()
                                   << "Note push failed (HTTP 500)" << false;
    QTest::newRow("note pull 500") << QByteArray("GET") << "/sync/pull" << 500 << 0 << QByteArray()
                                   << "Pull failed (HTTP 500)" << false;
    // The notebook list is asked for after the notes were pulled, so what the pull stored, and its
    // cursor, stay although the run fails.
    QTest::newRow("notebook list 503") << QByteArray("GET") << "/notebooks" << 503 << 0 << QByteArray()
                                       << "Notebook list failed (HTTP 503)" << true;
    // 4000 ms is far past the 1000 ms the test allows for this request. No status line ever
    // arrives, so the message gives HTTP 0.
    QTest::newRow("pull slower than the time-out")
        << QByteArray("GET") << "/sync/pull" << 0 << 4000 << QByteArray() << "Pull failed (HTTP 0)" << false;
    // A failing attachment list does not fail the run, unlike the push, the pull and the notebook
    // list.
    QTest::newRow("attachment list 500")
        << QByteArray("GET") << "/attachments" << 500 << 0 << QByteArray() << QString() << true;
    // The answer has status 200 but cannot be read. The run ends normally, yet no note is stored
    // and the cursor stays, so the next pull asks for the same changes again.
    QTest::newRow("pull answer not JSON") << QByteArray("GET") << "/sync/pull" << 0 << 0
                                          << QByteArray("{\"changes\": [ {\"id\"") << QString() << false;
    QTest::newRow("notebook list not JSON")
        << QByteArray("GET") << "/notebooks" << 0 << 0 << QByteArray("<html>") << QString() << true;
}

void SyncEngineTest::failedPhaseEndsRun()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, pullApplied);

    SyncTestClient& c = *m_client;
    QMetaObject::Connection shortTimeout;
    if (delayMs > 0) {
        // Only the delayed request goes out with a short time-out, so a busy machine
        // cannot make the other requests of the run time out too.
        shortTimeout = QObject::connect(c.engine, &SyncEngine::syncProgress, &c.hub,
                                        [&c](const QString& label, int current) {
                                            // The report with current 0 comes before the pull
                                            // request goes out, so the short limit applies to that
                                            // request. Earlier requests of the run still had the
                                            // normal one.
                                            if (label == "Downloading notes" && current == 0)
                                                c.api->setTransferTimeout(1000);
                                        });
    }
    // Notebooks are pushed in the first phase, ahead of every request the rows break, so this one
    // must end as Synced in each row.
    const Notebook notebook = c.addNotebook("Pushed first");
    c.addNote("Pending here");
    const QString remoteId = UuidGenerator::create();
    m_server->putNote(serverNote(remoteId, "From the service", 1));
    // A value the service would not give, so any other value after the run shows that the run
    // stored a cursor. It also makes the pull a normal one with "since".
    c.preferences->set("lastSyncTimestampMs", "1");
    SyncTestServer::Fault fault;
    fault.status = status;
    fault.delayMs = delayMs;
    fault.body = body;
    m_server->setFault(method, path, fault);

    QVERIFY(c.sync());
    QObject::disconnect(shortTimeout);
    // Puts the client's normal limit back, so that the second run is not held to the short one.
    c.api->setTransferTimeout(5000);
    // Phases before the failed one keep what they did.
    QCOMPARE(c.notebooks->getById(notebook.id)->syncStatus, SyncStatus::Synced);
    if (error.isEmpty()) {
        QCOMPARE(c.completed->size(), 1);
        QCOMPARE(c.failed->size(), 0);
        QVERIFY(c.engine->state() == SyncEngine::Idle || c.engine->state() == SyncEngine::Pending);
    } else {
        QCOMPARE(c.completed->size(), 0);
        QCOMPARE(c.failed->size(), 1);
        QCOMPARE(c.lastFailure(), error);
        QCOMPARE(c.engine->state(), SyncEngine::Error);
        // A failed run does not signal dataChanged, even in the row where its pull had already
        // stored a note.
        QCOMPARE(c.changed->size(), 0);
    }
    QCOMPARE(c.notes->getById(remoteId).has_value(), pullApplied);
    // The cursor must move only together with the stored notes. Moved without them, it would make
    // later pulls skip the note for good.
    QCOMPARE(c.preferences->get("lastSyncTimestampMs", QString()) != "1", pullApplied);

    // The next trigger starts a normal run.
    m_server->clearFaults();
    QVERIFY(c.sync());
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    // Holds for every row: the note either came with the first run, or the untouched cursor let
    // this one fetch it.
    QVERIFY(c.notes->getById(remoteId));
}

void SyncEngineTest::slowAnswerKeepsEventLoopRunning()
{
    SyncTestClient& c = *m_client;
    SyncTestServer::Fault slow;
    slow.delayMs = 800;
    m_server->setFault("GET", "/sync/pull", slow);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A tick every 20 ms fits about 40 times into the 800 ms of waiting. More than 5 is asked for,
    // which leaves room for a busy machine, while an engine that blocked the thread would give
    // next to none.
    ticker.start(20);

    c.engine->syncNow();
    // The state changes inside syncNow() itself, before any answer and without the event loop
    // running.
    QCOMPARE(c.engine->state(), SyncEngine::Syncing);
    QVERIFY(c.waitForRunEnd(0));
    QCOMPARE(c.completed->size(), 1);
    QVERIFY(ticks > 5);
}

// ---------------------------------------------------------------------------
// Triggers and states

void SyncEngineTest::syncNowDuringRunGivesOneMoreRun()
{
    SyncTestClient& c = *m_client;
    SyncTestServer::Fault slow;
    slow.delayMs = 300;
    slow.times = 1;
    m_server->setFault("GET", "/sync/pull", slow);

    // The first call starts a run. The other two come while it is under way and are folded into
    // one further run, so three calls give two pulls.
    c.engine->syncNow();
    c.engine->syncNow();
    c.engine->syncNow();
    QVERIFY(c.waitForRunEnd(0));
    QVERIFY(c.waitForRunEnd(1));
    // Waits a little longer, so that a wrong third run would have time to show up in the counts.
    QTest::qWait(300);
    QCOMPARE(c.completed->size(), 2);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 2);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

void SyncEngineTest::requestDuringFailedRunWaitsForNormalEnd()
{
    SyncTestClient& c = *m_client;
    m_server->failNext("GET", "/sync/pull", 500);

    c.engine->syncNow();
    c.engine->syncNow(); // during the run
    QVERIFY(c.waitForRunEnd(0));
    QCOMPARE(c.lastFailure(), QString("Pull failed (HTTP 500)"));
    // A failed run does not answer the request ...
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 1);

    // ... the next run that ends normally does, with one more run.
    QVERIFY(c.sync());
    // The failed run was end 1 and the run just made was end 2; the one still owed from the second
    // syncNow() is end 3. That gives two normal ends and three pulls.
    QVERIFY(c.waitForRunEnd(2));
    QCOMPARE(c.completed->size(), 2);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 3);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

void SyncEngineTest::syncCompletedReceiverStartsNextRunAtOnce()
{
    SyncTestClient& c = *m_client;
    m_server->putNote(serverNote(UuidGenerator::create(), "Pulled", 1));
    QStringList events;
    // The client's own spies were connected first and direct connections run in that order, so
    // completed already counts this signal when the lambda reads it, and size 1 means the first
    // run.
    QObject::connect(c.engine, &SyncEngine::syncCompleted, &c.hub, [&] {
        events << QStringLiteral("completed in %1").arg(SyncEngine::stateDisplayName(c.engine->state()));
        if (c.completed->size() == 1) {
            // Called from inside the signal that ends a run. The engine must already count that
            // run as over, or the call would only be noted for later instead of starting at once.
            c.engine->syncNow();
            events << QStringLiteral("then %1").arg(SyncEngine::stateDisplayName(c.engine->state()));
        }
    });
    QObject::connect(c.engine, &SyncEngine::dataChanged, &c.hub, [&] { events << "dataChanged"; });

    QVERIFY(c.sync());
    QVERIFY(c.waitForRunEnd(1));
    // dataChanged belongs to the first run but comes after its receiver has started the second, so
    // it is seen while the state says "Syncing...". The second run pulls nothing new and gives no
    // dataChanged.
    QCOMPARE(events,
             (QStringList{"completed in Synced", "then Syncing...", "dataChanged", "completed in Synced"}));
    QCOMPARE(m_server->count("GET", "/sync/pull"), 2);
}

void SyncEngineTest::authenticationRequiredWhileIdle()
{
    SyncTestClient& c = *m_client;
    m_server->failNext("GET", "/shares/*", 401);
    NoteSharingService sharing(c.api, NoteSharingService::Note);
    // The sharing service uses the same ApiClient as the engine, so a 401 to its request reaches
    // the engine although no run is under way. Its callback is called for the failed request too.
    bool listed = false;
    sharing.listMembers(UuidGenerator::create(), [&](QList<OmbrAccount::ShareMember>) { listed = true; });

    QTRY_VERIFY_WITH_TIMEOUT(listed, 15000);
    QCOMPARE(c.failed->size(), 1);
    QCOMPARE(c.lastFailure(), QString("Authentication required"));
    QCOMPARE(c.engine->state(), SyncEngine::Error);

    // The error does not block the engine: the next run is a normal one and clears it.
    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 1);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

void SyncEngineTest::progressFollowsThePhases()
{
    SyncTestClient& c = *m_client;
    c.addNotebook("Notebook");
    const Note note = c.addNote("Note");
    c.addAttachment(note.id, "up", "up.txt", "text/plain");
    const QString down = UuidGenerator::create();
    m_server->putAttachment({{"id", down},
                             {"note_id", note.id},
                             {"filename", "down.txt"},
                             {"mime_type", "text/plain"},
                             {"size_bytes", 4},
                             {"created_at", 1}},
                            "down");
    QStringList seen;
    QObject::connect(c.engine, &SyncEngine::syncProgress, &c.hub,
                     [&](const QString& label, int current, int total) {
                         // Reports from inside a long batch depend on the machine's speed.
                         const bool inBatch =
                             current > 0 && (label == "Downloading notes" || label == "Checking attachments");
                         // Only the first reports of those two phases, with current 0, are kept;
                         // how many follow inside a batch is a matter of speed.
                         if (!inBatch)
                             seen << QStringLiteral("%1 %2/%3").arg(label).arg(current).arg(total);
                     });

    QVERIFY(c.sync());
    // Also records the order of the phases: first the pushes of notebooks, notes and attachments,
    // then the pulls in which each kind is read back, and the downloads last. 0/0 is the report
    // made before an answer has told how much there is. The uploaded file is in the list too but
    // is already here, so one download is counted.
    QCOMPARE(seen, (QStringList{"Uploading notebooks 0/1", "Uploading notes 0/1", "Uploading attachments 0/1",
                                "Uploading attachments 1/1", "Downloading notes 0/0",
                                "Downloading notebooks 0/0", "Checking attachments 0/0",
                                "Downloading attachments 0/1", "Downloading attachments 1/1"}));
}

// The one test on the real mutation delay: every other test shortens it.
void SyncEngineTest::mutationSyncWaitsTwoSecondsAfterAChange()
{
    SyncTestClient& c = *m_client;
    QCOMPARE(c.engine->mutationSyncDelay(), 2000);
    QElapsedTimer sinceChange;
    // -1 means that no request has come yet; the lambda writes only then, so later requests of the
    // run do not overwrite the first time.
    qint64 firstRequestAfterMs = -1;
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub, [&] {
        if (firstRequestAfterMs < 0)
            firstRequestAfterMs = sinceChange.elapsed();
    });

    // Only asks for a run: the state becomes Pending at once, and the first request follows when
    // the delay has passed.
    c.engine->scheduleMutationSync();
    sinceChange.start();
    QCOMPARE(c.engine->state(), SyncEngine::Pending);
    QVERIFY(c.waitForRunEnd(0));
    QCOMPARE(c.completed->size(), 1);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 1);
    // A coarse timer may fire up to 5% early, never earlier.
    QVERIFY2(firstRequestAfterMs >= 1900, qPrintable(QString::number(firstRequestAfterMs)));
}

void SyncEngineTest::mutationSyncCoalescesChanges()
{
    SyncTestClient& c = *m_client;
    // Ten changes, each well within the delay of the one before.
    constexpr int kDelayMs = 300;
    constexpr int kGapMs = kDelayMs / 10;
    // 300 ms instead of the default, with changes 30 ms apart. The tenth change comes about 270 ms
    // after the first, still inside the first one's delay.
    c.engine->setMutationSyncDelay(kDelayMs);
    QElapsedTimer sinceLast;
    qint64 firstRequestAfterMs = -1;
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub, [&] {
        if (firstRequestAfterMs < 0)
            firstRequestAfterMs = sinceLast.elapsed();
    });

    QElapsedTimer gap;
    qint64 longestGapMs = 0;
    // The gap timer is started at the end of each round, so it has no time to give in round 0 and
    // is read from round 1 on.
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            longestGapMs = std::max(longestGapMs, gap.elapsed());
        sinceLast.start();
        c.engine->scheduleMutationSync();
        gap.start();
        QCOMPARE(c.engine->state(), SyncEngine::Pending);
        QTest::qWait(kGapMs);
    }
    // A gap of 225 ms or more comes so close to the delay that the timer may rightly have fired
    // between two changes, which would look like a failure to coalesce.
    if (longestGapMs >= kDelayMs * 3 / 4)
        QSKIP("the machine stalled between two changes for longer than the test can tell apart");
    QVERIFY(c.waitForRunEnd(0));
    // Two further delays, 600 ms, in which a second run would have to appear if a change had left
    // its own timer behind.
    QTest::qWait(2 * kDelayMs);
    QCOMPARE(c.completed->size(), 1);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 1);
    // A timer still counting from the first change would have fired a tenth of the delay
    // after the last one; timers may fire a little early, never much.
    QVERIFY2(firstRequestAfterMs >= kDelayMs * 3 / 4, qPrintable(QString::number(firstRequestAfterMs)));
}

void SyncEngineTest::mutationSyncLeavesErrorAlone()
{
    SyncTestClient& c = *m_client;
    m_server->failNext("GET", "/sync/pull", 500);
    QVERIFY(c.sync());
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    c.engine->setMutationSyncDelay(kShortDelayMs);
    c.engine->scheduleMutationSync();
    // From Idle the call would show Pending. After a failure the error has to stay visible until a
    // run ends well, though the run is still scheduled, as the wait below shows.
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    QVERIFY(c.waitForRunEnd(1));
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

void SyncEngineTest::forceResyncMarksLiveNotesAndDropsCursors()
{
    SyncTestClient& c = *m_client;
    const Note a = c.addNote("A");
    const Note b = c.addNote("B");
    const Note trashed = c.addNote("Trashed");
    QVERIFY(c.notes->softDelete(trashed.id));
    const Notebook notebook = c.addNotebook("Notebook");
    QVERIFY(c.sync());
    QVERIFY(!c.preferences->get("lastSyncTimestampMs", QString()).isEmpty());

    // Starts a run at once, which the next line waits for, and then one every two minutes, too far
    // off to disturb the counts here.
    c.engine->startAutoSync(120000);
    QVERIFY(c.waitForRunEnd(1));
    c.addNote("Already pending");
    m_server->clearRequests();
    const qsizetype ends = c.completed->size() + c.failed->size();
    // The return value counts the notes that were newly marked as pending. Notebooks are marked
    // too but are not in the number, as the PUT counted below shows.
    QCOMPARE(c.engine->forceResync(), 2); // a and b; not the trashed one, not the pending one
    QCOMPARE(c.engine->state(), SyncEngine::Syncing);
    QVERIFY(c.waitForRunEnd(ends));
    const QJsonArray pushed =
        requestJson(m_server->requests("POST", "/sync/push").value(0))["changes"].toArray();
    // The two marked notes and the one that was already pending. The note in the trash was synced
    // before and is not sent again.
    QCOMPARE(pushed.size(), 3);
    QCOMPARE(m_server->count("PUT", "/notebooks/"), 1);
    // Without a cursor the run asks for everything the service has, for notes and attachments
    // alike.
    QVERIFY(!m_server->requests("GET", "/sync/pull").value(0).query.hasQueryItem("since"));
    QVERIFY(!m_server->requests("GET", "/attachments").value(0).query.hasQueryItem("since"));
    QCOMPARE(c.notes->getById(a.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(c.notes->getById(b.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(c.notebooks->getById(notebook.id)->syncStatus, SyncStatus::Synced);
    // The automatic sync was running, so it runs again at the interval it had.
    const QList<QTimer*> timers = c.engine->findChildren<QTimer*>();
    // The engine's timers are its children, and the periodic one is found as the first that is not
    // single-shot. Another repeating timer in the engine could be picked here instead.
    const auto autoSync =
        std::find_if(timers.begin(), timers.end(), [](QTimer* t) { return !t->isSingleShot(); });
    QVERIFY(autoSync != timers.end());
    QVERIFY((*autoSync)->isActive());
    QCOMPARE((*autoSync)->interval(), 120000);
    c.engine->stopAutoSync();
    QVERIFY(!(*autoSync)->isActive());
}

// The states are given as numbers, so the test also fixes the numeric value of each one; values
// outside the range must still give a name.
void SyncEngineTest::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("idle") << 0 << "Synced";
    QTest::newRow("pending") << 1 << "Unsynced changes";
    QTest::newRow("syncing") << 2 << "Syncing...";
    QTest::newRow("error") << 3 << "Sync error";
    QTest::newRow("offline") << 4 << "Offline";
    QTest::newRow("out of range") << 5 << "Unknown";
    QTest::newRow("negative") << -1 << "Unknown";
}

void SyncEngineTest::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(SyncEngine::stateDisplayName(SyncEngine::SyncState(state)), name);
}

// ---------------------------------------------------------------------------
// Nothing lost, nothing unsafe

enum InFlightEdit { ContentEdit, MoveToTrash, MoveToNotebook };

void SyncEngineTest::editDuringPushStaysPending_data()
{
    QTest::addColumn<int>("edit");
    QTest::newRow("content edit") << int(ContentEdit);
    QTest::newRow("moved to the trash") << int(MoveToTrash);
    QTest::newRow("moved to a notebook") << int(MoveToNotebook);
}

// Edits the note after its push has reached the server and before the answer has been handled. The
// answer then speaks of text that is no longer the current one and must not mark the newer edit as
// Synced.
void SyncEngineTest::editDuringPushStaysPending()
{
    QFETCH(int, edit);

    SyncTestClient& c = *m_client;
    const Note note = c.addNote("First words");
    QVERIFY(c.sync());
    // No notebook has this id on either side; the move only needs a value to carry.
    const QString otherNotebook = UuidGenerator::create();
    c.editNote(note.id, "Second words");
    bool edited = false;
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub,
                     [&](const QByteArray& method, const QString& path) {
                         // Acts on the first push only, or the second run would be overtaken as
                         // well and the note would never settle.
                         if (edited || method != "POST" || path != "/sync/push")
                             return;
                         edited = true;
                         if (edit == ContentEdit)
                             c.editNote(note.id, "Third words");
                         else if (edit == MoveToTrash)
                             c.notes->softDelete(note.id);
                         else
                             c.notes->moveToNotebook(note.id, otherNotebook);
                     });

    QVERIFY(c.sync());
    // Without this the test could pass with no edit made during the push at all.
    QVERIFY(edited);
    const Note after = *c.notes->getById(note.id);
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    // The pull of the same run can bring the pushed "Second words" back, and these must not
    // replace the pending edit.
    QCOMPARE(c.text(note.id), edit == ContentEdit ? QString("Third words") : QString("Second words"));
    QCOMPARE(after.isDeleted(), edit == MoveToTrash);
    QCOMPARE(after.notebookId, edit == MoveToNotebook ? otherNotebook : QString());
    QCOMPARE(c.engine->state(), SyncEngine::Pending);

    // The next run sends the edit and the service ends up with it.
    QVERIFY(c.sync());
    QCOMPARE(c.notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    const QJsonObject stored = m_server->note(note.id);
    // textBody() ends the text with a line break, which the client's text() takes off; here the
    // stored body is read directly, so the break is expected.
    QCOMPARE(QJsonDocument::fromJson(stored["body"].toString().toUtf8()).array().at(0)["insert"].toString(),
             edit == ContentEdit ? QString("Third words\n") : QString("Second words\n"));
    QCOMPARE(stored["deleted_at"].isDouble(), edit == MoveToTrash);
    QCOMPARE(stored["notebook_id"].toString(), edit == MoveToNotebook ? otherNotebook : QString());
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
}

// A note's first push was accepted, but an edit overtook it. The note has to stay Pending, and
// still the engine must record that the service holds it, which isKnownToServer() tells.
void SyncEngineTest::firstPushOvertakenByAnEditIsHeldByTheService()
{
    SyncTestClient& c = *m_client;
    const Note note = c.addNote("First words");
    QVERIFY(!c.notes->getById(note.id)->isKnownToServer());
    bool edited = false;
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub,
                     [&](const QByteArray& method, const QString& path) {
                         if (!edited && method == "POST" && path == "/sync/push") {
                             edited = true;
                             c.editNote(note.id, "Second words");
                         }
                     });
    QVERIFY(c.sync());
    QVERIFY(edited);
    // Still to be sent, but the service has the note: it is no longer only here.
    const Note after = *c.notes->getById(note.id);
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    QVERIFY(after.opVersion > 0);
    QVERIFY(after.isKnownToServer());
}

void SyncEngineTest::notebookRenamedDuringPushStaysPending()
{
    SyncTestClient& c = *m_client;
    const Notebook notebook = c.addNotebook("Before");
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub,
                     [&](const QByteArray& method, const QString& path) {
                         // Waits for the POST that creates the notebook after its PUT was answered
                         // 404. The second run sends the rename with PUT, so the lambda does not
                         // act again and needs no flag.
                         if (method != "POST" || path != "/notebooks")
                             return;
                         // Reads the current row and raises its version, as an edit does, so the
                         // engine can tell the notebook has changed since it was sent.
                         Notebook renamed = *c.notebooks->getById(notebook.id);
                         renamed.name = "After";
                         renamed.version += 1;
                         renamed.syncStatus = SyncStatus::Pending;
                         c.notebooks->update(renamed);
                     });

    QVERIFY(c.sync());
    QCOMPARE(c.notebooks->getById(notebook.id)->name, QString("After"));
    QCOMPARE(c.notebooks->getById(notebook.id)->syncStatus, SyncStatus::Pending);
    // The service has the name that was sent. The notebook list of the same run carries it too,
    // and it must not undo the rename here.
    QCOMPARE(m_server->notebook(notebook.id)["name"].toString(), QString("Before"));

    QVERIFY(c.sync());
    QCOMPARE(c.notebooks->getById(notebook.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_server->notebook(notebook.id)["name"].toString(), QString("After"));
}

void SyncEngineTest::conflictingNoteKeepsLocalTextAsSnapshot()
{
    SyncTestClient& c = *m_client;
    const Note note = c.addNote("Shared start");
    QVERIFY(c.sync());
    // Another device saved version 2 first; this one saved its own version 2, which
    // the service answers as a conflict.
    m_server->putNote(serverNote(note.id, "Their words", 2));
    // Raises the local version from 1 to 2, equal to the service's, so the push is a conflict and
    // the pull of the same run, where equal versions replace, puts their text in place.
    c.editNote(note.id, "My words");

    QVERIFY(c.sync());
    QCOMPARE(c.text(note.id), QString("Their words"));
    QCOMPARE(c.notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    const QList<NoteSnapshot> kept = c.snapshots->getByNoteId(note.id);
    // The unsent words are not lost: the engine keeps them as a snapshot, with their own version
    // 2, before it writes the service's text.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).body, textBody("My words"));
    QCOMPARE(kept.at(0).version, 2);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    // The user is told, by the note's name.
    QCOMPARE(c.engine->replacedNotes().size(), 1);
    QCOMPARE(c.engine->replacedNotes().at(0).noteId, note.id);
    // The title comes from the text the note has now, since that is the name the user will find it
    // under.
    QCOMPARE(c.engine->replacedNotes().at(0).title, QString("Their words"));

    // A local version ahead of the pulled one is left alone, and nothing is kept.
    const Note ahead = c.addNote("Ahead v1");
    QVERIFY(c.sync());
    c.editNote(ahead.id, "Ahead v2");
    SyncTestServer::Fault conflict;
    // A conflict is told for each note inside a normal 200 answer, not by the HTTP status, so the
    // run goes on to the pull.
    conflict.status = 200;
    conflict.body =
        QStringLiteral(R"({"results":[{"entity_id":"%1","status":"conflict"}]})").arg(ahead.id).toUtf8();
    conflict.times = 1;
    m_server->setFault("POST", "/sync/push", conflict);
    m_server->putNote(serverNote(ahead.id, "Ahead v1", 1));
    QVERIFY(c.sync());
    // Local version 2 is above the pulled version 1, so the pull changes nothing and the edit
    // waits for a later run.
    QCOMPARE(c.text(ahead.id), QString("Ahead v2"));
    QCOMPARE(c.notes->getById(ahead.id)->syncStatus, SyncStatus::Pending);
    QVERIFY(c.snapshots->getByNoteId(ahead.id).isEmpty());
}

void SyncEngineTest::failedDownloadIsRetriedOnLaterRun_data()
{
    QTest::addColumn<bool>("emptyAnswer");
    QTest::newRow("answered 502") << false;
    QTest::newRow("answered with no bytes") << true;
}

void SyncEngineTest::failedDownloadIsRetriedOnLaterRun()
{
    QFETCH(bool, emptyAnswer);

    SyncTestClient& c = *m_client;
    const Note note = c.addNote("Holder");
    QVERIFY(c.sync());
    const QString id = UuidGenerator::create();
    m_server->putAttachment({{"id", id},
                             {"note_id", note.id},
                             {"filename", "f.bin"},
                             {"mime_type", "application/octet-stream"},
                             {"size_bytes", 3},
                             {"created_at", 5}},
                            "abc");
    // Read after the first run, so it is the value the cursor must still have once the download
    // has failed.
    const QString cursorBefore = c.preferences->get("lastAttachmentSyncMs", QString());
    if (emptyAnswer) {
        // Shared between the lambda and this block, because the server keeps the lambda after the
        // block has ended. The first call counts to 1 and gets no bytes; later ones get "abc".
        auto answered = std::make_shared<int>(0);
        m_server->addRoute("GET", "/attachments/" + id, [answered](const SyncTestServer::Request&) {
            return SyncTestServer::Reply{200, ++*answered == 1 ? QByteArray() : QByteArray("abc"),
                                         "application/octet-stream"};
        });
    } else {
        m_server->failNext("GET", "/attachments/" + id, 502);
    }
    QSignalSpy filesChanged(c.engine, &SyncEngine::attachmentsChanged);

    QVERIFY(c.sync());
    // One file that cannot be fetched does not fail the run; both runs so far ended normally.
    QCOMPARE(c.completed->size(), 2);
    QCOMPARE(m_server->count("GET", "/attachments/"), 1);
    // Neither the file nor its record may be left behind; a record alone would show an attachment
    // that cannot be opened.
    QVERIFY(!QFile::exists(c.attachments->filePath(id)));
    QVERIFY(!c.attachments->getById(id));
    QCOMPARE(filesChanged.size(), 0);
    // The cursor waits for the failed file. Moved forward, it would make the next list leave the
    // file out, and it would never be asked for again.
    QCOMPARE(c.preferences->get("lastAttachmentSyncMs", QString()), cursorBefore);

    QVERIFY(c.sync());
    QCOMPARE(c.attachments->loadFile(id), QByteArray("abc"));
    QVERIFY(c.attachments->getById(id));
    QCOMPARE(c.preferences->get("lastAttachmentSyncMs", QString()), QString::number(m_server->serverTime()));
}

void SyncEngineTest::malformedServerIdsAreSkipped()
{
    SyncTestClient& c = *m_client;
    const Note holder = c.addNote("Holder");
    QVERIFY(c.sync());
    // The ids hold path steps, separators of both kinds, nothing at all, blanks, or 65 characters.
    // An attachment's id becomes a file name, so these must be turned down before they reach a
    // path; notes and notebooks follow the same rule.
    const QStringList badIds{"../../escape", "a/b", "", "..", "x\\y", "id with spaces", QString(65, 'a')};
    for (const QString& bad : badIds) {
        m_server->putNote(serverNote(bad, "bad", 1));
        m_server->putNotebook(serverNotebook(bad, "bad", 1));
        m_server->putAttachment({{"id", bad},
                                 {"note_id", holder.id},
                                 {"filename", "x"},
                                 {"mime_type", "text/plain"},
                                 {"size_bytes", 3},
                                 {"created_at", 1}},
                                "bad");
    }
    // A proper id among the bad ones: a bad record is skipped by itself and does not stop the rest
    // of the batch.
    const QString good = UuidGenerator::create();
    m_server->putNote(serverNote(good, "good", 1));
    m_server->clearRequests();

    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 2);
    QCOMPARE(c.text(good), QString("good"));
    for (const QString& bad : badIds) {
        QVERIFY(!c.notes->getById(bad));
        QVERIFY(!c.notebooks->getById(bad));
        QVERIFY(!c.attachments->getById(bad));
    }
    // The bad attachments are dropped while the list is read, so not even a download is asked for.
    QCOMPARE(m_server->count("GET", "/attachments/"), 0);
    QVERIFY(!QFileInfo::exists(c.dir.path() + "/../escape"));
    // filePath() serves only to find the attachments folder; the id belongs to a note and has no
    // file there.
    QVERIFY(QDir(QFileInfo(c.attachments->filePath(good)).path()).entryList(QDir::Files).isEmpty());
}

void SyncEngineTest::idsArePercentEncodedInPaths()
{
    SyncTestClient& c = *m_client;
    // Local ids are not checked like the service's, but never change the path either.
    Notebook odd;
    // The slashes, the question mark, the blank and the hash sign would each change the URL's
    // path, query or fragment if sent as they are.
    odd.id = "nb/../x?y #1";
    odd.name = "Odd";
    odd.createdAt = odd.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(c.notebooks->insert(odd));
    QVERIFY(c.sync());
    const auto puts = m_server->requests("PUT", "/notebooks/");
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts.at(0).path, QString("/notebooks/nb%2F..%2Fx%3Fy%20%231"));
    // Decoded, the path has two segments and the second one is the whole id, so the slashes inside
    // it did not split it.
    QCOMPARE(puts.at(0).segments, (QStringList{"notebooks", odd.id}));
    QVERIFY(puts.at(0).query.isEmpty());

    // Only the path builders are used here and nothing is sent. The two kinds have different
    // layouts: notes are shared below /shares/notes, notebooks below their own path.
    NoteSharingService notes(c.api, NoteSharingService::Note);
    NoteSharingService notebooks(c.api, NoteSharingService::Notebook);
    QCOMPARE(notes.listPath("a/b"), QString("/shares/notes/a%2Fb"));
    QCOMPARE(notes.removePath("a", "s/1"), QString("/shares/notes/a/s%2F1"));
    QCOMPARE(notebooks.listPath("a b"), QString("/notebooks/a%20b/shares"));
    QCOMPARE(notebooks.createPath("a?"), QString("/notebooks/a%3F/share"));
    QCOMPARE(notebooks.removePath("a", "../s"), QString("/notebooks/a/shares/..%2Fs"));
}

void SyncEngineTest::forceResyncDuringRunMakesNextRunFull()
{
    SyncTestClient& c = *m_client;
    c.addNote("Something");
    QVERIFY(c.sync());
    // Gives the delayed pull something to store and a reason to move the cursor, which is the very
    // write that must not happen after forceResync().
    m_server->putNote(serverNote(UuidGenerator::create(), "New on the service", 1));
    SyncTestServer::Fault slow;
    slow.delayMs = 300;
    slow.times = 1;
    m_server->setFault("GET", "/sync/pull", slow);
    m_server->clearRequests();
    bool forced = false;
    QObject::connect(m_server.get(), &SyncTestServer::requestReceived, &c.hub,
                     [&](const QByteArray& method, const QString& path) {
                         // forceResync() is called while the pull waits for its delayed answer. It
                         // returns 1 for the one synced note and leaves the run under way to
                         // finish.
                         if (!forced && method == "GET" && path == "/sync/pull") {
                             forced = true;
                             QCOMPARE(c.engine->forceResync(), 1);
                         }
                     });

    // Read when the run under way ends, before the run it asks for can write anything.
    QStringList cursorsAtEnd;
    QObject::connect(c.engine, &SyncEngine::syncCompleted, &c.hub, [&] {
        // Records the first end only. This is connected after the first run, so that end is the
        // one of the run that was interrupted.
        if (cursorsAtEnd.isEmpty())
            cursorsAtEnd << c.preferences->get("lastSyncTimestampMs", QString())
                         << c.preferences->get("lastAttachmentSyncMs", QString());
    });

    c.engine->syncNow();
    QVERIFY(c.waitForRunEnd(1));
    QVERIFY(forced);
    // The run that was under way did not put its cursors back ...
    QCOMPARE(cursorsAtEnd, (QStringList{QString(), QString()}));
    // ... so the run that follows it is a full one.
    QVERIFY(c.waitForRunEnd(2));
    const auto pulls = m_server->requests("GET", "/sync/pull");
    QCOMPARE(pulls.size(), 2);
    // The first pull had left before the cursors were dropped, so it still carries one; the second
    // is the full one.
    QVERIFY(pulls.at(0).query.hasQueryItem("since"));
    QVERIFY(!pulls.at(1).query.hasQueryItem("since"));
    QVERIFY(!m_server->requests("GET", "/attachments").last().query.hasQueryItem("since"));
    QVERIFY(!c.preferences->get("lastSyncTimestampMs", QString()).isEmpty());
}

void SyncEngineTest::answersOfEndedRunAreIgnored()
{
    SyncTestClient& c = *m_client;
    const QString remote = UuidGenerator::create();
    m_server->putNote(serverNote(remote, "Late answer", 1));
    SyncTestServer::Fault slow;
    slow.delayMs = 400;
    slow.times = 1;
    m_server->setFault("GET", "/sync/pull", slow);
    // A sharing request answered 401 ends the run while its pull is still out.
    m_server->failNext("GET", "/shares/*", 401);
    NoteSharingService sharing(c.api, NoteSharingService::Note);
    QObject::connect(
        m_server.get(), &SyncTestServer::requestReceived, &c.hub,
        [&](const QByteArray& method, const QString& path) {
            // Sends the sharing request only at the first pull, so the normal run at the end of
            // the test is not disturbed.
            if (method == "GET" && path == "/sync/pull" && m_server->count("GET", "/sync/pull") == 1)
                sharing.listMembers(UuidGenerator::create(), [](QList<OmbrAccount::ShareMember>) {});
        });

    c.engine->syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(c.failed->size(), 1, 15000);
    QCOMPARE(c.lastFailure(), QString("Authentication required"));
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    // The pull is answered after 400 ms, so 700 ms is enough for it to have come in after the run
    // had ended.
    QTest::qWait(700); // the slow answer has arrived by now
    // The late answer must do nothing at all: store no note, end the run a second time, start the
    // next phase or write a cursor. A cursor alone would make the next run miss this note.
    QVERIFY(!c.notes->getById(remote));
    QCOMPARE(c.completed->size(), 0);
    QCOMPARE(c.failed->size(), 1);
    QCOMPARE(m_server->count("GET", "/notebooks"), 0);
    QVERIFY(c.preferences->get("lastSyncTimestampMs", QString()).isEmpty());

    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 1);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    QVERIFY(c.notes->getById(remote));
}

// One answer never ends in useful time and one is too big. Both are cut off by the client itself,
// without a usable status, so the message gives HTTP 0.
void SyncEngineTest::unboundedAnswersEndTheRun_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<int>("padBytes");
    QTest::addColumn<QString>("failure");

    // A byte every 200 ms keeps the line alive; only the deadline ends it.
    QTest::newRow("pull dripping slowly") << "/sync/pull" << 200 << 0 << "Pull failed (HTTP 0)";
    QTest::newRow("notebook list past the size limit")
        << "/notebooks" << 0 << 200000 << "Notebook list failed (HTTP 0)";
}

void SyncEngineTest::unboundedAnswersEndTheRun()
{
    QFETCH(QString, path);
    QFETCH(int, dripMs);
    QFETCH(int, padBytes);
    QFETCH(QString, failure);

    SyncTestClient& c = *m_client;
    // A limit on the whole request, unlike the transfer time-out, which each arriving byte starts
    // anew; with a byte every 200 ms that one would not fire.
    c.api->setRequestDeadline(400);
    c.api->setMaxReplyBytes(64 * 1024);
    SyncTestServer::Fault fault;
    fault.dripMs = dripMs;
    // The body is valid JSON with a proper list and 200000 bytes of padding against a limit of
    // 65536, so only its size can be the reason for the failure.
    if (padBytes > 0)
        fault.body = QJsonDocument(QJsonObject{{"notebooks", QJsonArray()},
                                               {"pad", QString(padBytes, QLatin1Char('x'))}})
                         .toJson(QJsonDocument::Compact);
    m_server->setFault("GET", path, fault);

    QVERIFY(c.sync(10000));
    QCOMPARE(c.lastFailure(), failure);
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    QCOMPARE(c.completed->size(), 0);

    // The next run, answered normally, goes through.
    m_server->clearFaults();
    // The two limits are still set, so this also shows that normal answers fit within them.
    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 1);
}

void SyncEngineTest::downloadLargerThanListedIsNotStored()
{
    SyncTestClient& c = *m_client;
    const Note note = c.addNote("Files");
    QVERIFY(c.sync());
    // Listed as ten bytes, sent as 300 kB: what is stored is bounded by what was listed.
    const QString padded = UuidGenerator::create();
    m_server->putAttachment({{"id", padded},
                             {"note_id", note.id},
                             {"filename", "small.txt"},
                             {"mime_type", "text/plain"},
                             {"size_bytes", 10},
                             {"created_at", 1}},
                            QByteArray(300 * 1024, 'x'));
    const QString honest = UuidGenerator::create();
    // 122880 bytes, listed with exactly that size: the bound follows each file's listed size and
    // is no fixed small number.
    const QByteArray honestBytes(120 * 1024, 'y');
    m_server->putAttachment({{"id", honest},
                             {"note_id", note.id},
                             {"filename", "big.bin"},
                             {"mime_type", "application/octet-stream"},
                             {"size_bytes", honestBytes.size()},
                             {"created_at", 2}},
                            honestBytes);
    const QString folder = QFileInfo(c.attachments->filePath(honest)).absolutePath();
    // Hidden files are included so that a temporary file left beside the others would be noticed.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    // Besides keeping the log quiet, ignoreMessage() makes the test fail when the message does not
    // come, so both warnings are required.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ApiClient: request went over its size limit"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^attachment download failed"));
    QVERIFY(c.sync());
    QCOMPARE(c.completed->size(), 2);
    QVERIFY(!QFile::exists(c.attachments->filePath(padded)));
    QVERIFY(!c.attachments->getById(padded));
    // The refused download does not keep the next one from being made.
    QCOMPARE(c.attachments->loadFile(honest), honestBytes);
    // Nothing half-written is left beside the files.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList(before) << honest);
}

void SyncEngineTest::endSessionStopsEveryTrigger()
{
    SyncTestClient& c = *m_client;
    constexpr int kIntervalMs = 300;
    c.engine->setMutationSyncDelay(kIntervalMs);
    c.engine->startAutoSync(kIntervalMs);
    // startAutoSync() makes a first run at once; waiting for it leaves only the timers as sources
    // of further runs.
    QVERIFY(c.waitForRunEnd(0));
    c.addNote("Typed just before signing out");
    c.engine->scheduleMutationSync();
    QCOMPARE(c.engine->state(), SyncEngine::Pending);

    c.engine->endSession();
    m_server->clearRequests();
    QTest::qWait(4 * kIntervalMs); // past the mutation delay and several automatic intervals
    QCOMPARE(m_server->requests().size(), 0);
    // The note is still unsent, so the state goes on saying so, and since no run was under way
    // there is none to report as failed.
    QCOMPARE(c.engine->state(), SyncEngine::Pending);
    QCOMPARE(c.failed->size(), 0);
}

void SyncEngineTest::endSessionEndsTheRunInProgress()
{
    SyncTestClient& c = *m_client;
    const QString remote = UuidGenerator::create();
    m_server->putNote(serverNote(remote, "Answered after the sign-out", 1));
    SyncTestServer::Fault slow;
    slow.delayMs = 400;
    m_server->setFault("GET", "/sync/pull", slow);

    c.engine->syncNow();
    // Makes sure the pull has reached the server, so the session ends while an answer is really
    // outstanding.
    QTRY_COMPARE(m_server->count("GET", "/sync/pull"), 1);
    c.engine->syncNow(); // a further run asked for is dropped with the session
    c.engine->endSession();
    // Checked without running the event loop: endSession() ends the run and gives syncFailed
    // before it returns.
    QCOMPARE(c.failed->size(), 1);
    QCOMPARE(c.lastFailure(), QString("Signed out"));
    QCOMPARE(c.engine->state(), SyncEngine::Error);

    QTest::qWait(700); // the pull's answer has arrived by now
    QVERIFY(!c.notes->getById(remote));
    QCOMPARE(m_server->count("GET", "/notebooks"), 0);
    // Still one pull: the run asked for by the second syncNow() was dropped and did not start
    // after the failure.
    QCOMPARE(m_server->count("GET", "/sync/pull"), 1);
    QCOMPARE(c.completed->size(), 0);
    QCOMPARE(c.failed->size(), 1);
}

void SyncEngineTest::syncNowSignedOutSendsNothing()
{
    SyncTestClient& c = *m_client;
    c.addNote("Waiting for a sign-in");
    // An empty token stands for being signed out.
    c.api->setAccessToken(QString());
    c.engine->syncNow();
    // Whoever waits for the run hears that there was none; the state is not an error.
    QTRY_COMPARE(c.failed->size(), 1);
    QCOMPARE(c.lastFailure(), QString("Not signed in"));
    // No run took place, so the state is not Error, although syncFailed was given and a note is
    // waiting.
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(c.completed->size(), 0);
}

void SyncEngineTest::failedRunIsRetriedWhileChangesWait()
{
    SyncTestClient& c = *m_client;
    c.engine->setRetryDelays({50, 100});
    const Note note = c.addNote("Written during an outage");
    // Fails two pushes in a row, one for each delay in the list.
    m_server->failNext("POST", "/sync/push", 503, 2);
    // The periodic run is far off: only the retries can bring the note across.
    c.engine->startAutoSync(600000);
    QTRY_COMPARE_WITH_TIMEOUT(c.completed->size(), 1, 5000);
    // The run made by startAutoSync() fails, the retry after 50 ms fails, and the one after 100 ms
    // goes through: two failures and three pushes.
    QCOMPARE(c.failed->size(), 2);
    QCOMPARE(m_server->count("POST", "/sync/push"), 3);
    QCOMPARE(c.notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(c.engine->state(), SyncEngine::Idle);
    QVERIFY(!c.engine->isRetryScheduled());

    // With nothing waiting, a failed pull leaves the next run to the periodic timer.
    m_server->failNext("GET", "/sync/pull", 503);
    // sync() returns true here because the run ended, though by failing; the state is checked
    // next.
    QVERIFY(c.sync());
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    QVERIFY(!c.engine->isRetryScheduled());

    // Syncing by hand only (no periodic runs): no retry either.
    c.engine->stopAutoSync();
    // Now a change is waiting, as in the first part, so only the stopped automatic sync can be why
    // no retry is set.
    c.addNote("Also waiting");
    m_server->failNext("POST", "/sync/push", 503);
    QVERIFY(c.sync());
    QCOMPARE(c.engine->state(), SyncEngine::Error);
    QVERIFY(!c.engine->isRetryScheduled());
}

void SyncEngineTest::repeatingPullSettlesAfterOneRun()
{
    SyncTestClient& c = *m_client;
    constexpr int kDelayMs = 50;
    c.engine->setMutationSyncDelay(kDelayMs);
    const QString id = UuidGenerator::create();
    SyncTestServer::Fault repeat;
    // The service hands out the same note at the same version in every pull, whatever the cursor
    // says, so each pull writes it again because equal versions replace.
    repeat.body = QJsonDocument(QJsonObject{{"changes", QJsonArray{serverNote(id, "Again and again", 1)}},
                                            {"timestamp", 1}})
                      .toJson(QJsonDocument::Compact);
    m_server->setFault("GET", "/sync/pull", repeat);
    const Note pending = c.addNote("Stuck in conflict");
    SyncTestServer::Fault conflict;
    conflict.status = 200;
    conflict.body =
        QStringLiteral(R"({"results":[{"entity_id":"%1","status":"conflict"}]})").arg(pending.id).toUtf8();
    // Stays set for all pushes, so this note remains pending and the engine has something unsent
    // after each run.
    m_server->setFault("POST", "/sync/push", conflict);
    // Wired as the application wires it: every change of the notes asks for a run.
    QObject::connect(c.notes, &NoteRepository::notesChanged, c.engine, &SyncEngine::scheduleMutationSync);

    QVERIFY(c.sync());
    QCOMPARE(c.text(id), QString("Again and again"));
    // 500 ms, ten times the delay. The engine's own writes also give notesChanged; if these asked
    // for a run, each run would bring the next and the two would never stop.
    QTest::qWait(10 * kDelayMs);
    QCOMPARE(m_server->count("GET", "/sync/pull"), 1);
    QCOMPARE(c.completed->size(), 1);

    // A change the user makes still brings a run.
    c.editNote(id, "Edited here");
    // The edit goes through the same signal as the engine's writes, so the engine has to tell its
    // own changes from the user's and not just ignore the signal.
    QVERIFY(c.waitForRunEnd(1));
    QCOMPARE(m_server->count("GET", "/sync/pull"), 2);
    QTest::qWait(10 * kDelayMs);
    // The run brought by the edit writes pulled data as well, and it too must not bring another.
    QCOMPARE(m_server->count("GET", "/sync/pull"), 2);
}

// Makes a main() with a QCoreApplication and no GUI: the event loop is there for timers and the
// network, and no display is needed.
QTEST_GUILESS_MAIN(SyncEngineTest)
#include "tst_syncengine.moc"
