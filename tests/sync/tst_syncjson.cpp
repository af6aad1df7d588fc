/*
 * Checks how SyncJson turns service JSON into notes, notebooks, attachments, push results and
 * share members, and how it builds the JSON sent back. Reading tests parse a row's JSON text with
 * object(), hand it to SyncJson and compare the resulting fields with the row's columns; sending
 * tests compare whole JSON objects. Times pass through ms(), so a missing time is an ordinary
 * number in the tables. No state is shared between tests, so they can run in any order or singly.
 */
#include "sync/SyncJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Text that does not parse gives an empty object, not a failure, so a typo in a row's JSON behaves
// as if its keys were absent.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// A time as the tables write it: milliseconds since the epoch, -1 for no time.
qint64 ms(const QDateTime& time)
{
    // The validity test comes first so that "no time" stays distinct from the epoch, which is 0.
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

// Typed qint64 because QTest checks a row's values against the column types at run time; a plain
// int streamed into a qint64 column stops the test. The rows wrap their literals in qint64() for
// the same reason.
constexpr qint64 kNoTime = -1;
// 2024-03-05T06:07:08.009Z
constexpr qint64 kMarch5 = 1709618828009;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data first fills the table for its
// namesake, which then runs once per row; notebookBodies and pushResults have no table and run
// once.
class SyncJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void readTime_data();
    void readTime();
    void noteFromJson_data();
    void noteFromJson();
    void notebookFromJson_data();
    void notebookFromJson();
    void attachmentFromJson_data();
    void attachmentFromJson();
    void noteChange_data();
    void noteChange();
    void notebookBodies();
    void pushResults();
    void shareMemberFromJson_data();
    void shareMemberFromJson();
    void shareRequest_data();
    void shareRequest();
};

void SyncJsonTest::readTime_data()
{
    QTest::addColumn<QByteArray>("json"); // {"t": ...}
    QTest::addColumn<qint64>("expected");

    QTest::newRow("milliseconds") << QByteArray(R"({"t":1709618828009})") << kMarch5;
    // A number 0 is a real moment here, unlike in shareMemberFromJson, where created_at 0 means no
    // time.
    QTest::newRow("zero is the epoch") << QByteArray(R"({"t":0})") << qint64(0);
    QTest::newRow("iso with milliseconds") << QByteArray(R"({"t":"2024-03-05T06:07:08.009Z"})") << kMarch5;
    // 08:07:08.009 at two hours ahead of UTC is 06:07:08.009Z, so the offset has to be applied,
    // not dropped.
    QTest::newRow("iso with an offset") << QByteArray(R"({"t":"2024-03-05T08:07:08.009+02:00"})") << kMarch5;
    QTest::newRow("empty text") << QByteArray(R"({"t":""})") << kNoTime;
    QTest::newRow("not a time") << QByteArray(R"({"t":"soon"})") << kNoTime;
    // value("t") yields an undefined value for this row and a null one for the next: two different
    // JSON types that must both read as no time.
    QTest::newRow("absent") << QByteArray(R"({})") << kNoTime;
    QTest::newRow("null") << QByteArray(R"({"t":null})") << kNoTime;
}

void SyncJsonTest::readTime()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    const QDateTime time = SyncJson::readTime(object(json).value("t"));
    QCOMPARE(ms(time), expected);
    // Milliseconds since the epoch are the same in every zone, so the comparison above cannot tell
    // UTC from local time or an offset. An invalid time has no zone worth checking.
    if (time.isValid())
        QCOMPARE(time.timeSpec(), Qt::UTC);
}

