/*
 * Checks NoteSharingService against a SyncTestServer: which method and path each call turns into,
 * how the answer is read, and which share ids are refused before a request exists. Qt Test runs
 * init() before and cleanup() after each data row, so every row has its own server with an empty
 * request log and a newly signed-in client. A test builds a service on m_api, calls it with a
 * callback, and lets a QTRY macro run the event loop until that callback has fired. Only then is
 * the server's log worth reading.
 */
#include "server/SyncTestServer.h"
#include "support/TestSupport.h"
#include "sync/NoteSharingService.h"

#include "OmbrAccount/ApiClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

class NoteSharingServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // for each row.
    void requestsGoToTheKindsPaths_data();
    void requestsGoToTheKindsPaths();
    void listMembersReadsShares();
    void shareWith_data();
    void shareWith();
    void memberIdPrefersSignInId();
    void malformedShareIdsAreRefused_data();
    void malformedShareIdsAreRefused();

private:
    // Lives as long as the test object, so the data folder and settings are already redirected
    // when the first init() runs.
    TestDataDir m_dataDir;
    std::unique_ptr<SyncTestServer> m_server;
    std::unique_ptr<OmbrAccount::ApiClient> m_api;
};

void NoteSharingServiceTest::init()
{
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->start());
    m_api = std::make_unique<OmbrAccount::ApiClient>();
    // Address and token both come from this row's server, so the client cannot be shared between
    // rows.
    m_api->setBaseUrl(m_server->baseUrl());
    m_api->setAccessToken(m_server->issueToken());
}

void NoteSharingServiceTest::cleanup()
{
    // The client goes first, while the server it may still be talking to exists.
    m_api.reset();
    m_server.reset();
}

void NoteSharingServiceTest::requestsGoToTheKindsPaths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("notes") << int(NoteSharingService::Note)
                           << QStringList{"GET /shares/notes/n1", "POST /shares/notes/n1",
                                          "DELETE /shares/notes/n1/5e1"};
    // The notebook paths are not uniform: creating a share posts to the singular "share", while
    // listing and removing use the plural "shares".
    QTest::newRow("notebooks") << int(NoteSharingService::Notebook)
                               << QStringList{"GET /notebooks/n1/shares", "POST /notebooks/n1/share",
                                              "DELETE /notebooks/n1/shares/5e1"};
}

void NoteSharingServiceTest::requestsGoToTheKindsPaths()
{
    QFETCH(int, kind);
    QFETCH(QStringList, paths);

    NoteSharingService service(m_api.get(), NoteSharingService::Kind(kind));
    // One counter serves all three calls. Waiting for 1, 2 and 3 in turn keeps the requests from
    // overlapping, so the log has a fixed order. The callbacks ignore their results because only
    // the requests matter here.
    int answered = 0;
    service.listMembers("n1", [&](QList<OmbrAccount::ShareMember>) { ++answered; });
    QTRY_COMPARE(answered, 1);
    service.shareWith("n1", "m1", "view", [&](bool, QString) { ++answered; });
    QTRY_COMPARE(answered, 2);
    service.removeShare("n1", "5e1", [&](bool) { ++answered; });
    QTRY_COMPARE(answered, 3);

    QStringList sent;
    for (const auto& request : m_server->requests())
        sent << QString::fromLatin1(request.method) + ' ' + request.path;
    QCOMPARE(sent, paths);
}

void NoteSharingServiceTest::listMembersReadsShares()
{
    m_server->addRoute("GET", "/shares/notes/n1", [](const SyncTestServer::Request&) {
        // The three shares are a complete one, one whose permission is a number and whose time is
        // 0, and one with an id that must be dropped.
        const QJsonArray shares{QJsonObject{{"id", "5e1"},
                                            {"shared_with_account_id", "acc-1"},
                                            {"shared_with_email", "kim@example.com"},
                                            {"shared_with_display_name", "Kim"},
                                            {"permission", "view"},
                                            {"created_at", qint64(1700000000000)}},
                                QJsonObject{{"id", "5e2"}, {"permission", 7}, {"created_at", 0}},
                                // Not an id of ours: never offered for removal.
                                QJsonObject{{"id", ".."}, {"shared_with_email", "x@example.com"}}};
        return SyncTestServer::Reply{200, QJsonDocument(QJsonObject{{"shares", shares}}).toJson()};
    });
    NoteSharingService service(m_api.get(), NoteSharingService::Note);
    // The optional tells "not answered yet" from "answered with an empty list", which the second
    // half of the test depends on.
    std::optional<QList<OmbrAccount::ShareMember>> members;
    // An expected message that does not arrive fails the test, so this also checks that the
    // skipped share is reported.
    QTest::ignoreMessage(QtWarningMsg, "share skipped, malformed id: \"..\"");
    service.listMembers("n1", [&](QList<OmbrAccount::ShareMember> list) { members = list; });
    QTRY_VERIFY(members.has_value());
    QCOMPARE(members->size(), 2);
    const OmbrAccount::ShareMember& kim = members->at(0);
    QCOMPARE(kim.id, QString("5e1"));
    QCOMPARE(kim.sharedWithAccountId, QString("acc-1"));
    QCOMPARE(kim.email, QString("kim@example.com"));
    QCOMPARE(kim.displayName, QString("Kim"));
    QCOMPARE(kim.permission, QString("view"));
    // The text is in local time, so the expected value is computed rather than written out; a
    // literal would hold in one time zone only.
    QCOMPARE(kim.createdAt,
             QDateTime::fromMSecsSinceEpoch(1700000000000).toLocalTime().toString(Qt::ISODate));
    QCOMPARE(members->at(1).permission, QString()); // not a string
    // A time of 0 reads as no time, not as a date in 1970.
    QCOMPARE(members->at(1).createdAt, QString());

    // A failed list looks like an empty one.
    m_server->failNext("GET", "/shares/notes/n2", 500);
    // Without the reset the next wait would pass at once on the first list.
    members.reset();
    service.listMembers("n2", [&](QList<OmbrAccount::ShareMember> list) { members = list; });
    QTRY_VERIFY(members.has_value());
    QVERIFY(members->isEmpty());
}

