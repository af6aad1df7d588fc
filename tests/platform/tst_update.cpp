/*
 * Tests version comparison, the update check and the update and feedback dialogs through their
 * public classes, with the network tests talking to an HTTP server on 127.0.0.1. A fresh server is
 * started before a test runs and shares a request list and a canned response with it through
 * pointers, so a test sets the response, triggers a check or a send, then reads back what arrived.
 * Results come back as signals, handler callbacks or widget state while the event loop spins,
 * which is why most expectations retry rather than compare once. Signal spies are created before
 * the action they watch, so a signal emitted directly inside the call is counted too.
 */
#include "OmbrFeedback/FeedbackDialog.h"
#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/Update.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/Version.h"
#include "OmbrUpdate/WhatsNewDialog.h"
#include "server/CountingProxy.h"
#include "server/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using OmbrUpdate::Version;

namespace {

// What of this process is in memory now.
qint64 residentBytes()
{
    // The kernel generates this file on each read, so opening it again gives a current figure.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // Fields are counted in pages and the second is the resident set: 5000 pages of 4096 bytes
    // give 20,480,000 bytes. value(1) yields an empty array, and so 0, when the field is absent.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace

// Qt Test calls the private slots by name. A slot ending in _data fills a table for the slot it is
// named after, which then runs once per row, with init() and cleanup() around each row.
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
    void hugeFeedEndsAtTheLimit_data();
    void hugeFeedEndsAtTheLimit();
    void slowFeedEndsAtTheDeadline();
    void redirects_data();
    void redirects();
    void plainHttpGoesOnlyToThisMachine();
    void feedbackKeepsTextUntilAccepted();

private:
    // Reads the port of the running server, so it can be called only between init() and cleanup().
    // The version 1.1.1 is the yardstick for the feed bodies in the tests: 1.2.0 is an update,
    // 1.1.1 and 1.0.9 are not.
    OmbrUpdate::Config config() const
    {
        OmbrUpdate::Config c;
        c.appId = QStringLiteral("notes");
        c.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/notes/stable/").arg(m_server->port()));
        c.currentVersion = QStringLiteral("1.1.1");
        return c;
    }

    TestDataDir m_data;
    // Created in init() and deleted in cleanup(), so it is null between tests.
    TestHttpServer* m_server = nullptr;
    // Written by the server through the pointer given in init(); redirects() installs its own
    // handler and has to append here itself.
    QList<HttpRequest> m_requests;
    // Tests fill this in after the server already holds its address, and
    // feedbackKeepsTextUntilAccepted() changes the status between two sends.
    HttpResponse m_response;
};

void TestUpdate::init()
{
    // Both shared members go back to their defaults first, so a status, header or stream callback
    // set by the previous test or row cannot leak into this one.
    m_requests.clear();
    m_response = HttpResponse();
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_server->recordInto(&m_requests, &m_response);
}

// Also runs after a failed test, which returns early from its function. A window left behind would
// break checkWithoutNetworkFails(), which expects no top-level widgets at all.
void TestUpdate::cleanup()
{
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
    // As text, "1.10.0" would sort before "1.9.9", because '1' is less than '9'.
    QTest::newRow("numeric, not text") << "1.9.9"
                                       << "1.10.0";
    // The first differing number decides: 1 is below 2, so 99 against 0 is not considered.
    QTest::newRow("major beats minor") << "1.99"
                                       << "2.0";
    QTest::newRow("never recorded") << ""
                                    << "1.1.1";
    // An unreadable version sorts below even a very low readable one.
    QTest::newRow("garbage counts as older") << "not a version"
                                             << "0.0.1";
    QTest::newRow("pre-release below release") << "1.2.0-beta"
                                               << "1.2.0";
    // Identifiers after the dash are split at dots and digits compare as numbers, so 2 is below 10
    // although "10" sorts first as text.
    QTest::newRow("pre-release numbers") << "1.2.0-beta.2"
                                         << "1.2.0-beta.10";
    QTest::newRow("pre-release words") << "1.2.0-alpha"
                                       << "1.2.0-beta";
    QTest::newRow("numeric id below word") << "1.0.0-1"
                                           << "1.0.0-alpha";
    QTest::newRow("shorter pre-release first") << "1.0.0-rc"
                                               << "1.0.0-rc.1";
    // The main numbers decide before any pre-release tag: 1.2 is above 1.1, whatever follows the
    // dash.
    QTest::newRow("pre-release of a newer version") << "1.1.1"
                                                    << "1.2.0-beta";
}

void TestUpdate::versionOrder()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    const Version a = Version::parse(lower);
    const Version b = Version::parse(higher);
    // Checks both directions and each operator separately, so an ordering that calls two versions
    // less than each other, or an operator that disagrees with the others, fails here.
    QVERIFY(a < b);
    QVERIFY(!(b < a));
    QVERIFY(b > a);
    QVERIFY(a != b);
}

