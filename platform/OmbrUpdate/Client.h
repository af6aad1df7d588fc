#pragma once

#include "OmbrUpdate/Config.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace OmbrUpdate {

// Asks the update feed whether a newer release than Config::currentVersion exists.
// Every check ends in exactly one of the three signals.
class Client : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTransferTimeoutMs = 15000;

    explicit Client(const Config& config, QObject* parent = nullptr);
    ~Client() override;

    // Starts a check; a check already under way is not started twice.
    void checkForUpdate();
    void setTransferTimeout(int milliseconds);

    static QUrl latestUrl(const Config& config);

signals:
    void updateAvailable(const OmbrUpdate::Artifact& artifact);
    void upToDate();
    void checkFailed(const QString& message);

private:
    void finish(QNetworkReply* reply);

    const Config m_config;
    QNetworkAccessManager* const m_network;
    QPointer<QNetworkReply> m_reply;
    int m_transferTimeoutMs = kTransferTimeoutMs;
};

} // namespace OmbrUpdate
