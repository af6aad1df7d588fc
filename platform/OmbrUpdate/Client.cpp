/*
 * Fetches latest.json from the configured feed, compares its version with the installed one and
 * reports the result by signal. checkForUpdate starts one request at a time and collects the
 * answer through absorb, within a size limit and a deadline. A limit that is passed goes through
 * abortWith, which records the reason in m_failure; every started request ends in finish, which
 * emits checkFailed, upToDate or updateAvailable. m_reply names the current request, so late
 * events from an earlier reply are ignored.
 */
#include "OmbrUpdate/Client.h"

#include "OmbrAccount/Transport.h"
#include "OmbrUpdate/Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace OmbrUpdate {

Client::Client(const Config& config, QObject* parent)
    : QObject(parent), m_config(config), m_network(new QNetworkAccessManager(this))
{
}

Client::~Client() = default;

void Client::setTransferTimeout(int milliseconds)
{
    // At least 1, because Qt takes a transfer timeout of 0 as none at all. A new value applies
    // from the next check.
    m_transferTimeoutMs = qMax(1, milliseconds);
}

QUrl Client::latestUrl(const Config& config)
{
    if (!config.feedUrl.isValid() || config.feedUrl.isRelative())
        return QUrl();
    QUrl base = config.feedUrl;
    QString path = base.path();
    // Resolving replaces whatever follows the last slash: /feed/ gives /feed/latest.json, but
    // /feed would give /latest.json.
    if (!path.endsWith(QLatin1Char('/')))
        base.setPath(path + QLatin1Char('/'));
    return base.resolved(QUrl(QStringLiteral("latest.json")));
}

void Client::setDeadline(int milliseconds)
{
    m_deadlineMs = qMax(1, milliseconds);
}

void Client::failLater(const QString& message)
{
    // Queued so that the signal comes after checkForUpdate has returned, as it does for network
    // failures; it is dropped if the client is destroyed first.
    QTimer::singleShot(0, this, [this, message] { emit checkFailed(message); });
}

void Client::checkForUpdate()
{
    if (m_reply)
        return;
    const QUrl url = latestUrl(m_config);
    if (!url.isValid()) {
        failLater(QStringLiteral("no update feed configured"));
        return;
    }
    // What the feed says decides which download the user is offered.
    if (!OmbrAccount::isCredentialSafeUrl(url)) {
        failLater(QStringLiteral("the update feed is not on an encrypted connection"));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    // Redirects must keep scheme, host and port, so the encryption check above also holds for the
    // address that finally answers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    m_feed.clear();
    m_failure.clear();
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // The reply holds back the line instead of piling up what the feed sends.
    reply->setReadBufferSize(kMaxFeedBytes);
    // The transfer timeout only catches silence; this timer limits the whole request, even one
    // that keeps trickling. As a child of the reply it goes away with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            [this, reply] { abortWith(reply, QStringLiteral("the update feed did not answer in time")); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply && m_failure.isEmpty() && !absorb(reply))
            abortWith(reply, QStringLiteral("the update feed is too large"));
    });
    // An announced length past the limit ends the check before its first byte.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the larger of the two values is tested.
        if (reply == m_reply && m_failure.isEmpty() && qMax(received, total) > kMaxFeedBytes)
            abortWith(reply, QStringLiteral("the update feed is too large"));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    deadline->start(m_deadlineMs);
}

bool Client::absorb(QNetworkReply* reply)
{
    if (!reply->isOpen())
        return true;
    // Never more than one byte past the limit is kept: enough to know it was passed.
    m_feed.append(reply->read(kMaxFeedBytes + 1 - m_feed.size()));
    return m_feed.size() <= kMaxFeedBytes;
}

void Client::abortWith(QNetworkReply* reply, const QString& reason)
{
    if (reply != m_reply || !m_failure.isEmpty())
        return;
    // Recorded before abort(), which can run finish from inside the call; finish would otherwise
    // report Qt's own cancellation error.
    m_failure = reason;
    reply->abort();
    // abort() normally finishes the reply at once; if it did not, it is finished here.
    finish(reply);
}

void Client::finish(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    reply->deleteLater();
    // Makes a second call for the same reply, such as the one at the end of abortWith, return at
    // the test above.
    m_reply = nullptr;
    if (!m_failure.isEmpty()) {
        emit checkFailed(m_failure);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // A 404 reads "HTTP 404"; a refused connection has no status, so Qt's error text is used.
        emit checkFailed(status > 0 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
        return;
    }
    // Picks up bytes that arrived after the last readyRead, and applies the size limit to them
    // too.
    if (!absorb(reply)) {
        emit checkFailed(QStringLiteral("the update feed is too large"));
        return;
    }
    // Anything that is not a JSON object yields an empty one, so its version is an empty text. The
    // exchange also releases the buffer.
    const QJsonObject feed = QJsonDocument::fromJson(std::exchange(m_feed, {})).object();
    const Version latest = Version::parse(feed.value(QLatin1String("version")).toString());
    if (!latest.isValid()) {
        emit checkFailed(QStringLiteral("the update feed could not be read"));
        return;
    }
    // An installed version equal to or newer than the feed's counts as up to date, so no downgrade
    // is offered.
    if (!(Version::parse(m_config.currentVersion) < latest)) {
        emit upToDate();
        return;
    }
    Artifact artifact;
    artifact.version = latest.toString();
    artifact.downloadUrl = QUrl(feed.value(QLatin1String("url")).toString());
    artifact.releaseNotes = feed.value(QLatin1String("notes")).toString();
    artifact.sha256 = feed.value(QLatin1String("sha256")).toString();
    // Going through QVariant accepts the size as a number or as numeric text; a missing one
    // becomes 0.
    artifact.sizeBytes = feed.value(QLatin1String("size")).toVariant().toLongLong();
    emit updateAvailable(artifact);
}

} // namespace OmbrUpdate