// Values are streamed in the order of the columns, and noteFromJson() fetches them by these names,
// so a new column needs a value in every row.
void SyncJsonTest::noteFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("notebookId");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("createdAt");
    QTest::addColumn<qint64>("updatedAt");
    QTest::addColumn<qint64>("modifiedAt");
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<qint64>("deletedAt");
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<bool>("isShared");
    QTest::addColumn<QString>("permission");

    // The body is a JSON string that itself holds JSON. Decoding the outer layer turns \" into a
    // quote and \\n into a backslash and an n, which the raw string below spells as \n; the inner
    // text must stay unparsed.
    QTest::newRow("every key, times as numbers")
        << QByteArray(R"({"id":"a1","notebook_id":"b2","body":"[{\"insert\":\"Hi\\n\"}]","version":7,
                          "created_at":1000,"updated_at":2000,"modified_at":3000,"deleted_at":null,
                          "owner_id":"u9","is_shared":true,"permission":"edit"})")
        << "a1"
        << "b2"
        << R"([{"insert":"Hi\n"}])" << 7 << qint64(1000) << qint64(2000) << qint64(3000) << false << kNoTime
        << "u9" << true << "edit";
    QTest::newRow("times as iso text, in the trash")
        << QByteArray(R"({"id":"a1","version":2,"created_at":"2024-03-05T06:07:08.009Z",
                          "updated_at":"","modified_at":"2024-03-05T06:07:08.009Z",
                          "deleted_at":"2024-03-05T06:07:08.009Z"})")
        << "a1"
        << ""
        << "" << 2 << kMarch5 << kNoTime << kMarch5 << true << kMarch5 << "" << false << "";
    // Even 5 ms after the epoch puts the note in the trash: what counts is that deleted_at holds a
    // time, not how large it is.
    QTest::newRow("deleted as a number")
        << QByteArray(R"({"id":"a1","deleted_at":5})") << "a1"
        << ""
        << "" << 0 << kNoTime << kNoTime << kNoTime << true << qint64(5) << "" << false << "";
    QTest::newRow("nothing but an id")
        << QByteArray(R"({"id":"a1"})") << "a1"
        << ""
        << "" << 0 << kNoTime << kNoTime << kNoTime << false << kNoTime << "" << false << "";
    // Values of the wrong type are not converted: the text "3" gives version 0, "yes" gives false
    // and the number 5 gives an empty id.
    QTest::newRow("keys of the wrong type")
        << QByteArray(R"({"id":5,"notebook_id":true,"body":{},"version":"3","owner_id":1,
                          "is_shared":"yes","permission":2})")
        << ""
        << ""
        << "" << 0 << kNoTime << kNoTime << kNoTime << false << kNoTime << "" << false << "";
}

void SyncJsonTest::noteFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, notebookId);
    QFETCH(QString, body);
    QFETCH(int, version);
    QFETCH(qint64, createdAt);
    QFETCH(qint64, updatedAt);
    QFETCH(qint64, modifiedAt);
    QFETCH(bool, inTrash);
    QFETCH(qint64, deletedAt);
    QFETCH(QString, ownerId);
    QFETCH(bool, isShared);
    QFETCH(QString, permission);

    const Note note = SyncJson::noteFromJson(object(json));
    QCOMPARE(note.id, id);
    QCOMPARE(note.notebookId, notebookId);
    QCOMPARE(note.body, body);
    QCOMPARE(note.version, version);
    QCOMPARE(ms(note.createdAt), createdAt);
    QCOMPARE(ms(note.updatedAt), updatedAt);
    QCOMPARE(ms(note.modifiedAt), modifiedAt);
    QCOMPARE(note.isDeleted(), inTrash);
    // A failed QCOMPARE returns from the test, so deletedAt is dereferenced only after isDeleted()
    // has agreed with the row.
    if (inTrash)
        QCOMPARE(ms(*note.deletedAt), deletedAt);
    QCOMPARE(note.ownerId, ownerId);
    QCOMPARE(note.isShared, isShared);
    QCOMPARE(note.permission, permission);
    // These three hold for every row, since no row's JSON carries a matching key: a note read from
    // the service starts with nothing left to push.
    QCOMPARE(note.syncStatus, SyncStatus::Synced);
    QCOMPARE(note.opVersion, 0);
    QVERIFY(!note.isSample);
}

void SyncJsonTest::notebookFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("isShared");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("createdAt");
    QTest::addColumn<qint64>("updatedAt");

    // owner_id and deleted_at are present on purpose, so that the closing checks of
    // notebookFromJson() prove they are ignored.
    QTest::newRow("every key")
        << QByteArray(R"({"id":"b2","name":"Work","is_default":true,"is_shared":true,"version":4,
                          "created_at":1000,"updated_at":2000,"owner_id":"u9","deleted_at":3000})")
        << "b2"
        << "Work" << true << true << 4 << qint64(1000) << qint64(2000);
    // Unlike a note, whose absent times stay invalid (-1 in the tables), a notebook gets a valid
    // time of 0.
    QTest::newRow("absent keys: version 0, times at the epoch")
        << QByteArray(R"({"id":"b2"})") << "b2"
        << "" << false << false << 0 << qint64(0) << qint64(0);
}

void SyncJsonTest::notebookFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(bool, isDefault);
    QFETCH(bool, isShared);
    QFETCH(int, version);
    QFETCH(qint64, createdAt);
    QFETCH(qint64, updatedAt);

    const Notebook notebook = SyncJson::notebookFromJson(object(json));
    QCOMPARE(notebook.id, id);
    QCOMPARE(notebook.name, name);
    QCOMPARE(notebook.isDefault, isDefault);
    QCOMPARE(notebook.isShared, isShared);
    QCOMPARE(notebook.version, version);
    QCOMPARE(ms(notebook.createdAt), createdAt);
    QCOMPARE(ms(notebook.updatedAt), updatedAt);
    QCOMPARE(notebook.syncStatus, SyncStatus::Synced);
    // Owner and deletion are not read from the list.
    QCOMPARE(notebook.ownerId, QString());
    QVERIFY(!notebook.isDeleted());
}

