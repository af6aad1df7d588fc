#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps the program to one running instance per user. The first process listens on a
// local socket; a later launch connects, writes its launch message and exits.
//
// The socket lives where only this user can reach it: in XDG_RUNTIME_DIR when that is
// a private folder of the user, else in a folder of the user's own (0700, checked to be
// the user's) in the temporary folder, named with the user id; the server allows only
// the user's own connections. One connection carries one UTF-8 message, read until the
// sender disconnects.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // A hand-over longer than this is not a launch message; the connection is dropped.
    static constexpr int kMaxMessageBytes = 4096;
    // A sender that neither finishes nor disconnects within this time is dropped.
    static constexpr int kConnectionTimeoutMs = 5000;

    SingleInstance(const QString& serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // False when a running instance took the message (this process should end); true
    // when this process is now the first instance, also when listening failed.
    bool tryStart(const QString& message);
    // The two halves of tryStart: true when a running instance took the message; and
    // listening as the first instance, a failure being only logged.
    bool handOver(const QString& message);
    void listen();

    // The folder that holds the socket, and the socket path used for a server name.
    static QString socketFolder();
    static QString socketPath(const QString& serverName);
    bool isListening() const;

signals:
    void messageReceived(const QString& message);

private:
    struct Incoming {
        QByteArray data;
        bool finished = false;
    };

    static bool hasPrivateFolder();
    void onNewConnection();
    void finish(QLocalSocket* socket, bool deliver);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, Incoming> m_incoming;
};