void NoteSharingServiceTest::shareWith_data()
{
    QTest::addColumn<QString>("permission");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("sentPermission");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");

    QTest::newRow("view") << "view" << 200 << QByteArray("{}") << "view" << true << QString();
    QTest::newRow("edit") << "edit" << 201 << QByteArray("{}") << "edit" << true << QString();
    // The match is exact: "View" with a capital is not "view", so it is sent as "edit".
    QTest::newRow("anything else is edit")
        << "View" << 200 << QByteArray("{}") << "edit" << true << QString();
    QTest::newRow("refused with a reason") << "view" << 400 << QByteArray(R"({"error":"Not in your group"})")
                                           << "view" << false << "Not in your group";
    // With no "error" text in the answer, the message is built from the status code.
    QTest::newRow("refused without a reason")
        << "view" << 403 << QByteArray("{}") << "view" << false << "Share failed (HTTP 403)";
}

void NoteSharingServiceTest::shareWith()
{
    QFETCH(QString, permission);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, sentPermission);
    QFETCH(bool, ok);
    QFETCH(QString, error);

    // The route refers to this function's variables and stays installed until cleanup(), so no
    // request may reach it after the function returns.
    m_server->addRoute("POST", "/notebooks/nb/share", [&](const SyncTestServer::Request&) {
        return SyncTestServer::Reply{status, answer};
    });
    NoteSharingService service(m_api.get(), NoteSharingService::Notebook);
    std::optional<std::pair<bool, QString>> result;
    service.shareWith("nb", "member-7", permission, [&](bool success, QString text) {
        result = {success, text};
    });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->first, ok);
    QCOMPARE(result->second, error);
    const QJsonObject body = QJsonDocument::fromJson(m_server->requests().at(0).body).object();
    // The one member id is sent under both keys.
    QCOMPARE(body,
             (QJsonObject{
                 {"account_id", "member-7"}, {"auth_user_id", "member-7"}, {"permission", sentPermission}}));
}

void NoteSharingServiceTest::memberIdPrefersSignInId()
{
    NoteSharingService service(m_api.get(), NoteSharingService::Note);
    OmbrAccount::GroupMember member;
    member.accountId = "account";
    QCOMPARE(service.memberIdFor(member), QString("account"));
    member.authUserId = "sign-in";
    QCOMPARE(service.memberIdFor(member), QString("sign-in"));
}

void NoteSharingServiceTest::malformedShareIdsAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shareId");

    // Percent-encoding leaves dots as they are, so these ids would stay path steps:
    // /shares/notes/a1/.. resolves to /shares/notes/.
    QTest::newRow("dot") << int(NoteSharingService::Note) << ".";
    QTest::newRow("dot dot") << int(NoteSharingService::Note) << "..";
    QTest::newRow("dot dot, notebook") << int(NoteSharingService::Notebook) << "..";
    // An empty id would leave a path that names no single share.
    QTest::newRow("empty") << int(NoteSharingService::Note) << "";
    QTest::newRow("slash") << int(NoteSharingService::Note) << "a/../..";
    QTest::newRow("query") << int(NoteSharingService::Notebook) << "a?all=1";
}

void NoteSharingServiceTest::malformedShareIdsAreRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, shareId);

    NoteSharingService service(m_api.get(), NoteSharingService::Kind(kind));
    int calls = 0;
    // Starts as true, so the check below proves that the callback itself delivered false.
    bool ok = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^share removal refused, malformed share id:"));
    service.removeShare("a1", shareId, [&](bool success) {
        ++calls;
        ok = success;
    });
    QCOMPARE(calls, 0); // answered later, as a request would be
    QTRY_COMPARE(calls, 1);
    QVERIFY(!ok);
    // The callback alone does not prove that nothing was sent; the pause gives a stray request
    // time to reach the log.
    QTest::qWait(50);
    QCOMPARE(m_server->requests().size(), 0);
}

QTEST_GUILESS_MAIN(NoteSharingServiceTest)
#include "tst_notesharingservice.moc"
