/*
 * Runs a Client against a local SyncTestServer and checks how sign-in, sign-out, token expiry and
 * refusal move its authentication state. A token reaches the client either through a password
 * grant, sent by AuthClient or the login dialog, or directly through setSession. From there the
 * tests watch authStateChanged, the claims and the two request channels, client.api() and
 * client.account()->api(). Answers arrive through the event loop, so tests count callbacks and
 * wait for the count, and they start the signal spy at the point from which transitions matter.
 * The server is rebuilt around each test, so users, faults and revoked tokens do not carry over.
 */
#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/AuthClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/LoginDialog.h"
#include "server/SyncTestServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace OmbrAccount;

namespace {

const QString kClientId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kEmail = QStringLiteral("ann@example.com");
// Characters that a careless form encoding turns into something else.
const QString kPassword = QStringLiteral("p+ss &=w%rd ünï");

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a local list.
QStringList g_messages;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// The login dialog the client has put on screen, if any.
LoginDialog* shownLoginDialog()
{
    // Stays null when no login dialog exists, which callers check before using the result.
    LoginDialog* dialog = nullptr;
    // The search covers the whole application and includes hidden windows, so a caller that cares
    // about visibility has to check it separately. With several dialogs the last one found is
    // returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<LoginDialog*>(w))
            dialog = d;
    }
    return dialog;
}

// Turns the recorded emissions into a list in emission order, so one comparison checks the values,
// their order and that no extra signal came. The spy must watch a signal whose first argument is
// an AuthState.
QList<AuthState> states(const QSignalSpy& spy)
{
    QList<AuthState> list;
    for (const auto& args : spy)
        list.append(args.at(0).value<AuthState>());
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// data row. A slot ending in _data fills the rows for the slot of the same name. The helpers sit
// in the plain private section so that they are not run as tests.
class TestAuthClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tokenEndpoint_data();
    void tokenEndpoint();
    void initializeReportsSignedOut();
    void passwordGrantSignsIn();
    void wrongPasswordStaysSignedOut();
    void unreachableServiceStaysSignedOut();
    void logoutForgetsTheSession();
    void logoutDuringGrantWins();
    void secretsNeverLogged();
    void loginDialogSignsIn();
    void loginDialogShowsFailure();
    void sessionSeamReadsClaims();
    void groupLookup();
    void groupOverrideIsDelayed();

    void refusedTokenEndsTheSession();
    void expiredTokenEndsTheSession();
    void expiredGrantIsReportedAsFailure();
    void signOutEndsRequestsInFlight();
    void unboundedGrantAnswerIsCutOff_data();
    void unboundedGrantAnswerIsCutOff();

private:
    // Reads the addresses of the running server, so it can only be called between init and
    // cleanup.
    ClientConfig config() const;
    bool signIn(Client& client);

    TestDataDir m_data;
    // Created in init and deleted in cleanup; null in between.
    SyncTestServer* m_server = nullptr;
};

void TestAuthClient::init()
{
    m_server = new SyncTestServer(this);
    // A failure here makes Qt Test skip the test function, so no test runs against a server that
    // did not start.
    QVERIFY(m_server->start());
    m_server->setClientId(kClientId);
    m_server->addUser(kEmail, kPassword);
    // These claims go into the tokens the server issues; later checks for the name Ann and the
    // group family-1 depend on them.
    m_server->setTokenClaims(QJsonObject{{"name", "Ann"}, {"group_id", "family-1"}});
}

void TestAuthClient::cleanup()
{
    // Windows left open by a test have to go, because shownLoginDialog searches the whole
    // application and would find them in the next test. The list is a copy, so deleting widgets
    // does not disturb the loop.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        delete w;
    delete m_server;
    m_server = nullptr;
}

