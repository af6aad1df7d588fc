/*
 * Drives ApiClient against a TestHttpServer on the loopback address. A test sets m_response to
 * choose the server's answer, sends requests, and reads what arrived from m_requests. Callbacks
 * write into an Outcome or into local variables, and the QTRY macros run the event loop until the
 * expected count is reached. A status of 0 stands for a request that ended without a usable HTTP
 * answer: refused before sending, unreachable, timed out, too large or cancelled. The tests also
 * hold the client to its callback contract: once per request, not from inside the call, and not
 * after the client is destroyed.
 */
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/Transport.h"
#include "server/CountingProxy.h"
#include "server/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using OmbrAccount::ApiClient;

namespace {

// What one callback saw, and how often it ran.
struct Outcome {
    // A count instead of a flag, so that a callback that runs twice is noticed.
    int calls = 0;
    bool ok = false;
    // Starts at -1 because 0 is a status the client does report, for a request without an answer.
    int status = -1;
    QJsonObject body;
    QByteArray data;

    // The returned function keeps a pointer to this Outcome, so the Outcome must stay in place
    // until the callback has run or the client is gone.
    ApiClient::JsonCallback json()
    {
        return [this](bool o, int s, const QJsonObject& b) {
            ++calls;
            ok = o;
            status = s;
            body = b;
        };
    }
    // Fills data and leaves body alone, as json() does the reverse; the lifetime rule of json()
    // holds here too.
    ApiClient::BinaryCallback binary()
    {
        return [this](bool o, int s, const QByteArray& d) {
            ++calls;
            ok = o;
            status = s;
            data = d;
        };
    }
};

QByteArray jsonBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void urlFor_data();
    void urlFor();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void statusCodes_data();
    void statusCodes();
    void unauthorizedAsksForSignIn();
    void bearerHeaderFollowsToken();
    void binaryDownload();
    void multipartUpload();
    void closedPortFailsOnce();
    void silentServerTimesOut();
    void callbacksNeverRunInsideTheCall();
    void destroyedChannelDropsCallbacks();
    void credentialSafeUrls_data();
    void credentialSafeUrls();

    void answersPastTheirLimitFail_data();
    void answersPastTheirLimitFail();
    void downloadStreamsIntoItsSink_data();
    void downloadStreamsIntoItsSink();
    void slowDripEndsAtTheDeadline();
    void plainHttpIsRefusedWithoutToken();
    void onlyTheCurrentTokenIsRejected();
    void cancelAllEndsRequestsInFlight();

private:
    // Reads the port from the running server, so it can be called only between init and cleanup.
    QUrl base(const QString& path = QStringLiteral("/notes/v1")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path));
    }

    TestDataDir m_data;
    // Created in init and deleted in cleanup, so each test talks to a server of its own.
    TestHttpServer* m_server = nullptr;
    // The requests the server received, in order of arrival; the tests read the newest with
    // last().
    QList<HttpRequest> m_requests;
    // The server holds a pointer to this, so a change in the middle of a test applies to later
    // requests without setting up the server again.
    HttpResponse m_response;
};

void TestApiClient::init()
{
    m_requests.clear();
    m_response = HttpResponse();
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    // Both members were reset above, before the server gets their addresses, so nothing of the
    // previous test shows up in this one.
    m_server->recordInto(&m_requests, &m_response);
}

void TestApiClient::cleanup()
{
    // Deleted at once and not through deleteLater, so the old server is gone before the next init
    // resets the members it points to.
    delete m_server;
    m_server = nullptr;
}

