/*
 * Checks version parsing and ordering, the update check with its dialogs, and the feedback form,
 * using a local HTTP server in place of the services. A test sets m_response, starts a request and
 * waits for the resulting signal, event or widget state; m_requests then shows what was sent. Each
 * run gets a new server from init, and cleanup removes leftover windows before the server. The
 * version tests use neither, as they only compare parsed text.
 */
#include "OmbrFeedback/FeedbackDialog.h"
#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/Update.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/Version.h"
#include "OmbrUpdate/WhatsNewDialog.h"
#include "server/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using OmbrUpdate::Version;

// A slot ending in _data supplies rows for the slot it is named after. Qt Test runs that slot once
// per row, with init and cleanup around each row, so no row sees another's requests.
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionOrder_data();
    void versionOrder();
    void versionParsing_data();
    void versionParsing();
    void checkOutcomes_data();
    void checkOutcomes();
    void checkWithoutNetworkFails();
    void manualCheckReportsThroughHandler();
    void updateDialogOffersOnlySecureDownloads();
    void feedbackKeepsTextUntilAccepted();

private:
    // Reads the port of the running server, so it can be called only between init and cleanup.
    OmbrUpdate::Config config() const
    {
        OmbrUpdate::Config c;
        c.appId = QStringLiteral("notes");
        c.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/notes/stable/").arg(m_server->port()));
        // The yardstick for the feed rows: 1.2.0 counts as newer, 1.1.1 as the same and 1.0.9 as
        // older.
        c.currentVersion = QStringLiteral("1.1.1");
        return c;
    }

    TestDataDir m_data;
    TestHttpServer* m_server = nullptr;
    QList<HttpRequest> m_requests;
    // The server holds a pointer to this, so a test can change the answer between two requests
    // without restarting it.
    HttpResponse m_response;
};

void TestUpdate::init()
{
    // Tests compare the exact number of requests, so those of an earlier run must not remain.
    m_requests.clear();
    m_response = HttpResponse();
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_server->recordInto(&m_requests, &m_response);
}

void TestUpdate::cleanup()
{
    // A window left open would carry over into the next test, and checkWithoutNetworkFails
    // requires that there are no top-level widgets at all.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        delete w;
    delete m_server;
    m_server = nullptr;
}

void TestUpdate::versionOrder_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");
    QTest::newRow("patch") << "1.1.0"
                           << "1.1.1";
    // Compared as text, 1.9.9 would come out higher because 9 sorts after 1; compared as numbers,
    // 10 beats 9.
    QTest::newRow("numeric, not text") << "1.9.9"
                                       << "1.10.0";
    QTest::newRow("major beats minor") << "1.99"
                                       << "2.0";
    // Empty text does not parse, and an unreadable version sorts below every readable one in these
    // rows, even 0.0.1 in the next.
    QTest::newRow("never recorded") << ""
                                    << "1.1.1";
    QTest::newRow("garbage counts as older") << "not a version"
                                             << "0.0.1";
    QTest::newRow("pre-release below release") << "1.2.0-beta"
                                               << "1.2.0";
    // Numeric parts of a pre-release are compared as numbers too, so 2 comes before 10.
    QTest::newRow("pre-release numbers") << "1.2.0-beta.2"
                                         << "1.2.0-beta.10";
    QTest::newRow("pre-release words") << "1.2.0-alpha"
                                       << "1.2.0-beta";
    QTest::newRow("numeric id below word") << "1.0.0-1"
                                           << "1.0.0-alpha";
    // The shared part rc ties, and the one with a further part then ranks higher.
    QTest::newRow("shorter pre-release first") << "1.0.0-rc"
                                               << "1.0.0-rc.1";
    // The numbers decide first: 1.2 beats 1.1 whatever suffix follows. The suffix matters only
    // when the numbers are equal.
    QTest::newRow("pre-release of a newer version") << "1.1.1"
                                                    << "1.2.0-beta";
}

void TestUpdate::versionOrder()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    const Version a = Version::parse(lower);
    const Version b = Version::parse(higher);
    // Both directions and the derived operators are checked, so an ordering that calls two
    // versions each lower than the other fails.
    QVERIFY(a < b);
    QVERIFY(!(b < a));
    QVERIFY(b > a);
    QVERIFY(a != b);
}