ClientConfig TestAuthClient::config() const
{
    ClientConfig config;
    config.authBaseUrl = m_server->authBaseUrl().toString();
    config.realmSlug = QStringLiteral("ombrel");
    // This address serves the account channel. The base address of client.api() is not set here,
    // so tests that send requests through it call setBaseUrl themselves.
    config.accountApiUrl = m_server->baseUrl().toString();
    config.clientId = kClientId;
    config.appId = QStringLiteral("app.ombrel.notes");
    config.appName = QStringLiteral("Ombrel Notes");
    config.appVersion = QStringLiteral("1.1.1");
    return config;
}

// Signs in with the known user and spins the event loop until the callback has run. It returns
// false both when the grant is refused and when no callback comes within five seconds.
bool TestAuthClient::signIn(Client& client)
{
    int calls = 0;
    bool result = false;
    client.auth()->signInWithPassword(kEmail, kPassword, [&](bool ok, const QString&) {
        ++calls;
        result = ok;
    });
    return QTest::qWaitFor([&] { return calls > 0; }, 5000) && result;
}

void TestAuthClient::tokenEndpoint_data()
{
    QTest::addColumn<QString>("authBase");
    QTest::addColumn<QString>("realm");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host only") << "https://auth.example.com"
                               << "ombrel"
                               << "https://auth.example.com/realms/ombrel/protocol/openid-connect/token";
    QTest::newRow("trailing slash") << "https://auth.example.com/"
                                    << "ombrel"
                                    << "https://auth.example.com/realms/ombrel/protocol/openid-connect/token";
    QTest::newRow("base path") << "https://example.com/auth"
                               << "r1"
                               << "https://example.com/auth/realms/r1/protocol/openid-connect/token";
    // The slashes in the realm are escaped, so "../admin/x" becomes the single path segment
    // "..%2Fadmin%2Fx" and the path still starts with /realms/.
    QTest::newRow("realm cannot climb the path")
        << "https://auth.example.com"
        << "../admin/x"
        << "https://auth.example.com/realms/..%2Fadmin%2Fx/protocol/openid-connect/token";
    QTest::newRow("user info dropped")
        << "https://user:pw@auth.example.com"
        << "ombrel"
        << "https://auth.example.com/realms/ombrel/protocol/openid-connect/token";
    // "auth" parses as a relative path without a host. The endpoint must then be an empty URL,
    // which prints as an empty string, and the same goes for a missing realm.
    QTest::newRow("no host") << "auth"
                             << "ombrel"
                             << "";
    QTest::newRow("no realm") << "https://auth.example.com"
                              << ""
                              << "";
}

void TestAuthClient::tokenEndpoint()
{
    QFETCH(QString, authBase);
    QFETCH(QString, realm);
    QFETCH(QString, expected);
    ClientConfig c;
    c.authBaseUrl = authBase;
    c.realmSlug = realm;
    Client client(c);
    // Compares the encoded form, so the escapes in the expected text are checked literally.
    // Nothing is sent, so the client needs no initialize call here.
    QCOMPARE(client.auth()->tokenEndpoint().toString(QUrl::FullyEncoded), expected);
}

void TestAuthClient::initializeReportsSignedOut()
{
    Client client(config());
    QSignalSpy spy(&client, &Client::authStateChanged);
    // Before initialize the state is Unknown, which is distinct from SignedOut: the client has not
    // yet decided.
    QCOMPARE(client.authState(), AuthState::Unknown);
    client.initialize();
    // No event loop runs between initialize and this check, so the signal has to be emitted inside
    // the call, and just once.
    QCOMPARE(states(spy), QList<AuthState>{AuthState::SignedOut});
    QVERIFY(!client.isAuthenticated());
}