void TestApiClient::urlFor_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("base path kept") << "https://h/notes/v1"
                                    << "/sync/push"
                                    << "https://h/notes/v1/sync/push";
    // The slashes of base and path meet here and must become one, not two.
    QTest::newRow("trailing slash on base") << "https://h/notes/v1/"
                                            << "/sync/pull"
                                            << "https://h/notes/v1/sync/pull";
    // A path without a leading slash is appended below the base; ordinary URL resolution would
    // replace the last segment, "v1".
    QTest::newRow("relative path") << "https://h/notes/v1"
                                   << "notebooks"
                                   << "https://h/notes/v1/notebooks";
    QTest::newRow("no base path") << "https://h"
                                  << "/attachments"
                                  << "https://h/attachments";
    // Decoding %2F would split the id "a/b" into two segments and address something else.
    QTest::newRow("encoded segment stays one segment") << "https://h/notes/v1"
                                                       << "/notebooks/a%2Fb"
                                                       << "https://h/notes/v1/notebooks/a%2Fb";
    // Resolved as a URL reference, a path that starts with two slashes would name a new host, and
    // the request would leave the configured server. It has to stay a path on "h".
    QTest::newRow("double slash stays on host") << "https://h/notes/v1"
                                                << "//elsewhere.example/x"
                                                << "https://h/notes/v1//elsewhere.example/x";
    // The question mark must start the query; escaped as %3F it would become part of the path.
    QTest::newRow("query in path") << "https://h/v1"
                                   << "/sync/pull?since=5"
                                   << "https://h/v1/sync/pull?since=5";
    // Without a usable base the result is an empty URL, not one made of the path alone.
    QTest::newRow("no base") << ""
                             << "/sync/push"
                             << "";
    QTest::newRow("base without host") << "notes/v1"
                                       << "/sync/push"
                                       << "";
}

void TestApiClient::urlFor()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    ApiClient api;
    api.setBaseUrl(QUrl(baseUrl, QUrl::TolerantMode));
    // The fully encoded form keeps %2F distinct from a real slash, which the encoded segment row
    // relies on.
    QCOMPARE(api.urlFor(path).toString(QUrl::FullyEncoded), expected);
}

void TestApiClient::jsonRoundTrip_data()
{
    // The verb picks the ApiClient method to call; the method column is what has to appear in the
    // HTTP request, such as DELETE for del.
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("get") << "get" << QByteArray("GET");
    QTest::newRow("post") << "post" << QByteArray("POST");
    QTest::newRow("put") << "put" << QByteArray("PUT");
    QTest::newRow("del") << "del" << QByteArray("DELETE");
}