void TestUpdate::versionParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("equalTo");
    QTest::newRow("plain") << "1.1.1" << true << "1.1.1";
    QTest::newRow("missing numbers are zero") << "1.1" << true << "1.1.0";
    QTest::newRow("leading v") << "v1.2" << true << "1.2.0";
    QTest::newRow("spaces") << "  1.2.3 " << true << "1.2.3";
    QTest::newRow("build metadata ignored") << "1.2.0+build.7" << true << "1.2.0";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("empty part") << "1..2" << false << "";
    QTest::newRow("negative") << "-1.0" << false << "";
    QTest::newRow("letters in numbers") << "1.a.2" << false << "";
    QTest::newRow("dangling dash") << "1.2-" << false << "";
    // The second number has twenty digits and exceeds even an unsigned 64-bit integer, so it must
    // be rejected rather than wrapped or clamped.
    QTest::newRow("too long to be a number") << "1.99999999999999999999" << false << "";
}

void TestUpdate::versionParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, equalTo);
    const Version v = Version::parse(text);
    QCOMPARE(v.isValid(), valid);
    // Compares parsed values, not text, so "v1.2" and "1.2.0" have to end up with the same
    // numbers.
    QVERIFY(v == Version::parse(equalTo));
    // Two unreadable versions are equal: neither is due for anything.
    if (!valid)
        QVERIFY(!(v < Version::parse(QString())));
}

void TestUpdate::checkOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    // The two raw literals are joined by the compiler into one JSON object.
    QTest::newRow("newer") << 200
                           << QByteArray(R"({"version":"1.2.0","url":"https://d.example/notes-1.2.0",)"
                                         R"("notes":"Faster search","sha256":"ab","size":42})")
                           << "available";
    QTest::newRow("same") << 200 << QByteArray(R"({"version":"1.1.1"})") << "current";
    QTest::newRow("older") << 200 << QByteArray(R"({"version":"1.0.9"})") << "current";
    // A successful status is not enough: a body that is no JSON object must count as a failure,
    // not as being up to date.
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
    // Waits for whichever of the three signals comes first, so a wrong outcome is reported by the
    // comparisons below instead of by a timeout.
    QTRY_COMPARE(available.count() + current.count() + failed.count(), 1);
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.first().rawPath, QByteArray("/notes/stable/latest.json"));

    if (outcome == "available") {
        QCOMPARE(available.count(), 1);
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
    // Borrows a free port from the system and gives it back, so that nothing listens there and the
    // connection is refused. The port has to be read before close(), since a closed server reports
    // 0.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    OmbrUpdate::Config c = config();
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

    // With no feed configured, the check must still end in checkFailed rather than in silence.
    OmbrUpdate::Config unconfigured;
    OmbrUpdate::Client none(unconfigured);
    QSignalSpy noneFailed(&none, &OmbrUpdate::Client::checkFailed);
    none.checkForUpdate();
    QTRY_COMPARE(noneFailed.count(), 1);
}

