#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// One parsed HTTP/1.1 request. Header names are lower-case.
struct HttpRequest {
    QByteArray method;
    QByteArray rawPath;   // as sent, still percent-encoded
    QStringList segments; // the path split at "/", each segment percent-decoded
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;   // answer this much later (the request was handled at once)
    bool drop = false; // close the connection without answering
    int dripMs = 0;    // send the body one byte every this many milliseconds
    // Further header lines, sent as given; a "Content-Length" among them replaces the
    // one the server would send.
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the body is made as the client takes it: called with the number of
    // bytes sent so far, it gives the next piece, or nothing once the body is whole.
    // Only a little is queued at a time, so an answer of any size never sits in memory.
    // The connection closes after such a body, which has no length unless headers
    // give one.
    std::function<QByteArray(qint64 sent)> stream;
};

// A small HTTP/1.1 server for tests. It listens on the loopback interface only,
// accepts only loopback peers and bounds everything a client can make it hold:
// header size, body size, connections and requests handled per read.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr int kMaxHeaderBytes = 16 * 1024;
    static constexpr int kMaxHeaders = 100;
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxRequestsPerRead = 16;
    static constexpr int kIdleTimeoutMs = 30000;
    // A refused body up to this size is read and thrown away before the connection
    // closes, so the client reads the refusal instead of a reset connection.
    static constexpr qint64 kMaxDiscardBytes = 64 * 1024 * 1024;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool listen();
    quint16 port() const;
    // Connections open now.
    int connectionCount() const { return int(m_connections.size()); }

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Answers every request with *response as it stands when the request arrives and
    // appends the request to *log, so a test sets the answer before it acts and then
    // checks what was sent. Both must outlive the server.
    void recordInto(QList<HttpRequest>* log, const HttpResponse* response)
    {
        setHandler([log, response](const HttpRequest& request) {
            log->append(request);
            return *response;
        });
    }

    // Requests whose body would exceed this are answered 413 and the connection closed.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

    static QByteArray reasonPhrase(int status);

    // Bytes read from and written to clients, headers included, since the start.
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesSent() const { return m_bytesSent; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false;  // a delayed answer is pending; later requests wait for it
        qint64 discard = 0; // bytes of a refused body still to be read and dropped
        bool closeWhenDrained = false;
        QTimer* idleTimer = nullptr;
    };

    void onNewConnection();
    void processBuffer(Connection* connection);
    void scheduleProcessing(QTcpSocket* socket);
    enum class ParseResult { Incomplete, Complete, Error };
    ParseResult parseRequest(Connection* connection, HttpRequest& request, HttpResponse& error);
    void respond(Connection* connection, const HttpResponse& response, bool closeAfter);
    void writeResponse(Connection* connection, const HttpResponse& response, bool closeAfter);
    void dripBody(Connection* connection, const QByteArray& body, bool closeAfter, int intervalMs);
    void streamBody(Connection* connection, const std::function<QByteArray(qint64)>& next);
    Connection* connectionOf(const QTcpSocket* socket) const;
    void dropConnection(Connection* connection);

    QTcpServer* const m_server;
    Handler m_handler;
    qint64 m_maxBodyBytes = 16 * 1024 * 1024;
    QList<Connection*> m_connections;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
};