void TestApiClient::jsonRoundTrip()
{
    QFETCH(QString, verb);
    QFETCH(QByteArray, method);

    m_response.body = jsonBytes({{"results", QJsonArray{1, 2}}, {"name", QString::fromUtf8("Ünïcode")}});
    ApiClient api;
    api.setBaseUrl(base());
    // Nesting and quotes show that the body is escaped as JSON and survives the trip.
    const QJsonObject sent{{"changes", QJsonArray{QJsonObject{{"id", "n1"}}}}, {"text", "a \"quoted\" line"}};
    Outcome outcome;
    if (verb == "get") {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("since"), QStringLiteral("1700000000000"));
        api.get(QStringLiteral("/sync/pull"), outcome.json(), query);
    } else if (verb == "post") {
        api.post(QStringLiteral("/sync/pull"), sent, outcome.json());
    } else if (verb == "put") {
        api.put(QStringLiteral("/sync/pull"), sent, outcome.json());
    } else {
        api.del(QStringLiteral("/sync/pull"), outcome.json());
    }
    QTRY_COMPARE(outcome.calls, 1);

    QCOMPARE(m_requests.size(), 1);
    const HttpRequest& request = m_requests.first();
    QCOMPARE(request.method, method);
    // The verbs share one path, so one comparison covers them; the query of the get is kept apart
    // and checked below.
    QCOMPARE(request.rawPath, QByteArray("/notes/v1/sync/pull"));
    if (verb == "get")
        QCOMPARE(request.query.queryItemValue(QStringLiteral("since")), QStringLiteral("1700000000000"));
    if (verb == "post" || verb == "put") {
        // Only the beginning is compared, which leaves room for a parameter such as a charset.
        QVERIFY(request.header("content-type").startsWith("application/json"));
        // Compared as parsed objects, so spacing does not matter.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), sent);
    }

    QVERIFY(outcome.ok);
    QCOMPARE(outcome.status, 200);
    QCOMPARE(outcome.body.value("results").toArray().size(), 2);
    QCOMPARE(outcome.body.value("name").toString(), QString::fromUtf8("Ünïcode"));
    // QTRY_COMPARE returns as soon as the count is 1; the extra wait gives a second callback time
    // to show itself.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TestApiClient::statusCodes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // The text expected under "error" in the parsed body; it is empty where the body has no such
    // value or is not a JSON object.
    QTest::addColumn<QString>("error");

    QTest::newRow("201 created") << 201 << QByteArray(R"({"version":3})") << true << QString();
    // No body at all is still a success.
    QTest::newRow("204 without body") << 204 << QByteArray() << true << QString();
    QTest::newRow("400 keeps the error") << 400 << QByteArray(R"({"error":"bad id"})") << false << "bad id";
    QTest::newRow("404") << 404 << QByteArray(R"({"error":"missing"})") << false << "missing";
    QTest::newRow("409") << 409 << QByteArray(R"({"error":"conflict"})") << false << "conflict";
    QTest::newRow("413") << 413 << QByteArray() << false << QString();
    // An error page that is not JSON must not hide the status: the callback still reports 500.
    QTest::newRow("500 with html body") << 500 << QByteArray("<html>oops</html>") << false << QString();
    // The status alone decides ok. A 200 whose body cannot be parsed counts as a success, so a
    // caller has to check for the values it needs.
    QTest::newRow("200 with malformed json") << 200 << QByteArray("{\"a\":") << true << QString();
    QTest::newRow("200 with array body") << 200 << QByteArray("[1,2]") << true << QString();
}

void TestApiClient::statusCodes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, error);

    m_response.status = status;
    m_response.body = body;
    ApiClient api;
    api.setBaseUrl(base());
    QSignalSpy authSpy(&api, &ApiClient::authenticationRequired);
    Outcome outcome;
    api.post(QStringLiteral("/notebooks"), QJsonObject{{"id", "x"}}, outcome.json());
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body.value("error").toString(), error);
    // None of the statuses in the table may ask the user to sign in; 401 has its own test.
    QCOMPARE(authSpy.count(), 0);
}

