#include "app/SingleInstance.h"

#include "core/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace {

bool isPrivateFolderOfUser(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir() || info.ownerId() != ::getuid())
        return false;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (info.permissions() & others) == 0;
}

// A socket that someone else left at our path is not ours to talk to or remove.
bool belongsToSomeoneElse(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent), m_serverName(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketFolder()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolderOfUser(runtimeDir))
        return runtimeDir;
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("ombrel-notes-channel-") + QString::number(::getuid()));
}

QString SingleInstance::socketPath(const QString& serverName)
{
    return QDir(socketFolder()).filePath(serverName);
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::tryStart(const QString& message)
{
    if (handOver(message))
        return false;
    listen();
    return true;
}

bool SingleInstance::hasPrivateFolder()
{
    // Anyone may create names in the temporary folder: the socket lives in a folder of
    // our own there, and when that name is taken by someone else there is no channel.
    const QString folder = socketFolder();
    return folder == qEnvironmentVariable("XDG_RUNTIME_DIR") || Platform::ensureOwnPrivateFolder(folder);
}

bool SingleInstance::handOver(const QString& message)
{
    const QString path = socketPath(m_serverName);
    if (!hasPrivateFolder() || belongsToSomeoneElse(path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(500))
        return false;
    if (!message.isEmpty()) {
        socket.write(message.toUtf8());
        socket.flush();
        socket.waitForBytesWritten(1000);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::listen()
{
    if (m_server)
        return;
    if (!hasPrivateFolder()) {
        // Without a channel this process still runs; the data folder's lock keeps a
        // second one from writing the same database.
        qWarning().noquote() << "SingleInstance: the socket folder is not private:" << socketFolder();
        return;
    }
    // No instance answered: a socket left by one that ended abnormally goes first.
    const QString path = socketPath(m_serverName);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(path))
        qWarning().noquote() << "SingleInstance: failed to start server:" << m_server->errorString();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_incoming.insert(socket, Incoming());

        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            auto it = m_incoming.find(socket);
            if (it == m_incoming.end() || it->finished)
                return;
            it->data += socket->readAll();
            if (it->data.size() > kMaxMessageBytes) {
                qWarning() << "SingleInstance: dropped an oversized hand-over";
                finish(socket, false);
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket, true); });

        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            qWarning() << "SingleInstance: dropped a stalled hand-over";
            finish(socket, false);
        });
        timer->start(kConnectionTimeoutMs);

        // A sender that was quicker than us may already be gone.
        if (socket->state() == QLocalSocket::UnconnectedState)
            QTimer::singleShot(0, this, [this, socket] { finish(socket, true); });
    }
}

void SingleInstance::finish(QLocalSocket* socket, bool deliver)
{
    auto it = m_incoming.find(socket);
    if (it == m_incoming.end() || it->finished)
        return;
    it->finished = true;
    if (deliver && socket->bytesAvailable() > 0)
        it->data += socket->readAll();
    const QByteArray data = it->data;
    const bool oversized = data.size() > kMaxMessageBytes;
    m_incoming.erase(it);

    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->abort();
    socket->deleteLater();

    // The whole message is known only once the sender has gone: it may arrive in
    // several reads.
    if (deliver && !oversized)
        emit messageReceived(QString::fromUtf8(data));
}