void TestUpdate::manualCheckReportsThroughHandler()
{
    QWidget parent;
    QStringList events;
    OmbrUpdate::StatusHandler handler;
    // The callbacks append to one list, so the test checks their order as well as their content.
    handler.progress = [&](const QString& text) { events << "progress:" + text; };
    handler.done = [&] { events << "done"; };
    handler.message = [&](const QString& text, int ms) {
        events << QStringLiteral("message:%1:%2").arg(text).arg(ms);
    };

    m_response.body = R"({"version":"1.1.1"})";
    OmbrUpdate::runManualCheck(config(), QStringLiteral("Ombrel Notes"), &parent, handler);
    QTRY_COMPARE(events.size(), 3);
    QVERIFY(events.at(0).startsWith("progress:"));
    QCOMPARE(events.at(1), QStringLiteral("done"));
    // The trailing 4000 is the handler's second argument, the display time in milliseconds.
    QCOMPARE(events.at(2), QStringLiteral("message:Ombrel Notes is up to date.:4000"));

    events.clear();
    m_response.body = R"({"version":"2.0.0","url":"https://d.example/x"})";
    OmbrUpdate::runManualCheck(config(), QStringLiteral("Ombrel Notes"), &parent, handler);
    // When an update is found there are two events, not three: progress and done, with the dialog
    // taking the place of the message.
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
    // Had the notes been read as rich text, the tags would be missing from the plain text.
    QCOMPARE(notes.first()->toPlainText(), QStringLiteral("<b>not markup</b>"));

    // Only the scheme differs from the first dialog, so the disabled button can be put down to
    // that alone.
    artifact.downloadUrl = QUrl(QStringLiteral("http://d.example/notes"));
    OmbrUpdate::UpdateDialog plain(artifact, QStringLiteral("1.1.1"), QStringLiteral("Ombrel Notes"));
    QVERIFY(!plain.downloadButton()->isEnabled());
}

void TestUpdate::hugeFeedEndsAtTheLimit_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("length announced") << true;
    QTest::newRow("no length, until the line closes") << false;
}

void TestUpdate::hugeFeedEndsAtTheLimit()
{
    QFETCH(bool, announced);
    // A first check sets up what every check needs (the network thread, its buffers),
    // so that what the huge one adds stands alone.
    m_response.body = R"({"version":"1.1.1"})";
    {
        // The inner scope destroys this client before the baseline is measured.
        OmbrUpdate::Client warm(config());
        QSignalSpy current(&warm, &OmbrUpdate::Client::upToDate);
        warm.checkForUpdate();
        QTRY_COMPARE(current.count(), 1);
    }

    // 3 GiB is 3,221,225,472, beyond a 32-bit int, so the cast has to come before the shift.
    constexpr qint64 kFeedBytes = qint64(3) << 30;
    // Past this much more memory the test stops the feed itself: the check has lost.
    constexpr qint64 kGiveUpBytes = qint64(128) << 20;
    // The notes string is left open on purpose of the filler: the x bytes continue it, and the
    // JSON is never completed.
    const QByteArray opening = R"({"version":"9.0.0","notes":")";
    const QByteArray filler(64 * 1024, 'x');
    qint64 streamed = 0;
    bool givenUp = false;
    // Called with the bytes sent so far and returns the next chunk; an empty one ends the body.
    // The opening has 28 bytes, then come chunks of 65,536, and the last is cut to 65,508 so that
    // the total equals the announced length exactly.
    m_response.stream = [&](qint64 sent) {
        streamed = sent;
        if (sent >= kFeedBytes || givenUp)
            return QByteArray();
        return sent == 0 ? opening : filler.left(int(qMin<qint64>(filler.size(), kFeedBytes - sent)));
    };
    // With the header the size is known before any body arrives; without it the client has to
    // count what it receives. Both rows must end in the same error.
    if (announced)
        m_response.headers = {{"Content-Length", QByteArray::number(kFeedBytes)}};

    const qint64 baseline = residentBytes();
    qint64 peak = 0;
    QTimer sampler;
    // Peak starts at 0 and only grows, so dips below the baseline are ignored. Once givenUp is set
    // it stays set, and the stream callback ends the feed at its next call.
    connect(&sampler, &QTimer::timeout, this, [&] {
        peak = qMax(peak, residentBytes() - baseline);
        givenUp = givenUp || peak > kGiveUpBytes;
    });
    sampler.start(2);
    OmbrUpdate::Client client(config());
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    QSignalSpy available(&client, &OmbrUpdate::Client::updateAvailable);
    QSignalSpy current(&client, &OmbrUpdate::Client::upToDate);
    client.checkForUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count() + available.count() + current.count(), 1, 30000);
    sampler.stop();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("the update feed is too large"));
    // The shift binds tighter than the comparison, so the bound is 4 MiB, or 4,194,304 bytes.
    QVERIFY2(peak < qint64(4) << 20, qPrintable(QStringLiteral("%1 bytes more memory").arg(peak)));
    // The client hung up: the feed stopped far short of its 3 GiB.
    QTRY_COMPARE(m_server->connectionCount(), 0);
    // Counts what the server handed out, which can run ahead of what the client read because
    // sockets buffer. The bound of 32 MiB is about one percent of the full feed.
    QVERIFY2(streamed < qint64(32) << 20, qPrintable(QStringLiteral("%1 bytes sent").arg(streamed)));
}