void TestApiClient::unauthorizedAsksForSignIn()
{
    m_response.status = 401;
    m_response.body = jsonBytes({{"error", "unauthorized"}});
    ApiClient api;
    api.setBaseUrl(base());
    api.setAccessToken(QStringLiteral("expired"));

    // The signal comes first, so that a listener can end its run before the callback
    // of the refused request arrives.
    QStringList order;
    connect(&api, &ApiClient::authenticationRequired, this, [&order] { order << "signal"; });
    int calls = 0;
    api.get(QStringLiteral("/sync/pull"), [&](bool ok, int status, const QJsonObject& body) {
        // Counted before the checks: a QVERIFY that fails here returns from the lambda only, and
        // the wait below would otherwise run to its time-out.
        ++calls;
        order << "callback";
        QVERIFY(!ok);
        QCOMPARE(status, 401);
        QCOMPARE(body.value("error").toString(), QStringLiteral("unauthorized"));
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(order, (QStringList{"signal", "callback"}));

    // Forbidden is a refusal of this request, not of the session.
    m_response.status = 403;
    // Created after the first signal, so its count starts at 0. The body still says
    // "unauthorized", which shows that the status decides and not the text.
    QSignalSpy spy(&api, &ApiClient::authenticationRequired);
    Outcome forbidden;
    api.get(QStringLiteral("/shares/notes/n1"), forbidden.json());
    QTRY_COMPARE(forbidden.calls, 1);
    QCOMPARE(forbidden.status, 403);
    QCOMPARE(spy.count(), 0);
}

void TestApiClient::bearerHeaderFollowsToken()
{
    ApiClient api;
    api.setBaseUrl(base());

    Outcome anonymous;
    api.get(QStringLiteral("/a"), anonymous.json());
    QTRY_COMPARE(anonymous.calls, 1);
    // Without a token the header is missing or empty, not a "Bearer" with nothing behind it.
    QVERIFY(m_requests.last().header("authorization").isEmpty());

    api.setAccessToken(QStringLiteral("tok-123"));
    QVERIFY(api.hasAccessToken());
    Outcome withToken;
    // A binary request this time, then a del below, so the header is checked on different kinds of
    // request.
    api.getBinary(QStringLiteral("/b"), withToken.binary());
    QTRY_COMPARE(withToken.calls, 1);
    QCOMPARE(m_requests.last().header("authorization"), QByteArray("Bearer tok-123"));

    // An empty token clears the old one, and the next request is anonymous again.
    api.setAccessToken(QString());
    Outcome cleared;
    api.del(QStringLiteral("/c"), cleared.json());
    QTRY_COMPARE(cleared.calls, 1);
    QVERIFY(m_requests.last().header("authorization").isEmpty());
}

void TestApiClient::binaryDownload()
{
    // Runs through all 256 byte values, NUL and line ends included, so any treatment of the answer
    // as text would change it.
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 256));
    m_response.contentType = "application/octet-stream";
    m_response.body = bytes;
    ApiClient api;
    api.setBaseUrl(base());
    Outcome outcome;
    api.getBinary(QStringLiteral("/attachments/a1"), outcome.binary());
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.data, bytes);

    m_response.status = 404;
    m_response.body = "gone";
    Outcome missing;
    api.getBinary(QStringLiteral("/attachments/a2"), missing.binary());
    QTRY_COMPARE(missing.calls, 1);
    QVERIFY(!missing.ok);
    QCOMPARE(missing.status, 404);
}

void TestApiClient::multipartUpload()
{
    m_response.body = jsonBytes({{"id", "att-1"}});
    ApiClient api;
    api.setBaseUrl(base());
    api.setAccessToken(QStringLiteral("tok"));

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart idPart;
    idPart.setHeader(QNetworkRequest::ContentDispositionHeader, QVariant("form-data; name=\"id\""));
    idPart.setBody("att-1");
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QVariant("form-data; name=\"file\"; filename=\"pic.png\""));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QVariant("image/png"));
    // The length is given because of the embedded NUL; without it the array would end there and
    // the upload would not cover binary data.
    const QByteArray payload("\x89PNG\r\n\x1a\n-binary-\0-bytes", 22);
    filePart.setBody(payload);
    multi->append(idPart);
    multi->append(filePart);
    // A QPointer turns null when its object is destroyed, which makes the disposal visible from
    // outside.
    QPointer<QHttpMultiPart> watch(multi);

    Outcome outcome;
    api.postMultipart(QStringLiteral("/attachments"), multi, outcome.json());
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.body.value("id").toString(), QStringLiteral("att-1"));

    const HttpRequest& request = m_requests.last();
    QCOMPARE(request.method, QByteArray("POST"));
    // The boundary itself is generated for each upload, so the comparison stops in front of it.
    QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    // An empty line separates the headers of a part from its content, so this ties the value to
    // its field name.
    QVERIFY(request.body.contains("name=\"id\"\r\n\r\natt-1"));
    QVERIFY(request.body.contains(payload));
    // The channel owns the multipart object and disposes of it with its reply.
    QTRY_VERIFY(watch.isNull());

    // Refused before sending, the object is disposed of as well.
    auto* orphan = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QPointer<QHttpMultiPart> orphanWatch(orphan);
    ApiClient unconfigured;
    Outcome refused;
    // No base URL is set on this client, so the upload fails before anything is sent.
    unconfigured.postMultipart(QStringLiteral("/attachments"), orphan, refused.json());
    QTRY_COMPARE(refused.calls, 1);
    QVERIFY(!refused.ok);
    // Checked without waiting: by the time the callback has run, the object must already be gone.
    QVERIFY(orphanWatch.isNull());
}

