#pragma once

#include "OmbrUpdate/Config.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace OmbrUpdate {

// Asks the update feed whether a newer release than Config::currentVersion exists.
// Every check ends in exactly one of the three signals.
//
// The check runs by itself at every start, so whatever the feed's server does is
// bounded: the feed is asked for only over TLS or on this machine, a redirect is
// followed only within its origin (scheme, host and port), an answer is read only up
// to kMaxFeedBytes (the feed is a few hundred bytes) and a check still running at its
// deadline fails, however steadily the bytes trickle in.
class Client : public QObject
{
    Q_OBJECT

public:
    // Silence after which the check fails.
    static constexpr int kTransferTimeoutMs = 15000;
    // The most time a check takes from its request to its end.
    static constexpr int kDeadlineMs = 30000;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    explicit Client(const Config& config, QObject* parent = nullptr);
    ~Client() override;

    // Starts a check; a check already under way is not started twice.
    void checkForUpdate();
    void setTransferTimeout(int milliseconds);
    void setDeadline(int milliseconds);

    static QUrl latestUrl(const Config& config);

signals:
    void updateAvailable(const OmbrUpdate::Artifact& artifact);
    void upToDate();
    void checkFailed(const QString& message);

private:
    void failLater(const QString& message);
    // Takes what the reply has read so far; false once that is past the limit.
    bool absorb(QNetworkReply* reply);
    void abortWith(QNetworkReply* reply, const QString& reason);
    void finish(QNetworkReply* reply);

    const Config m_config;
    QNetworkAccessManager* const m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_feed;
    QString m_failure;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_deadlineMs = kDeadlineMs;
};

} // namespace OmbrUpdate