void TestUpdate::slowFeedEndsAtTheDeadline()
{
    // One byte a second keeps the line from ever falling silent.
    m_response.body = R"({"version":"9.0.0","url":"https://d.example/x"})";
    // The body has 47 bytes, so it would take some 47 seconds to arrive whole. It describes a
    // valid newer version, so a client that waited for the end would report an update.
    m_response.dripMs = 1000;
    OmbrUpdate::Client client(config());
    // Set before the check starts. The wait below allows 10 seconds, far more than this deadline
    // but far less than the whole body needs.
    client.setDeadline(400);
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    QSignalSpy available(&client, &OmbrUpdate::Client::updateAvailable);
    client.checkForUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("the update feed did not answer in time"));
    QCOMPARE(available.count(), 0);
    QTRY_COMPARE(m_server->connectionCount(), 0);
}

void TestUpdate::redirects_data()
{
    QTest::addColumn<QString>("location"); // {own}: this server's port, {other}: the other one's
    QTest::addColumn<bool>("followed");
    QTest::newRow("same origin") << "http://127.0.0.1:{own}/notes/stable/moved.json" << true;
    QTest::newRow("relative") << "/notes/stable/moved.json" << true;
    QTest::newRow("other port") << "http://127.0.0.1:{other}/notes/stable/moved.json" << false;
    // Both names reach this same machine, yet the redirect must be refused: an origin is scheme,
    // host and port as written, not where the name leads.
    QTest::newRow("other host") << "http://localhost:{own}/notes/stable/moved.json" << false;
    QTest::newRow("other scheme") << "https://127.0.0.1:{own}/notes/stable/moved.json" << false;
}

void TestUpdate::redirects()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);
    TestHttpServer other;
    QVERIFY(other.listen());
    QList<HttpRequest> elsewhere;
    HttpResponse newer;
    newer.body = R"({"version":"9.0.0","url":"https://d.example/x"})";
    // The other server would also offer 9.0.0, so following a redirect there shows up both as an
    // available update and as an entry in this list.
    other.recordInto(&elsewhere, &newer);
    const QByteArray target = QString(location)
                                  .replace(QLatin1String("{own}"), QString::number(m_server->port()))
                                  .replace(QLatin1String("{other}"), QString::number(other.port()))
                                  .toUtf8();
    // Takes over from the recording set up in init(). The feed path gets a 302 to the target, and
    // the moved path gets the newer version.
    m_server->setHandler([&](const HttpRequest& request) {
        m_requests.append(request);
        if (request.rawPath.endsWith("/moved.json"))
            return newer;
        HttpResponse moved;
        moved.status = 302;
        moved.headers = {{"Location", target}};
        return moved;
    });

    OmbrUpdate::Client client(config());
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    QSignalSpy available(&client, &OmbrUpdate::Client::updateAvailable);
    client.checkForUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count() + available.count(), 1, 10000);
    QCOMPARE(available.count(), followed ? 1 : 0);
    // A followed redirect makes two requests, the feed and then moved.json; a refused one stops
    // after the first.
    QCOMPARE(m_requests.size(), followed ? 2 : 1);
    // A count of 0 would pass at once, so a stray request gets time to arrive before the
    // comparison.
    QTest::qWait(50);
    QCOMPARE(elsewhere.size(), 0);
}