void TestApiClient::closedPortFailsOnce()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port; once the probe is closed, nothing of this test
    // listens there and connections are refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    ApiClient api;
    api.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/notes/v1").arg(port)));
    QSignalSpy authSpy(&api, &ApiClient::authenticationRequired);
    Outcome json;
    Outcome binary;
    api.post(QStringLiteral("/sync/push"), QJsonObject(), json.json());
    api.getBinary(QStringLiteral("/attachments/x"), binary.binary());
    QTRY_COMPARE(json.calls, 1);
    QTRY_COMPARE(binary.calls, 1);
    QVERIFY(!json.ok);
    QCOMPARE(json.status, 0);
    QVERIFY(!binary.ok);
    QCOMPARE(binary.status, 0);
    QTest::qWait(50);
    QCOMPARE(json.calls, 1);
    QCOMPARE(binary.calls, 1);
    // A server that cannot be reached says nothing about the session, so no sign-in is asked for.
    QCOMPARE(authSpy.count(), 0);
}

void TestApiClient::silentServerTimesOut()
{
    // The server holds its answer back for 10 seconds, far past the 300 ms time-out set below.
    m_response.delayMs = 10000;
    ApiClient api;
    api.setBaseUrl(base());
    api.setTransferTimeout(300);
    Outcome outcome;
    api.get(QStringLiteral("/sync/pull"), outcome.json());
    // The wait ends after 5 seconds, before the server would answer, so a pass can only come from
    // the time-out.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 5000);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.status, 0);
}

void TestApiClient::callbacksNeverRunInsideTheCall()
{
    // Callers start the next step from a callback; a callback run from inside the
    // call would re-enter them.
    ApiClient unconfigured;
    Outcome outcome;
    unconfigured.get(QStringLiteral("/x"), outcome.json());
    // No event loop has run since the call, so a count above 0 would mean that the callback ran
    // inside get.
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.status, 0);
}

void TestApiClient::destroyedChannelDropsCallbacks()
{
    m_response.delayMs = 400;
    // Declared outside the block because the callback refers to it and it is read after the client
    // is gone.
    int calls = 0;
    {
        auto* api = new ApiClient;
        api->setBaseUrl(base());
        api->get(QStringLiteral("/slow"), [&calls](bool, int, const QJsonObject&) { ++calls; });
        // Waits until the request has reached the server, so that the delete meets a request in
        // flight and not one still to be sent.
        QTRY_COMPARE(m_requests.size(), 1);
        delete api;
    }
    // Longer than the server's delay of 400 ms, so the late answer has had its chance to trigger
    // the callback.
    QTest::qWait(600);
    QCOMPARE(calls, 0);
}

void TestApiClient::credentialSafeUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << "https://api.example.com/notes/v1" << true;
    QTest::newRow("loopback v4") << "http://127.0.0.1:8080/notes/v1" << true;
    QTest::newRow("loopback range") << "http://127.3.4.5/x" << true;
    QTest::newRow("loopback v6") << "http://[::1]:9000/x" << true;
    QTest::newRow("localhost") << "http://localhost:9000/x" << true;
    QTest::newRow("plain http elsewhere") << "http://api.example.com/notes/v1" << false;
    // A private address is still another machine, so the traffic would cross a network in the
    // clear.
    QTest::newRow("plain http private address") << "http://192.168.1.10/x" << false;
    // The host has to match as a whole; a test for the beginning "localhost" would accept this
    // one.
    QTest::newRow("localhost lookalike") << "http://localhost.example.com/x" << false;
    // A loopback host does not make up for a scheme other than http or https.
    QTest::newRow("other scheme") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestApiClient::credentialSafeUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, safe);
    QCOMPARE(OmbrAccount::isCredentialSafeUrl(QUrl(url)), safe);
}