void TestUpdate::versionParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Left empty for invalid rows, whose text must then equal the equally unreadable empty
    // version.
    QTest::addColumn<QString>("equalTo");
    QTest::newRow("plain") << "1.1.1" << true << "1.1.1";
    QTest::newRow("missing numbers are zero") << "1.1" << true << "1.1.0";
    // The prefix is dropped and the absent third number filled with zero, giving 1.2.0.
    QTest::newRow("leading v") << "v1.2" << true << "1.2.0";
    QTest::newRow("spaces") << "  1.2.3 " << true << "1.2.3";
    QTest::newRow("build metadata ignored") << "1.2.0+build.7" << true << "1.2.0";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("empty part") << "1..2" << false << "";
    QTest::newRow("negative") << "-1.0" << false << "";
    QTest::newRow("letters in numbers") << "1.a.2" << false << "";
    // A dash announces a pre-release, so nothing after it makes the whole text invalid.
    QTest::newRow("dangling dash") << "1.2-" << false << "";
    // Twenty nines exceed even an unsigned 64-bit integer; the text has to be rejected rather than
    // wrapped to some other number.
    QTest::newRow("too long to be a number") << "1.99999999999999999999" << false << "";
}

void TestUpdate::versionParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, equalTo);
    const Version v = Version::parse(text);
    QCOMPARE(v.isValid(), valid);
    QVERIFY(v == Version::parse(equalTo));
    // Two unreadable versions are equal: neither is due for anything.
    if (!valid)
        QVERIFY(!(v < Version::parse(QString())));
}

void TestUpdate::checkOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Names the one signal expected: available, current or failed.
    QTest::addColumn<QString>("outcome");
    QTest::newRow("newer") << 200
                           << QByteArray(R"({"version":"1.2.0","url":"https://d.example/notes-1.2.0",)"
                                         R"("notes":"Faster search","sha256":"ab","size":42})")
                           << "available";
    QTest::newRow("same") << 200 << QByteArray(R"({"version":"1.1.1"})") << "current";
    // A feed behind the installed version is treated as up to date, so no downgrade is offered.
    QTest::newRow("older") << 200 << QByteArray(R"({"version":"1.0.9"})") << "current";
    // The status is fine but the body is not JSON, so success of the transfer alone must not count
    // as an answer.
    QTest::newRow("unreadable feed") << 200 << QByteArray("<html/>") << "failed";
    QTest::newRow("server error") << 500 << QByteArray() << "failed";
    QTest::newRow("missing feed") << 404 << QByteArray() << "failed";
}

void TestUpdate::checkOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    m_response.status = status;
    m_response.body = body;

    OmbrUpdate::Client client(config());
    QSignalSpy available(&client, &OmbrUpdate::Client::updateAvailable);
    QSignalSpy current(&client, &OmbrUpdate::Client::upToDate);
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    client.checkForUpdate();
    // Waits for whichever signal comes first; the sum must be one, so the branch below also proves
    // that the other two stayed silent.
    QTRY_COMPARE(available.count() + current.count() + failed.count(), 1);
    QCOMPARE(m_requests.size(), 1);
    // The client appends latest.json to the feed address, whose path ends in a slash.
    QCOMPARE(m_requests.first().rawPath, QByteArray("/notes/stable/latest.json"));

    if (outcome == "available") {
        QCOMPARE(available.count(), 1);
        // The spy stores signal arguments as QVariant, so the artifact has to be taken out by
        // type.
        const auto artifact = available.first().at(0).value<OmbrUpdate::Artifact>();
        QCOMPARE(artifact.version, QStringLiteral("1.2.0"));
        QCOMPARE(artifact.downloadUrl, QUrl(QStringLiteral("https://d.example/notes-1.2.0")));
        QCOMPARE(artifact.releaseNotes, QStringLiteral("Faster search"));
        QCOMPARE(artifact.sizeBytes, qint64(42));
    } else if (outcome == "current") {
        QCOMPARE(current.count(), 1);
    } else {
        QCOMPARE(failed.count(), 1);
    }
}

void TestUpdate::checkWithoutNetworkFails()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe afterwards leaves an address
    // where nothing listens, so the connection is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    OmbrUpdate::Config c = config();
    // The port must be read before the close, since a server that is not listening reports 0.
    c.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/notes/stable/").arg(probe.serverPort()));
    probe.close();

    OmbrUpdate::Client client(c);
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    QSignalSpy available(&client, &OmbrUpdate::Client::updateAvailable);
    client.checkForUpdate();
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(available.count(), 0);
    // Nothing is shown for a failed background check.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    // Without a feed address there is nothing to ask, yet the caller must still get checkFailed
    // instead of waiting forever.
    OmbrUpdate::Config unconfigured;
    OmbrUpdate::Client none(unconfigured);
    QSignalSpy noneFailed(&none, &OmbrUpdate::Client::checkFailed);
    none.checkForUpdate();
    QTRY_COMPARE(noneFailed.count(), 1);
}