void TestUpdate::plainHttpGoesOnlyToThisMachine()
{
    // A local proxy stands in for the network: it would see any request that left.
    const CountingProxy proxy;
    QVERIFY(proxy.isListening());

    OmbrUpdate::Config plain = config();
    plain.feedUrl = QUrl(QStringLiteral("http://updates.example.com/notes/stable/"));
    OmbrUpdate::Client client(plain);
    QSignalSpy failed(&client, &OmbrUpdate::Client::checkFailed);
    client.checkForUpdate();
    QTRY_COMPARE(failed.count(), 1);
    // The exact reason matters: a failed lookup or connection would also emit checkFailed, but
    // would not show that the address was refused for its scheme.
    QCOMPARE(failed.first().at(0).toString(),
             QStringLiteral("the update feed is not on an encrypted connection"));

    OmbrFeedback::Config feedback;
    feedback.appId = QStringLiteral("notes");
    feedback.endpoint = QUrl(QStringLiteral("http://feedback.example.com"));
    OmbrFeedback::FeedbackDialog dialog(feedback);
    dialog.messageField()->setPlainText(QStringLiteral("Private thoughts"));
    // Must be registered before send(). Qt Test fails the test if the expected warning does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unencrypted connection")));
    dialog.send();
    // Compared without waiting, so the refusal has to happen inside send() itself. The text stays
    // and the button remains usable.
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("Feedback cannot be sent from this installation."));
    QCOMPARE(dialog.messageField()->toPlainText(), QStringLiteral("Private thoughts"));
    QVERIFY(dialog.sendButton()->isEnabled());

    QTest::qWait(100);
    QCOMPARE(proxy.connections(), 0);
}

void TestUpdate::feedbackKeepsTextUntilAccepted()
{
    OmbrFeedback::Config c;
    c.appId = QStringLiteral("notes");
    c.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
    OmbrFeedback::FeedbackDialog dialog(c);
    // The button follows the message field: disabled while it is empty, enabled once it has text.
    QVERIFY(!dialog.sendButton()->isEnabled());
    dialog.messageField()->setPlainText(QStringLiteral("Search is great"));
    dialog.emailField()->setText(QStringLiteral("ann@example.com"));
    QVERIFY(dialog.sendButton()->isEnabled());

    m_response.status = 503;
    dialog.send();
    QTRY_COMPARE(m_requests.size(), 1);
    // The recorded request shows only that the server received it; the reply is still on its way,
    // so the button's return is waited for before the text and status are checked.
    QTRY_VERIFY(dialog.sendButton()->isEnabled());
    QCOMPARE(dialog.messageField()->toPlainText(), QStringLiteral("Search is great"));
    QVERIFY(dialog.statusLabel()->text().contains(QStringLiteral("could not be sent")));

    m_response.status = 200;
    dialog.send();
    QTRY_COMPARE(m_requests.size(), 2);
    // The reference points into the list and stays usable because nothing more is sent in this
    // test.
    const HttpRequest& request = m_requests.last();
    QCOMPARE(request.method, QByteArray("POST"));
    // The endpoint was given without a path, so the dialog supplies this one.
    QCOMPARE(request.rawPath, QByteArray("/v1/feedback"));
    const QJsonObject payload = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(payload.value("app_id").toString(), QStringLiteral("notes"));
    QCOMPARE(payload.value("message").toString(), QStringLiteral("Search is great"));
    QCOMPARE(payload.value("email").toString(), QStringLiteral("ann@example.com"));
    QTRY_VERIFY(dialog.statusLabel()->text().startsWith(QStringLiteral("Thank you")));
}

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
