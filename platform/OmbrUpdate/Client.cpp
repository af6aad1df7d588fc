/*
 * Fetches the feed's latest.json and compares its version with the configured one.
 * checkForUpdate() starts the request and finish() turns the reply into one signal: an update, up
 * to date, or a failure. m_reply marks a check under way and is cleared before any signal, so a
 * slot may start the next check.
 */
#include "OmbrUpdate/Client.h"

#include "OmbrUpdate/Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace OmbrUpdate {

Client::Client(const Config& config, QObject* parent)
    : QObject(parent), m_config(config), m_network(new QNetworkAccessManager(this))
{
}

Client::~Client() = default;

void Client::setTransferTimeout(int milliseconds)
{
    // Qt takes a transfer timeout of 0 as no timeout, so the value is kept at 1 or more.
    m_transferTimeoutMs = qMax(1, milliseconds);
}

QUrl Client::latestUrl(const Config& config)
{
    if (!config.feedUrl.isValid() || config.feedUrl.isRelative())
        return QUrl();
    QUrl base = config.feedUrl;
    QString path = base.path();
    // Resolving a relative name replaces the last path segment: without the slash, "/feed" would
    // give "/latest.json" instead of "/feed/latest.json".
    if (!path.endsWith(QLatin1Char('/')))
        base.setPath(path + QLatin1Char('/'));
    return base.resolved(QUrl(QStringLiteral("latest.json")));
}

void Client::checkForUpdate()
{
    if (m_reply)
        return;
    const QUrl url = latestUrl(m_config);
    if (!url.isValid()) {
        // Reported from the event loop, so the signal comes after this call returns, as it does
        // for a real request.
        QTimer::singleShot(0, this,
                           [this] { emit checkFailed(QStringLiteral("no update feed configured")); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void Client::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // A server's answer is reported by its code, as in "HTTP 404"; without one, Qt's error
        // text is used.
        emit checkFailed(status > 0 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
        return;
    }
    // Malformed JSON yields an empty object, whose missing version then fails the validity test
    // below.
    const QJsonObject feed =
        QJsonDocument::fromJson(reply->isOpen() ? reply->readAll() : QByteArray()).object();
    const Version latest = Version::parse(feed.value(QLatin1String("version")).toString());
    if (!latest.isValid()) {
        emit checkFailed(QStringLiteral("the update feed could not be read"));
        return;
    }
    // An equal or older release counts as up to date. An unreadable current version ranks lowest,
    // so any valid release is offered.
    if (!(Version::parse(m_config.currentVersion) < latest)) {
        emit upToDate();
        return;
    }
    Artifact artifact;
    // Stores the normalized form: "v1.2.0+5" is passed on as "1.2.0".
    artifact.version = latest.toString();
    artifact.downloadUrl = QUrl(feed.value(QLatin1String("url")).toString());
    artifact.releaseNotes = feed.value(QLatin1String("notes")).toString();
    artifact.sha256 = feed.value(QLatin1String("sha256")).toString();
    // Going through a variant also accepts a size written as a string; a missing size becomes 0.
    artifact.sizeBytes = feed.value(QLatin1String("size")).toVariant().toLongLong();
    emit updateAvailable(artifact);
}

} // namespace OmbrUpdate