void SyncJsonTest::attachmentFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("noteId");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<qint64>("sizeBytes");
    QTest::addColumn<qint64>("createdAt");

    // 5000000000 exceeds 4294967295, the largest unsigned 32-bit value, so a size read through an
    // int would not match.
    QTest::newRow("every key, a size past 32 bits")
        << QByteArray(R"({"id":"c3","note_id":"a1","filename":"scan.pdf","mime_type":"application/pdf",
                          "size_bytes":5000000000,"created_at":"2024-03-05T06:07:08.009Z"})")
        << "a1"
        << "scan.pdf"
        << "application/pdf" << qint64(5000000000) << kMarch5;
    QTest::newRow("absent keys") << QByteArray(R"({"id":"c3"})") << ""
                                 << ""
                                 << "" << qint64(0) << kNoTime;
}

void SyncJsonTest::attachmentFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, noteId);
    QFETCH(QString, filename);
    QFETCH(QString, mimeType);
    QFETCH(qint64, sizeBytes);
    QFETCH(qint64, createdAt);

    const Attachment attachment = SyncJson::attachmentFromJson(object(json));
    // The id is no column because both rows use the same one.
    QCOMPARE(attachment.id, QString("c3"));
    QCOMPARE(attachment.noteId, noteId);
    QCOMPARE(attachment.filename, filename);
    QCOMPARE(attachment.mimeType, mimeType);
    QCOMPARE(attachment.sizeBytes, sizeBytes);
    QCOMPARE(ms(attachment.createdAt), createdAt);
    QCOMPARE(attachment.syncStatus, SyncStatus::Synced);
}

void SyncJsonTest::noteChange_data()
{
    QTest::addColumn<QString>("notebookId");
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<int>("opVersion");
    QTest::addColumn<QByteArray>("expected");

    // With opVersion 0 the op_version key is left out, not sent as 0.
    QTest::newRow("live, in a notebook")
        << "b2" << false << 0
        << QByteArray(R"({"action":"update","entity_id":"a1","entity_type":"note","version":3,
                          "data":{"body":"[]","notebook_id":"b2","created_at":1000,"updated_at":2000,
                                  "modified_at":3000}})");
    // An empty notebookId drops the notebook_id key instead of sending an empty text.
    QTest::newRow("in no notebook")
        << "" << false << 0
        << QByteArray(R"({"action":"update","entity_id":"a1","entity_type":"note","version":3,
                          "data":{"body":"[]","created_at":1000,"updated_at":2000,"modified_at":3000}})");
    // A deletion time switches the action to "delete" and adds deleted_at, while the body and the
    // other times still go along.
    QTest::newRow("in the trash")
        << "b2" << true << 0
        << QByteArray(R"({"action":"delete","entity_id":"a1","entity_type":"note","version":3,
                          "data":{"body":"[]","notebook_id":"b2","created_at":1000,"updated_at":2000,
                                  "modified_at":3000,"deleted_at":4000}})");
    // op_version sits beside version at the top level, not inside data: version 3 is the note's
    // own, 2 the one it builds on.
    QTest::newRow("based on a confirmed version")
        << "" << false << 2
        << QByteArray(R"({"action":"update","entity_id":"a1","entity_type":"note","version":3,"op_version":2,
                          "data":{"body":"[]","created_at":1000,"updated_at":2000,"modified_at":3000}})");
}

void SyncJsonTest::noteChange()
{
    QFETCH(QString, notebookId);
    QFETCH(bool, inTrash);
    QFETCH(int, opVersion);
    QFETCH(QByteArray, expected);

    Note note;
    note.id = "a1";
    note.opVersion = opVersion;
    note.notebookId = notebookId;
    note.body = "[]";
    note.version = 3;
    note.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    note.updatedAt = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);
    note.modifiedAt = QDateTime::fromMSecsSinceEpoch(3000, Qt::UTC);
    if (inTrash)
        note.deletedAt = QDateTime::fromMSecsSinceEpoch(4000, Qt::UTC);
    // Sharing fields never travel with a push.
    note.ownerId = "u9";
    note.isShared = true;
    note.permission = "edit";
    // Comparing whole objects makes a surplus key fail as surely as a missing one; key order does
    // not matter.
    QCOMPARE(SyncJson::noteChange(note), object(expected));
}