void TestApiClient::answersPastTheirLimitFail_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("json within the limit") << "get" << 60000 << true;
    QTest::newRow("json past the limit") << "get" << 1024 * 1024 << false;
    QTest::newRow("post answer past the limit") << "post" << 1024 * 1024 << false;
    QTest::newRow("binary past the limit") << "binary" << 1024 * 1024 << false;
}

void TestApiClient::answersPastTheirLimitFail()
{
    QFETCH(QString, verb);
    // The wrapping {"pad":""} takes 10 bytes, so 60000 gives 59990 letters and a body of 60000
    // bytes.
    QFETCH(int, bodyBytes);
    QFETCH(bool, ok);

    // A JSON object of about bodyBytes bytes.
    m_response.body = jsonBytes({{"pad", QString(bodyBytes - 10, QLatin1Char('x'))}});
    ApiClient api;
    api.setBaseUrl(base());
    // 64 KiB is 65536 bytes: the row of 60000 fits, those of 1048576 do not.
    api.setMaxReplyBytes(64 * 1024);
    QCOMPARE(api.maxReplyBytes(), qint64(64 * 1024));
    Outcome outcome;
    if (verb == "get")
        api.get(QStringLiteral("/sync/pull"), outcome.json());
    else if (verb == "post")
        api.post(QStringLiteral("/sync/push"), QJsonObject(), outcome.json());
    else
        api.getBinary(QStringLiteral("/attachments/a1"), outcome.binary());
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    // The server did answer 200, but an answer over the limit is reported as 0, like one that
    // never came.
    QCOMPARE(outcome.status, ok ? 200 : 0);
    if (!ok) {
        // A caller gets nothing of an oversized answer, not even its beginning.
        QVERIFY(outcome.body.isEmpty());
        QVERIFY(outcome.data.isEmpty());
    }
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TestApiClient::downloadStreamsIntoItsSink_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("reportedStatus");
    // The bytes expected in the sink, and also the count that the callback has to report.
    QTest::addColumn<int>("inSink");

    // The limit is inclusive: 300000 bytes pass a limit of 300000.
    QTest::newRow("within its limit") << 200 << 300000 << qint64(300000) << true << 200 << 300000;
    // Nothing of the refused answer is left in the sink, not even the 1000 bytes the limit would
    // have allowed.
    QTest::newRow("past its limit") << 200 << 300000 << qint64(1000) << false << 0 << 0;
    // The 5000 bytes fit the limit, so it is the status 404 that keeps them out of the sink.
    QTest::newRow("error answer stays out of the file") << 404 << 5000 << qint64(100000) << false << 404 << 0;
    QTest::newRow("empty answer") << 200 << 0 << qint64(1000) << true << 200 << 0;
}