void TestUpdate::manualCheckReportsThroughHandler()
{
    // Owns the dialog opened by the second check, so the dialog goes when this widget leaves
    // scope.
    QWidget parent;
    QStringList events;
    OmbrUpdate::StatusHandler handler;
    handler.progress = [&](const QString& text) { events << "progress:" + text; };
    handler.done = [&] { events << "done"; };
    handler.message = [&](const QString& text, int ms) {
        events << QStringLiteral("message:%1:%2").arg(text).arg(ms);
    };

    m_response.body = R"({"version":"1.1.1"})";
    OmbrUpdate::runManualCheck(config(), QStringLiteral("Ombrel Notes"), &parent, handler);
    // All three callbacks write to one list, which fixes their order: progress, then done, then
    // the message with its 4000 ms.
    QTRY_COMPARE(events.size(), 3);
    QVERIFY(events.at(0).startsWith("progress:"));
    QCOMPARE(events.at(1), QStringLiteral("done"));
    QCOMPARE(events.at(2), QStringLiteral("message:Ombrel Notes is up to date.:4000"));

    // Restarts the indexes, so the second check's events begin at 0 again.
    events.clear();
    m_response.body = R"({"version":"2.0.0","url":"https://d.example/x"})";
    OmbrUpdate::runManualCheck(config(), QStringLiteral("Ombrel Notes"), &parent, handler);
    // A newer version ends with done and no message; the result appears as a dialog instead.
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events.at(1), QStringLiteral("done"));
    QTRY_COMPARE(parent.findChildren<OmbrUpdate::UpdateDialog*>().size(), 1);
    // The check's own client is gone once it answered.
    QTRY_VERIFY(parent.findChildren<OmbrUpdate::Client*>().isEmpty());
}

void TestUpdate::updateDialogOffersOnlySecureDownloads()
{
    OmbrUpdate::Artifact artifact;
    artifact.version = QStringLiteral("1.2.0");
    artifact.releaseNotes = QStringLiteral("<b>not markup</b>");
    artifact.downloadUrl = QUrl(QStringLiteral("https://d.example/notes"));
    OmbrUpdate::UpdateDialog secure(artifact, QStringLiteral("1.1.1"), QStringLiteral("Ombrel Notes"));
    QVERIFY(secure.downloadButton()->isEnabled());
    const auto notes = secure.findChildren<QPlainTextEdit*>();
    QCOMPARE(notes.size(), 1);
    // The tags must come back literally; had they been read as markup, only the words between them
    // would remain.
    QCOMPARE(notes.first()->toPlainText(), QStringLiteral("<b>not markup</b>"));

    // Only the scheme differs from the first dialog's artifact, so that alone must turn the button
    // off.
    artifact.downloadUrl = QUrl(QStringLiteral("http://d.example/notes"));
    OmbrUpdate::UpdateDialog plain(artifact, QStringLiteral("1.1.1"), QStringLiteral("Ombrel Notes"));
    QVERIFY(!plain.downloadButton()->isEnabled());
}

void TestUpdate::feedbackKeepsTextUntilAccepted()
{
    OmbrFeedback::Config c;
    c.appId = QStringLiteral("notes");
    // Just host and port: the dialog adds the path /v1/feedback itself.
    c.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
    OmbrFeedback::FeedbackDialog dialog(c);
    QVERIFY(!dialog.sendButton()->isEnabled());
    dialog.messageField()->setPlainText(QStringLiteral("Search is great"));
    dialog.emailField()->setText(QStringLiteral("ann@example.com"));
    QVERIFY(dialog.sendButton()->isEnabled());

    m_response.status = 503;
    dialog.send();
    QTRY_COMPARE(m_requests.size(), 1);
    // The server records the request before the reply reaches the dialog, so the text and status
    // are read only once sending is possible again.
    QTRY_VERIFY(dialog.sendButton()->isEnabled());
    QCOMPARE(dialog.messageField()->toPlainText(), QStringLiteral("Search is great"));
    QVERIFY(dialog.statusLabel()->text().contains(QStringLiteral("could not be sent")));

    m_response.status = 200;
    // Sent again without retyping, so the payload checked below also proves that the failed
    // attempt kept the message and address.
    dialog.send();
    QTRY_COMPARE(m_requests.size(), 2);
    // Refers into the recorded list, so it stays valid only while no further request is added.
    const HttpRequest& request = m_requests.last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.rawPath, QByteArray("/v1/feedback"));
    const QJsonObject payload = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(payload.value("app_id").toString(), QStringLiteral("notes"));
    QCOMPARE(payload.value("message").toString(), QStringLiteral("Search is great"));
    QCOMPARE(payload.value("email").toString(), QStringLiteral("ann@example.com"));
    QTRY_VERIFY(dialog.statusLabel()->text().startsWith(QStringLiteral("Thank you")));
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