void TestAuthClient::passwordGrantSignsIn()
{
    Client client(config());
    client.initialize();
    client.api()->setBaseUrl(m_server->baseUrl());
    // Created after initialize so that its SignedOut signal is not part of the recorded list.
    QSignalSpy spy(&client, &Client::authStateChanged);

    QVERIFY(signIn(client));
    QCOMPARE(states(spy), (QList<AuthState>{AuthState::SigningIn, AuthState::SignedIn}));
    QVERIFY(client.isAuthenticated());
    // Pins the numeric value of SignedIn, so reordering the enum fails here even though
    // comparisons by name would still pass.
    QCOMPARE(int(client.authState()), 3);

    // The form arrived intact: the server decoded the very password and client id.
    QCOMPARE(m_server->tokenRequests().size(), 1);
    const QByteArray form = m_server->tokenRequests().first();
    QVERIFY(form.startsWith("grant_type=password&"));
    // The raw password must not appear, because its special characters have to be escaped. An
    // unescaped "&", for instance, would end the field after "p+ss " and the rest would be read as
    // another field.
    QVERIFY(!form.contains(kPassword.toUtf8()));

    const OmbClaims claims = client.claims();
    QCOMPARE(claims.email, kEmail);
    QCOMPARE(claims.name, QStringLiteral("Ann"));
    QVERIFY(claims.isGroupMember());
    QVERIFY(claims.expiresAt > QDateTime::currentDateTimeUtc());

    // Both channels now carry the session.
    int calls = 0;
    bool ok = false;
    // This request goes to a service other than the token endpoint, so its success shows that the
    // token from the grant is attached and accepted.
    client.api()->get(QStringLiteral("/notebooks"), [&](bool o, int, const QJsonObject&) {
        ++calls;
        ok = o;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(ok);
    QVERIFY(client.account()->api()->hasAccessToken());
}

void TestAuthClient::wrongPasswordStaysSignedOut()
{
    Client client(config());
    client.initialize();
    QSignalSpy spy(&client, &Client::authStateChanged);
    int calls = 0;
    QString error;
    client.auth()->signInWithPassword(kEmail, QStringLiteral("wrong"), [&](bool ok, const QString& e) {
        ++calls;
        // Inside a callback QVERIFY only returns from the lambda. The failure is still recorded,
        // but the test function itself runs on.
        QVERIFY(!ok);
        error = e;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(error, QStringLiteral("The e-mail address or password is not correct."));
    // SigningIn is reported even for an attempt that fails, and the client then falls back to
    // SignedOut rather than staying in between.
    QCOMPARE(states(spy), (QList<AuthState>{AuthState::SigningIn, AuthState::SignedOut}));
    QVERIFY(!client.isAuthenticated());
    QVERIFY(!client.api()->hasAccessToken());
}

void TestAuthClient::unreachableServiceStaysSignedOut()
{
    // Listening on port 0 lets the system pick a free port. Closing the probe again leaves an
    // address where nothing listens, so the connection is refused without touching an outside
    // host.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    ClientConfig c = config();
    c.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    Client client(c);
    client.initialize();
    int calls = 0;
    QString error;
    client.auth()->signInWithPassword(kEmail, kPassword, [&](bool ok, const QString& e) {
        ++calls;
        QVERIFY(!ok);
        error = e;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(error.startsWith(QStringLiteral("Could not reach the sign-in service")));
    QCOMPARE(client.authState(), AuthState::SignedOut);
}

void TestAuthClient::logoutForgetsTheSession()
{
    Client client(config());
    client.initialize();
    client.api()->setBaseUrl(m_server->baseUrl());
    QVERIFY(signIn(client));

    QSignalSpy spy(&client, &Client::authStateChanged);
    client.auth()->logout();
    // Checked without waiting: logout has to change the state and emit the signal before it
    // returns.
    QCOMPARE(states(spy), QList<AuthState>{AuthState::SignedOut});
    QVERIFY(!client.isAuthenticated());
    QVERIFY(!client.claims().isGroupMember());

    // Empties the record so that the last request looked at below is the one sent after signing
    // out.
    m_server->clearRequests();
    int status = 0;
    client.api()->get(QStringLiteral("/notebooks"), [&](bool, int s, const QJsonObject&) { status = s; });
    QTRY_COMPARE(status, 401);
    // The request is still sent after signing out, only without an Authorization header. The 401
    // therefore comes from the server and not from a check in the client.
    QVERIFY(m_server->requests().last().authorization.isEmpty());

    // Signing out twice reports nothing new.
    client.auth()->logout();
    // The spy still holds only the signal from the first logout.
    QCOMPARE(spy.count(), 1);
}

void TestAuthClient::logoutDuringGrantWins()
{
    SyncTestServer::Fault slow;
    // Holds back the token answer for 300 ms, which leaves a window for signing out while the
    // grant is under way.
    slow.delayMs = 300;
    m_server->setFault("POST", m_server->tokenPath(), slow);

    Client client(config());
    client.initialize();
    int calls = 0;
    // Starts as true so that the check for false below can only pass if the callback set it.
    bool result = true;
    client.auth()->signInWithPassword(kEmail, kPassword, [&](bool ok, const QString&) {
        ++calls;
        result = ok;
    });
    // Waits until the server has the request. Without this, logout could run before the grant was
    // sent and the race would not be tested.
    QTRY_COMPARE(m_server->tokenRequests().size(), 1);
    client.auth()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    // The callback still comes, but reports failure, and the token in the late answer must not be
    // stored.
    QVERIFY(!result);
    QVERIFY(!client.isAuthenticated());
    QVERIFY(!client.api()->hasAccessToken());
}

void TestAuthClient::secretsNeverLogged()
{
    g_messages.clear();
    // Keeps the earlier handler so that it can be put back before the results are reported.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        // The client lives in its own block so that messages from its destructor are collected
        // too, before the handler is put back.
        Client client(config());
        client.initialize();
        client.api()->setBaseUrl(m_server->baseUrl());
        // A null callback is allowed. It also means there is nothing to wait on, hence the fixed
        // pause that follows.
        client.auth()->signInWithPassword(kEmail, QStringLiteral("wrong-secret"), nullptr);
        QTest::qWait(300);
        QVERIFY(signIn(client));
        // Makes the next request fail with a token attached, so the messages of the refusal path
        // are collected as well as those of a successful sign-in.
        m_server->revokeTokens();
        int calls = 0;
        client.api()->get(QStringLiteral("/notebooks"), [&](bool, int, const QJsonObject&) { ++calls; });
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    }
    qInstallMessageHandler(previous);
    for (const QString& line : qAsConst(g_messages)) {
        QVERIFY2(!line.contains(QStringLiteral("wrong-secret")), qPrintable(line));
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
        // A JWT starts with the base64 form of its JSON header. An opening brace and quote
        // followed by a letter encode to "eyJ", so this catches a token without knowing its value.
        QVERIFY2(!line.contains(QStringLiteral("eyJ")), qPrintable(line)); // any JWT
    }
}

void TestAuthClient::loginDialogSignsIn()
{
    Client client(config());
    client.initialize();
    // With no parent the dialog is a top-level window, which is what shownLoginDialog looks for.
    client.auth()->showLogin(nullptr);
    LoginDialog* dialog = shownLoginDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);

    // A second request raises the open dialog instead of stacking another.
    client.auth()->showLogin(nullptr);
    int dialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        dialogs += qobject_cast<LoginDialog*>(w) ? 1 : 0;
    QCOMPARE(dialogs, 1);

    // Becomes null when the dialog is destroyed, so the last check shows that a successful sign-in
    // deletes the dialog and does not merely hide it. The plain pointer must not be used after
    // that.
    QPointer<LoginDialog> watch(dialog);
    dialog->emailField()->setText(kEmail);
    dialog->passwordField()->setText(kPassword);
    dialog->submit();
    QTRY_VERIFY(client.isAuthenticated());
    QTRY_VERIFY(watch.isNull());
}

void TestAuthClient::loginDialogShowsFailure()
{
    Client client(config());
    client.initialize();
    client.auth()->showLogin(nullptr);
    LoginDialog* dialog = shownLoginDialog();
    QVERIFY(dialog);
    dialog->emailField()->setText(kEmail);
    dialog->passwordField()->setText(QStringLiteral("nope"));
    dialog->submit();
    // A label counts as visible only while its window is shown too, so this waits for the refusal
    // and also needs the dialog to be still open.
    QTRY_VERIFY(dialog->messageLabel()->isVisible());
    QCOMPARE(dialog->messageLabel()->text(),
             QStringLiteral("The e-mail address or password is not correct."));
    QVERIFY(dialog->isVisible());
    // After a failure the form has to be usable for another try, with the address kept so that
    // only the password needs typing.
    QVERIFY(dialog->emailField()->isEnabled());
    QCOMPARE(dialog->emailField()->text(), kEmail);
    QVERIFY(!client.isAuthenticated());
}

void TestAuthClient::sessionSeamReadsClaims()
{
    Client client(config());
    client.initialize();
    QSignalSpy spy(&client, &Client::authStateChanged);
    client.setSession(m_server->issueToken(QStringLiteral("bob@example.com")));
    // setSession skips the grant, so the state goes straight to SignedIn without passing
    // SigningIn.
    QCOMPARE(states(spy), QList<AuthState>{AuthState::SignedIn});
    QCOMPARE(client.claims().email, QStringLiteral("bob@example.com"));
    QCOMPARE(client.claims().groupId, QStringLiteral("family-1"));

    // A token that is not a JWT still signs in, with no claims.
    client.setSession(QStringLiteral("opaque-token"));
    QVERIFY(client.isAuthenticated());
    QVERIFY(client.claims().email.isEmpty());
    QVERIFY(!client.claims().isGroupMember());

    client.clearSession();
    QVERIFY(!client.isAuthenticated());
    QVERIFY(!client.api()->hasAccessToken());
}

void TestAuthClient::groupLookup()
{
    m_server->addRoute("GET", QStringLiteral("/group"), [](const SyncTestServer::Request&) {
        // The two members carry joined_at in two forms, and both must be understood. The number
        // 1700000000000 is read as milliseconds since the epoch, and "2024-01-02T03:04:05.000Z" as
        // 03:04:05 UTC on 2 January 2024. The second member also lacks auth_user_id, which has to
        // give an empty string and not drop the member.
        const QJsonArray members{QJsonObject{{"account_id", "acc-1"},
                                             {"auth_user_id", "user-1"},
                                             {"email", "ann@example.com"},
                                             {"display_name", "Ann"},
                                             {"role", "owner"},
                                             {"joined_at", 1700000000000.0}},
                                 QJsonObject{{"account_id", "acc-2"},
                                             {"email", "bob@example.com"},
                                             {"joined_at", "2024-01-02T03:04:05.000Z"}}};
        SyncTestServer::Reply reply;
        reply.body = QJsonDocument(QJsonObject{{"id", "family-1"}, {"name", "Home"}, {"members", members}})
                         .toJson(QJsonDocument::Compact);
        return reply;
    });

    Client client(config());
    client.initialize();
    client.setSession(m_server->issueToken(kEmail));

    // A list rather than a single value, so its size also shows how many times the callback ran.
    QList<Group> answers;
    client.account()->getGroup([&](Group group) { answers.append(group); });
    QTRY_COMPARE(answers.size(), 1);
    const Group group = answers.first();
    QCOMPARE(group.name, QStringLiteral("Home"));
    QCOMPARE(group.members.size(), 2);
    QCOMPARE(group.members.at(0).authUserId, QStringLiteral("user-1"));
    QCOMPARE(group.members.at(0).joinedAt.toMSecsSinceEpoch(), qint64(1700000000000));
    QVERIFY(group.members.at(1).authUserId.isEmpty());
    QCOMPARE(group.members.at(1).joinedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // A failed lookup still calls back, with no members.
    m_server->failNext("GET", QStringLiteral("/group"), 503);
    client.account()->getGroup([&](Group answer) { answers.append(answer); });
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(answers.last().members.isEmpty());
}

// With an override set, getGroup answers from it after the given delay. The client here is neither
// initialized nor given a session.
void TestAuthClient::groupOverrideIsDelayed()
{
    Client client(config());
    Group group;
    group.members = {GroupMember(), GroupMember()};
    client.account()->setGroupOverride(group, 200);
    // -1 means no answer yet. Zero would not do, since a group without members has that size.
    int members = -1;
    client.account()->getGroup([&](Group g) { members = g.members.size(); });
    QTest::qWait(50);
    // After 50 ms of the 200 ms delay the callback must not have run, so the override does not
    // answer at once.
    QCOMPARE(members, -1);
    QTRY_COMPARE(members, 2);
}

void TestAuthClient::refusedTokenEndsTheSession()
{
    Client client(config());
    client.initialize();
    client.api()->setBaseUrl(m_server->baseUrl());
    client.setSession(m_server->issueToken(kEmail));
    QSignalSpy spy(&client, &Client::authStateChanged);

    // A refusal for a token that was replaced meanwhile says nothing about the new one.
    SyncTestServer::Fault late;
    late.status = 401;
    late.delayMs = 300;
    // Only the first request gets the delayed 401; later requests to this path are judged by their
    // token again.
    late.times = 1;
    m_server->setFault("GET", QStringLiteral("/notebooks"), late);
    int calls = 0;
    client.api()->get(QStringLiteral("/notebooks"), [&](bool, int, const QJsonObject&) { ++calls; });
    // The old token has to be on its way before it is replaced. Otherwise the request could carry
    // the new token and the refusal would rightly end the session.
    QTRY_COMPARE(m_server->count("GET", QStringLiteral("/notebooks")), 1);
    client.setSession(m_server->issueToken(kEmail));
    QTRY_COMPARE(calls, 1);
    QVERIFY(client.isAuthenticated());
    // Replacing the token while signed in reports SignedIn once more. That is the one entry here,
    // and the late 401 adds none.
    QCOMPARE(states(spy), QList<AuthState>{AuthState::SignedIn});

    // The service refuses the current token, on either channel: signed out, as by a
    // sign-out, and the next request carries no token.
    m_server->revokeTokens();
    client.api()->get(QStringLiteral("/sync/pull"), [&](bool, int, const QJsonObject&) { ++calls; });
    // The counter goes on from the first request, so 2 stands for the answer to this one.
    QTRY_COMPARE(calls, 2);
    QCOMPARE(states(spy), (QList<AuthState>{AuthState::SignedIn, AuthState::SignedOut}));
    QVERIFY(!client.api()->hasAccessToken());
    // A refusal on one channel has to clear the token on both, or the other would go on sending
    // it.
    QVERIFY(!client.account()->api()->hasAccessToken());

    // A fresh session is needed because the refusal above ended the last one. The same rule is now
    // checked through the account channel.
    client.setSession(m_server->issueToken(kEmail));
    m_server->revokeTokens();
    int groups = 0;
    client.account()->getGroup([&](Group) { ++groups; });
    QTRY_COMPARE(groups, 1);
    QVERIFY(!client.isAuthenticated());
}

void TestAuthClient::expiredTokenEndsTheSession()
{
    Client client(config());
    client.initialize();
    client.api()->setBaseUrl(m_server->baseUrl());
    QSignalSpy spy(&client, &Client::authStateChanged);

    // A token that has run out never signs in, so nothing is sent with it.
    m_server->setTokenLifetime(-60);
    client.setSession(m_server->issueToken(kEmail));
    QVERIFY(!client.isAuthenticated());
    QVERIFY(!client.api()->hasAccessToken());
    // The client was already signed out and stays so, which is why no signal is expected.
    QCOMPARE(spy.count(), 0);

    // One that runs out while signed in ends the session when it does.
    m_server->setTokenLifetime(1);
    client.setSession(m_server->issueToken(kEmail));
    QVERIFY(client.isAuthenticated());
    // No request is sent while waiting, so the session has to end through the client's own watch
    // on the expiry time and not through a refusal by the server.
    QTRY_VERIFY_WITH_TIMEOUT(!client.isAuthenticated(), 5000);
    QCOMPARE(states(spy), (QList<AuthState>{AuthState::SignedIn, AuthState::SignedOut}));
    QVERIFY(!client.api()->hasAccessToken());
}

void TestAuthClient::expiredGrantIsReportedAsFailure()
{
    // The server accepts the password but hands out a token that has already run out, so the
    // failure has to be found by the client.
    m_server->setTokenLifetime(-60);
    Client client(config());
    client.initialize();
    QSignalSpy spy(&client, &Client::authStateChanged);
    int calls = 0;
    QString error;
    client.auth()->signInWithPassword(kEmail, kPassword, [&](bool ok, const QString& e) {
        ++calls;
        QVERIFY(!ok);
        error = e;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(error.contains(QStringLiteral("already expired")));
    // SignedIn must not appear even briefly between the two states.
    QCOMPARE(states(spy), (QList<AuthState>{AuthState::SigningIn, AuthState::SignedOut}));
}

void TestAuthClient::signOutEndsRequestsInFlight()
{
    Client client(config());
    client.initialize();
    client.api()->setBaseUrl(m_server->baseUrl());
    client.setSession(m_server->issueToken(kEmail));
    SyncTestServer::Fault slow;
    slow.delayMs = 500;
    m_server->setFault("GET", QStringLiteral("/sync/pull"), slow);

    QList<int> statuses;
    client.api()->get(QStringLiteral("/sync/pull"),
                      [&](bool, int status, const QJsonObject&) { statuses.append(status); });
    // Makes sure the request has reached the server, so that logout meets one that is really in
    // flight.
    QTRY_COMPARE(m_server->count("GET", QStringLiteral("/sync/pull")), 1);
    client.auth()->logout();
    // The callback must not run inside logout itself; it follows later from the event loop, so a
    // caller is not re-entered while signing out.
    QVERIFY(statuses.isEmpty());
    // Status 0 stands for a request that ended without an HTTP answer, unlike the 401 of a
    // refusal.
    QTRY_COMPARE(statuses, QList<int>{0});
    // The pause of 700 ms outlasts the server's 500 ms delay. A second entry in the list would
    // mean that the late answer also reached the callback.
    QTest::qWait(700); // the server's answer would have come by now
    QCOMPARE(statuses, QList<int>{0});
}

void TestAuthClient::unboundedGrantAnswerIsCutOff_data()
{
    QTest::addColumn<int>("padBytes");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<QString>("error");

    // The two rows break different limits. The first answer is 4194304 padding bytes sent without
    // pauses and is rejected for its size; the second is small but slow and has to be ended by the
    // deadline. The expected messages tell the two causes apart.
    QTest::newRow("too large") << 4 * 1024 * 1024 << 0
                               << "The sign-in service sent an answer that could not be read.";
    QTest::newRow("dripping") << 400 << 50
                              << "Could not reach the sign-in service. Check your connection and try again.";
}

void TestAuthClient::unboundedGrantAnswerIsCutOff()
{
    QFETCH(int, padBytes);
    QFETCH(int, dripMs);
    QFETCH(QString, error);

    SyncTestServer::Fault fault;
    // The answer holds a valid token, so a client that read it to the end would sign in. Failure
    // can therefore only come from the size or the time taken.
    fault.body = QJsonDocument(QJsonObject{{"access_token", m_server->issueToken(kEmail)},
                                           {"pad", QString(padBytes, QLatin1Char('x'))}})
                     .toJson(QJsonDocument::Compact);
    fault.dripMs = dripMs;
    m_server->setFault("POST", m_server->tokenPath(), fault);

    Client client(config());
    client.initialize();
    // Shortens the deadline so that the dripping row ends soon. It holds for the large answer too,
    // which must be rejected for its size before the time is up, or the wrong message would be
    // reported.
    client.auth()->setRequestDeadline(300);
    int calls = 0;
    QString message;
    client.auth()->signInWithPassword(kEmail, kPassword, [&](bool ok, const QString& e) {
        ++calls;
        QVERIFY(!ok);
        message = e;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
    QCOMPARE(message, error);
    QVERIFY(!client.isAuthenticated());
}

// QTEST_MAIN creates the application object that the login dialog needs. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestAuthClient)
#include "tst_authclient.moc"