void TestApiClient::downloadStreamsIntoItsSink()
{
    QFETCH(int, status);
    QFETCH(int, bodyBytes);
    QFETCH(qint64, limit);
    QFETCH(bool, ok);
    QFETCH(int, reportedStatus);
    QFETCH(int, inSink);

    QByteArray bytes;
    // The pattern repeats every 251 bytes, which does not line up with blocks of a power of two,
    // so a lost or repeated block would show in the comparison.
    for (int i = 0; i < bodyBytes; ++i)
        bytes.append(char(i % 251));
    m_response.status = status;
    m_response.contentType = "application/octet-stream";
    m_response.body = bytes;
    ApiClient api;
    api.setBaseUrl(base());
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    int calls = 0;
    bool gotOk = false;
    int gotStatus = -1;
    // Starts at -1, so that a reported count of 0 can be told from no report.
    qint64 written = -1;
    api.download(QStringLiteral("/attachments/a1"), &sink, limit, [&](bool o, int st, qint64 n) {
        ++calls;
        gotOk = o;
        gotStatus = st;
        written = n;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(gotOk, ok);
    QCOMPARE(gotStatus, reportedStatus);
    QCOMPARE(written, qint64(inSink));
    QCOMPARE(sink.data().size(), inSink);
    if (ok)
        QCOMPARE(sink.data(), bytes);

    // Without a file to write to, nothing is sent.
    const qsizetype sent = m_requests.size();
    int refused = 0;
    api.download(QStringLiteral("/attachments/a2"), nullptr, limit, [&](bool o, int st, qint64) {
        ++refused;
        QVERIFY(!o);
        QCOMPARE(st, 0);
    });
    // A missing sink is still reported through the callback, once and after the call, like any
    // other failure.
    QTRY_COMPARE(refused, 1);
    QCOMPARE(m_requests.size(), sent);
}

void TestApiClient::slowDripEndsAtTheDeadline()
{
    // One byte every 20 ms never trips the idle time-out: the answer would take a minute.
    m_response.body = jsonBytes({{"pad", QString(3000, QLatin1Char('x'))}});
    // The body has 3010 bytes, so at 20 ms each it takes about 60 seconds.
    m_response.dripMs = 20;
    ApiClient api;
    api.setBaseUrl(base());
    // Each byte restarts this idle time-out, so 5 seconds are never reached and only the deadline
    // can end the request.
    api.setTransferTimeout(5000);
    api.setRequestDeadline(300);
    QCOMPARE(api.requestDeadline(), 300);
    Outcome json;
    api.get(QStringLiteral("/sync/pull"), json.json());
    // Waits 10 seconds at most, well before the full answer could be in.
    QTRY_COMPARE_WITH_TIMEOUT(json.calls, 1, 10000);
    QVERIFY(!json.ok);
    QCOMPARE(json.status, 0);

    // A download gets the deadline and an allowance for its size on top, and no more.
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    int calls = 0;
    // Starts as true, so the check at the end passes only if the callback reported the failure.
    bool ok = true;
    // The limit of 3100 is above the 3010 bytes of the body, so the size cannot be the reason for
    // the failure. It also determines the allowance, which must stay small for so small a limit.
    api.download(QStringLiteral("/attachments/a1"), &sink, 3100, [&](bool o, int, qint64) {
        ++calls;
        ok = o;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
    QVERIFY(!ok);
}

void TestApiClient::plainHttpIsRefusedWithoutToken()
{
    // Every request of this channel carries notes one way or the other, so none goes
    // out in the clear, token or not. A local proxy stands in for the network: it
    // would see any request that left.
    const CountingProxy proxy;
    QVERIFY(proxy.isListening());

    ApiClient api;
    api.setBaseUrl(QUrl(QStringLiteral("http://sync.example.com/notes/v1")));
    // No token is set, so a refusal cannot come from the protection of the token alone.
    QVERIFY(!api.hasAccessToken());
    Outcome get;
    Outcome push;
    Outcome binary;
    Outcome upload;
    api.get(QStringLiteral("/sync/pull"), get.json());
    api.post(QStringLiteral("/sync/push"), QJsonObject{{"changes", QJsonArray()}}, push.json());
    api.getBinary(QStringLiteral("/attachments/a1"), binary.binary());
    // The client takes over the multipart object even though it refuses the request, so nothing
    // here deletes it.
    api.postMultipart(QStringLiteral("/attachments"), new QHttpMultiPart(QHttpMultiPart::FormDataType),
                      upload.json());
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    int downloads = 0;
    api.download(QStringLiteral("/attachments/a1"), &sink, 100, [&](bool ok, int status, qint64) {
        ++downloads;
        QVERIFY(!ok);
        QCOMPARE(status, 0);
    });
    QTRY_COMPARE(get.calls, 1);
    QTRY_COMPARE(push.calls, 1);
    QTRY_COMPARE(binary.calls, 1);
    QTRY_COMPARE(upload.calls, 1);
    QTRY_COMPARE(downloads, 1);
    for (const Outcome* outcome : {&get, &push, &binary, &upload}) {
        QVERIFY(!outcome->ok);
        QCOMPARE(outcome->status, 0);
    }
    // Gives a connection that was started late the time to reach the proxy before the count is
    // read.
    QTest::qWait(100);
    QCOMPARE(proxy.connections(), 0);
}

void TestApiClient::onlyTheCurrentTokenIsRejected()
{
    m_response.status = 401;
    m_response.body = jsonBytes({{"error", "unauthorized"}});
    ApiClient api;
    api.setBaseUrl(base());
    // The two signals differ: authenticationRequired follows each 401 here, accessTokenRejected
    // only one that refuses the token still in use.
    QSignalSpy required(&api, &ApiClient::authenticationRequired);
    QSignalSpy rejected(&api, &ApiClient::accessTokenRejected);

    // Without a token there is no session to refuse.
    Outcome anonymous;
    api.get(QStringLiteral("/a"), anonymous.json());
    QTRY_COMPARE(anonymous.calls, 1);
    QCOMPARE(required.count(), 1);
    QCOMPARE(rejected.count(), 0);

    api.setAccessToken(QStringLiteral("first"));
    Outcome current;
    api.get(QStringLiteral("/b"), current.json());
    QTRY_COMPARE(current.calls, 1);
    // Both counts run on through the test: two refusals so far, one of them for a current token.
    QCOMPARE(required.count(), 2);
    QCOMPARE(rejected.count(), 1);

    // Refused after a new token was set: the answer is about the old one.
    m_response.delayMs = 200;
    Outcome stale;
    api.get(QStringLiteral("/c"), stale.json());
    // The request must have left with "first" before the token changes; the server's delay of 200
    // ms leaves time for the change before the answer.
    QTRY_COMPARE(m_requests.size(), 3);
    api.setAccessToken(QStringLiteral("second"));
    QTRY_COMPARE(stale.calls, 1);
    QCOMPARE(stale.status, 401);
    QCOMPARE(required.count(), 3);
    // Still 1: a listener that drops the session on this signal would otherwise throw away the new
    // token "second".
    QCOMPARE(rejected.count(), 1);
}

void TestApiClient::cancelAllEndsRequestsInFlight()
{
    m_response.delayMs = 500;
    ApiClient api;
    api.setBaseUrl(base());
    api.setAccessToken(QStringLiteral("tok"));
    Outcome json;
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    int downloads = 0;
    bool downloadOk = true;
    api.get(QStringLiteral("/sync/pull"), json.json());
    api.download(QStringLiteral("/attachments/a1"), &sink, 100, [&](bool ok, int, qint64) {
        ++downloads;
        downloadOk = ok;
    });
    // Both requests have reached the server and wait for its answer, so cancelAll meets them in
    // flight.
    QTRY_COMPARE(m_requests.size(), 2);

    api.cancelAll();
    QCOMPARE(json.calls, 0); // never from inside the call
    // A cancelled request still gets its callback, as a failure with status 0, so a caller waiting
    // for it is not left hanging.
    QTRY_COMPARE(json.calls, 1);
    QTRY_COMPARE(downloads, 1);
    QVERIFY(!json.ok);
    QCOMPARE(json.status, 0);
    QVERIFY(!downloadOk);
    QTest::qWait(700); // past the server's late answers
    // The answers due after 500 ms must neither run a callback again nor write into the sink.
    QCOMPARE(json.calls, 1);
    QCOMPARE(downloads, 1);
    QVERIFY(sink.data().isEmpty());
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
