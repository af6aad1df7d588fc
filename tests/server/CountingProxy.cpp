/*
 * Replaces the application proxy for the lifetime of the object and aborts whatever connects.
 */
#include "CountingProxy.h"

#include <QTcpSocket>

CountingProxy::CountingProxy() : m_previous(QNetworkProxy::applicationProxy())
{
    // If listening fails the previous proxy stays in force and nothing is counted, so check
    // isListening() first.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return;
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.serverPort()));
}

CountingProxy::~CountingProxy()
{
    QNetworkProxy::setApplicationProxy(m_previous);
}