void SyncJsonTest::notebookBodies()
{
    Notebook notebook;
    notebook.id = "b2";
    notebook.name = "Work";
    notebook.version = 4;
    // The update body leaves out the id, and the creation body leaves out the version.
    QCOMPARE(SyncJson::notebookUpdate(notebook), object(R"({"name":"Work","version":4})"));
    QCOMPARE(SyncJson::notebookCreation(notebook), object(R"({"id":"b2","name":"Work"})"));
    // The second argument is the fallback: the answer's 9 replaces 4, an answer without a version
    // keeps 4, and a version sent as text is not converted, so 1 stays.
    QCOMPARE(SyncJson::answerVersion(object(R"({"version":9})"), 4), 9);
    QCOMPARE(SyncJson::answerVersion(object(R"({})"), 4), 4);
    QCOMPARE(SyncJson::answerVersion(object(R"({"version":"9"})"), 1), 1);
}

void SyncJsonTest::pushResults()
{
    const QList<SyncJson::PushResult> results = SyncJson::pushResults(object(R"({"results":[
        {"entity_id":"a1","status":"ok","version":5},
        {"entity_id":"a2","status":"ok"},
        {"entity_id":"a3","status":"conflict","message":"the service has version 8"},
        {"entity_id":"a4","status":"error"}]})"));
    // Checking the size first ends the test before at() could reach past the end of a shorter
    // list.
    QCOMPARE(results.size(), 4);
    QCOMPARE(results.at(0).entityId, QString("a1"));
    QCOMPARE(results.at(0).status, QString("ok"));
    QCOMPARE(results.at(0).version, 5);
    // An "ok" without a version reads as 0, so callers cannot take 0 for a version the service
    // confirmed.
    QCOMPARE(results.at(1).version, 0);
    QCOMPARE(results.at(2).status, QString("conflict"));
    QCOMPARE(results.at(2).message, QString("the service has version 8"));
    QCOMPARE(results.at(3).status, QString("error"));
    // A "results" that is an object instead of an array gives an empty list, just like a missing
    // key.
    QVERIFY(SyncJson::pushResults(object(R"({"results":{}})")).isEmpty());
    QVERIFY(SyncJson::pushResults(object("{}")).isEmpty());
}

void SyncJsonTest::shareMemberFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("fields"); // id, account, email, name, permission
    QTest::addColumn<qint64>("createdAt");

    QTest::newRow("every key")
        << QByteArray(R"({"id":"5e1","shared_with_account_id":"acc","shared_with_email":"kim@example.com",
                          "shared_with_display_name":"Kim","permission":"view","created_at":1700000000000})")
        << QStringList{"5e1", "acc", "kim@example.com", "Kim", "view"} << qint64(1700000000000);
    // Here 0 counts as no time, so the member's createdAt text must be empty and not a date in
    // 1970.
    QTest::newRow("created at 0, permission not a text")
        << QByteArray(R"({"id":"5e2","permission":7,"created_at":0})") << QStringList{"5e2", "", "", "", ""}
        << kNoTime;
    QTest::newRow("nothing") << QByteArray("{}") << QStringList{"", "", "", "", ""} << kNoTime;
}

void SyncJsonTest::shareMemberFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, fields);
    QFETCH(qint64, createdAt);

    const OmbrAccount::ShareMember member = SyncJson::shareMemberFromJson(object(json));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QStringList{member.id, member.sharedWithAccountId, member.email, member.displayName,
                          member.permission}),
             fields);
    // createdAt is display text in local time, so the expected text is worked out in the zone of
    // the machine running the test. In UTC, 1700000000000 gives 2023-11-14T22:13:20; this format
    // has no milliseconds.
    const QString expected =
        createdAt == kNoTime ? QString()
                             : QDateTime::fromMSecsSinceEpoch(createdAt).toLocalTime().toString(Qt::ISODate);
    QCOMPARE(member.createdAt, expected);
}

void SyncJsonTest::shareRequest_data()
{
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QString>("sent");
    QTest::newRow("view") << "view"
                          << "view";
    QTest::newRow("edit") << "edit"
                          << "edit";
    // The match is case sensitive: "View" is not "view" and so is sent as "edit".
    QTest::newRow("any other text is edit") << "View"
                                            << "edit";
    QTest::newRow("empty is edit") << ""
                                   << "edit";
}

void SyncJsonTest::shareRequest()
{
    QFETCH(QString, permission);
    QFETCH(QString, sent);
    // The one member id goes out under both account_id and auth_user_id.
    QCOMPARE(SyncJson::shareRequest("m7", permission),
             (QJsonObject{{"account_id", "m7"}, {"auth_user_id", "m7"}, {"permission", sent}}));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SyncJsonTest)
#include "tst_syncjson.moc"
