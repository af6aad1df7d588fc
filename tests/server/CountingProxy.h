#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QTcpServer>

// A local HTTP proxy that answers nothing. Installed as the application's proxy it
// stands in for the network: every request that would have left this machine reaches
// it instead, and is counted and dropped. The proxy in force before comes back when
// this one is destroyed.
class CountingProxy : public QObject
{
    Q_OBJECT

public:
    CountingProxy();
    ~CountingProxy() override;

    bool isListening() const { return m_server.isListening(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    const QNetworkProxy m_previous;
    int m_connections = 0;
};
