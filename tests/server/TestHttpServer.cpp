/*
 * Runs a small HTTP/1.x server on the loopback address inside the process and hands each parsed
 * request to a single handler. Bytes go from the socket into a per-connection buffer, parseRequest
 * cuts whole requests off its front, and respond sends the answer at once, late, byte by byte or
 * as a stream. Everything runs on the event loop, and the shared state is the connection list,
 * which callbacks search by socket because an entry may be gone by the time they run. While a
 * connection is busy with a slow answer, its later requests stay in the buffer, so answers keep
 * the order of the requests.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

bool isLoopback(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    // An IPv4 peer can arrive mapped into IPv6 on a dual-stack socket.
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok && QHostAddress(v4).isLoopback();
}

// Parses a decimal Content-Length; -1 for anything that is not plain digits.
qint64 parseLength(const QByteArray& text)
{
    // Eighteen digits is the cap because any such number fits a qint64, so the conversion below
    // cannot overflow. A sign is refused too: "+5" and "-1" both give -1.
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 18)
        return -1;
    for (char c : trimmed) {
        if (c < '0' || c > '9')
            return -1;
    }
    return trimmed.toLongLong();
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    m_server->close();
    // The member list is emptied before any socket is aborted, so a lookup triggered during
    // teardown finds no entry. The local copy is what gets walked and deleted.
    const QList<Connection*> connections = m_connections;
    m_connections.clear();
    for (Connection* connection : connections) {
        if (connection->socket) {
            // Aborting emits disconnected, whose handler must not see a half-destroyed server.
            disconnect(connection->socket, nullptr, this, nullptr);
            connection->socket->abort();
        }
        delete connection;
    }
}

bool TestHttpServer::listen()
{
    // Port 0 lets the system choose a free port, so port() is meaningful only after this has
    // succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QByteArray TestHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // A status without a phrase of its own still gets a valid status line, for example "HTTP/1.1
    // 418 Status".
    default:
        return "Status";
    }
}

void TestHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!isLoopback(socket->peerAddress()) || m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new Connection;
        connection->socket = socket;
        // As a child of the socket, the timer disappears with it.
        connection->idleTimer = new QTimer(socket);
        connection->idleTimer->setSingleShot(true);
        connection->idleTimer->setInterval(kIdleTimeoutMs);
        m_connections.append(connection);

        // A busy connection is left alone when the timer fires. The timer is single-shot and stays
        // stopped until a read or a write starts it again.
        connect(connection->idleTimer, &QTimer::timeout, socket, [this, socket] {
            for (Connection* c : std::as_const(m_connections)) {
                if (c->socket == socket && !c->busy) {
                    dropConnection(c);
                    return;
                }
            }
        });
        // The socket is captured rather than the Connection, which may be deleted while the socket
        // still exists. The loops here must be left right after the call, because it can change
        // the list being walked.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            for (Connection* c : std::as_const(m_connections)) {
                if (c->socket == socket) {
                    processBuffer(c);
                    return;
                }
            }
        });
        // This is the normal place where an entry is freed. It also runs inside dropConnection
        // when abort() emits the signal, hence the check there on who removed the entry. The
        // socket is deleted later because it is still emitting.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            for (Connection* c : std::as_const(m_connections)) {
                if (c->socket == socket) {
                    m_connections.removeOne(c);
                    delete c;
                    break;
                }
            }
            socket->deleteLater();
        });
        connection->idleTimer->start();
        // Data that came in before readyRead was connected would otherwise wait for a signal that
        // may not come again.
        if (socket->bytesAvailable() > 0)
            processBuffer(connection);
    }
}

// Reads what the socket holds and answers the complete requests in it. The connection may have
// been deleted when this returns, so callers must not use it afterwards without checking the list.
void TestHttpServer::processBuffer(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    connection->idleTimer->start();
    // These bytes are the rest of a refused body. They are read and thrown away because closing a
    // socket with unread input can reset the connection, and the client might then lose the error
    // answer.
    if (connection->discard > 0) {
        const QByteArray dropped = socket->read(connection->discard);
        m_bytesReceived += dropped.size();
        connection->discard -= dropped.size();
        if (connection->discard > 0)
            return;
        // Set once the error answer has been written. If that answer is still being delayed, the
        // flag is off and writeResponse closes the connection itself.
        if (connection->closeWhenDrained) {
            socket->disconnectFromHost();
            return;
        }
    }
    // Never hold more than one request's worth of bytes.
    const qint64 limit = kMaxHeaderBytes + m_maxBodyBytes + 64 * 1024;
    const qint64 room = limit - connection->buffer.size();
    if (room > 0) {
        const QByteArray read = socket->read(room);
        m_bytesReceived += read.size();
        connection->buffer.append(read);
    }

    // The bound keeps one client with many queued requests from holding up the event loop. A
    // delayed, dripped or streamed answer sets busy and ends the loop early.
    for (int handled = 0; handled < kMaxRequestsPerRead && !connection->busy; ++handled) {
        HttpRequest request;
        HttpResponse error;
        const ParseResult result = parseRequest(connection, request, error);
        if (result == ParseResult::Incomplete) {
            if (socket->bytesAvailable() > 0) {
                // A full buffer that still holds no whole request will never hold one;
                // otherwise the bytes left in the socket are read on the next turn.
                if (connection->buffer.size() >= limit)
                    dropConnection(connection);
                else
                    scheduleProcessing(socket);
            }
            return;
        }
        if (result == ParseResult::Error) {
            // The connection closes after a parse error, since the start of the next request can
            // no longer be relied on.
            respond(connection, error, true);
            // The rest of a refused body may be waiting already; no new data may come
            // to announce it.
            if (m_connections.contains(connection) && connection->discard > 0 && socket->bytesAvailable() > 0)
                processBuffer(connection);
            return;
        }
        HttpResponse response;
        if (m_handler) {
            response = m_handler(request);
        } else {
            response.status = 404;
            response.body = "{\"error\":\"no handler\"}";
        }
        const bool closeAfter = request.header("connection").toLower() == "close";
        respond(connection, response, closeAfter);
        // A handler may have dropped the connection or the socket may be gone.
        if (!m_connections.contains(connection) || !connection->socket)
            return;
    }
    // More complete requests may be waiting; take them on the next turn of the loop.
    if (!connection->busy && !connection->buffer.isEmpty())
        scheduleProcessing(socket);
}

// Needed because readyRead is not repeated for bytes that have already arrived. The guarded
// pointer turns the call into a no-op if the socket is deleted before the next turn.
void TestHttpServer::scheduleProcessing(QTcpSocket* socket)
{
    QPointer<QTcpSocket> guard = socket;
    QTimer::singleShot(0, this, [this, guard] {
        for (Connection* c : std::as_const(m_connections)) {
            if (guard && c->socket == guard) {
                processBuffer(c);
                return;
            }
        }
    });
}

// Complete removes exactly one request from the buffer and leaves any bytes that follow it.
// Incomplete leaves the buffer untouched, so the next call parses again from the first byte with a
// fresh request. Error fills in the answer to send.
TestHttpServer::ParseResult TestHttpServer::parseRequest(Connection* connection, HttpRequest& request,
                                                         HttpResponse& error)
{
    QByteArray& buffer = connection->buffer;
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Checked here as well as below, so a header block that never ends cannot keep growing.
        if (buffer.size() > kMaxHeaderBytes) {
            error.status = 431;
            error.body = "{\"error\":\"headers too large\"}";
            return ParseResult::Error;
        }
        return ParseResult::Incomplete;
    }
    if (headerEnd > kMaxHeaderBytes) {
        error.status = 431;
        error.body = "{\"error\":\"headers too large\"}";
        return ParseResult::Error;
    }

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Splitting on single spaces means "GET /a HTTP/1.1" gives three parts, while a doubled space
    // gives four and is refused.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        error.status = 400;
        error.body = "{\"error\":\"bad request line\"}";
        return ParseResult::Error;
    }
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const int queryStart = target.indexOf('?');
    request.rawPath = queryStart < 0 ? target : target.left(queryStart);
    if (queryStart >= 0)
        request.query = QUrlQuery(QString::fromLatin1(target.mid(queryStart + 1)));
    if (!request.rawPath.startsWith('/')) {
        error.status = 400;
        error.body = "{\"error\":\"bad target\"}";
        return ParseResult::Error;
    }
    // The path is split before decoding, so an encoded slash stays inside its segment:
    // "/notes/a%2Fb" gives "notes" and "a/b".
    const QList<QByteArray> rawSegments = request.rawPath.mid(1).split('/');
    for (const QByteArray& segment : rawSegments)
        request.segments.append(QUrl::fromPercentEncoding(segment));

    if (lines.size() - 1 > kMaxHeaders) {
        error.status = 431;
        error.body = "{\"error\":\"too many headers\"}";
        return ParseResult::Error;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Refuses both a line without a colon and one with an empty name.
        if (colon <= 0) {
            error.status = 400;
            error.body = "{\"error\":\"bad header\"}";
            return ParseResult::Error;
        }
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }

    const int bodyStart = headerEnd + 4;
    const QByteArray transferEncoding = request.header("transfer-encoding").toLower();
    // Looked at before Content-Length, which is ignored for a chunked body.
    if (!transferEncoding.isEmpty()) {
        if (transferEncoding != "chunked") {
            error.status = 501;
            error.body = "{\"error\":\"unsupported transfer encoding\"}";
            return ParseResult::Error;
        }
        // Chunked body: wait until the last chunk is in, within the body limit.
        qint64 pos = bodyStart;
        QByteArray body;
        // For "5\r\nhello\r\n0\r\n\r\n", pos moves from 0 to 3 after the size line, to 10 after
        // the data and its line end, to 13 after the zero size, and to 15 after the empty line.
        // Decoding starts over on each call until everything is there.
        for (;;) {
            const int lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return ParseResult::Incomplete;
            QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
            // Drops a chunk extension, so "1a;x=y" is read as 1a, which is 26 bytes.
            const int semicolon = sizeText.indexOf(';');
            if (semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            // Fifteen hex digits are at most 60 bits, so neither the value nor the sum with the
            // body size below overflows.
            const qint64 chunkSize =
                sizeText.trimmed().size() <= 15 ? sizeText.trimmed().toLongLong(&ok, 16) : -1;
            if (!ok || chunkSize < 0) {
                error.status = 400;
                error.body = "{\"error\":\"bad chunk\"}";
                return ParseResult::Error;
            }
            // Judged by the announced size, before the chunk's data has to arrive.
            if (body.size() + chunkSize > m_maxBodyBytes) {
                error.status = 413;
                error.body = "{\"error\":\"request too large\"}";
                return ParseResult::Error;
            }
            pos = lineEnd + 2;
            if (chunkSize == 0) {
                // Skip trailer fields up to the empty line.
                for (;;) {
                    const int trailerEnd = buffer.indexOf("\r\n", pos);
                    if (trailerEnd < 0)
                        return ParseResult::Incomplete;
                    const bool empty = trailerEnd == pos;
                    pos = trailerEnd + 2;
                    if (empty)
                        break;
                }
                break;
            }
            if (buffer.size() < pos + chunkSize + 2)
                return ParseResult::Incomplete;
            body.append(buffer.mid(pos, chunkSize));
            pos += chunkSize + 2;
        }
        request.body = body;
        buffer.remove(0, pos);
        return ParseResult::Complete;
    }

    qint64 length = 0;
    if (request.headers.contains("content-length")) {
        length = parseLength(request.header("content-length"));
        if (length < 0) {
            error.status = 400;
            error.body = "{\"error\":\"bad content length\"}";
            return ParseResult::Error;
        }
    }
    if (length > m_maxBodyBytes) {
        error.status = 413;
        error.body = "{\"error\":\"request too large\"}";
        const qint64 received = buffer.size() - bodyStart;
        // With a limit of 1000, a length of 5000 and 1500 bytes already here, 3500 are left to
        // discard. A body above kMaxDiscardBytes is not drained, and the connection closes right
        // after the answer.
        if (length <= kMaxDiscardBytes && received < length) {
            connection->discard = length - received;
            buffer.clear();
        }
        return ParseResult::Error;
    }
    if (buffer.size() - bodyStart < length)
        return ParseResult::Incomplete;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return ParseResult::Complete;
}

// Sends the answer now or after its delay, or drops the connection, in which case the pointer
// passed in is no longer valid.
void TestHttpServer::respond(Connection* connection, const HttpResponse& response, bool closeAfter)
{
    if (response.drop) {
        dropConnection(connection);
        return;
    }
    if (response.delayMs <= 0) {
        writeResponse(connection, response, closeAfter);
        return;
    }
    connection->busy = true;
    QPointer<QTcpSocket> guard = connection->socket;
    // The answer is captured by value because the caller's object is gone when the timer fires.
    QTimer::singleShot(response.delayMs, this, [this, guard, response, closeAfter] {
        if (!guard)
            return;
        for (Connection* c : std::as_const(m_connections)) {
            if (c->socket == guard) {
                // Must be cleared before writing, since a dripped or streamed answer sets it
                // again.
                c->busy = false;
                writeResponse(c, response, closeAfter);
                // Requests that arrived during the delay are already in the buffer, and no further
                // signal would announce them.
                if (m_connections.contains(c) && c->socket && !c->buffer.isEmpty())
                    processBuffer(c);
                return;
            }
        }
    });
}

void TestHttpServer::writeResponse(Connection* connection, const HttpResponse& response, bool closeAfter)
{
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // A Content-Length among the answer's own headers replaces the computed one, even if it
    // differs from the body's size.
    bool lengthGiven = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        lengthGiven = lengthGiven || name.toLower() == "content-length";
    }
    if (!lengthGiven && !response.stream)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // A streamed body is sent without a computed length, so closing the connection is what marks
    // its end.
    head += closeAfter || response.stream ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    socket->write(head);
    m_bytesSent += head.size();
    if (response.stream) {
        streamBody(connection, response.stream);
        return;
    }
    if (response.dripMs > 0 && !response.body.isEmpty()) {
        dripBody(connection, response.body, closeAfter, response.dripMs);
        return;
    }
    socket->write(response.body);
    m_bytesSent += response.body.size();
    connection->idleTimer->start();
    if (closeAfter) {
        connection->buffer.clear();
        // With part of a refused body still to come, closing is left to processBuffer once the
        // last byte has been discarded.
        if (connection->discard > 0)
            connection->closeWhenDrained = true;
        else
            socket->disconnectFromHost();
    }
}

// Returns null once the entry is gone, and also for a null socket, so callbacks can pass a guarded
// pointer directly.
TestHttpServer::Connection* TestHttpServer::connectionOf(const QTcpSocket* socket) const
{
    for (Connection* c : m_connections) {
        if (socket && c->socket == socket)
            return c;
    }
    return nullptr;
}

void TestHttpServer::dripBody(Connection* connection, const QByteArray& body, bool closeAfter, int intervalMs)
{
    // Every byte arrives in time to keep the client's idle time-out from firing; only
    // a limit on the whole request ends it early. Later requests wait their turn.
    connection->busy = true;
    QTcpSocket* socket = connection->socket;
    auto* timer = new QTimer(socket);
    // Shared so that the count survives from one tick to the next. The first byte leaves after one
    // interval: 100 bytes at 50 ms take about 5 seconds.
    auto sent = std::make_shared<qsizetype>(0);
    const QPointer<QTcpSocket> guard = socket;
    connect(timer, &QTimer::timeout, socket, [this, guard, timer, body, sent, closeAfter] {
        Connection* c = connectionOf(guard);
        if (!c) {
            timer->stop();
            return;
        }
        c->socket->write(body.mid(*sent, 1));
        ++m_bytesSent;
        ++*sent;
        c->idleTimer->start();
        if (*sent < body.size())
            return;
        timer->stop();
        timer->deleteLater();
        c->busy = false;
        if (closeAfter) {
            c->buffer.clear();
            c->socket->disconnectFromHost();
        } else if (!c->buffer.isEmpty()) {
            // Requests received meanwhile are taken up on the next turn of the loop, not inside
            // this timer's callback.
            scheduleProcessing(c->socket);
        }
    });
    timer->start(intervalMs);
}

// Calls next with the number of bytes produced so far and sends what it returns, until an empty
// piece ends the body. The connection stays busy to the end because it is closed afterwards.
void TestHttpServer::streamBody(Connection* connection, const std::function<QByteArray(qint64)>& next)
{
    constexpr qint64 kQueuedBytes = 256 * 1024;
    connection->busy = true;
    QTcpSocket* socket = connection->socket;
    auto sent = std::make_shared<qint64>(0);
    // bytesWritten keeps firing while the queue empties after the last piece, and this stops next
    // from being called again.
    auto done = std::make_shared<bool>(false);
    const QPointer<QTcpSocket> guard = socket;
    auto feed = [this, guard, next, sent, done] {
        Connection* c = connectionOf(guard);
        if (!c || *done)
            return;
        c->idleTimer->start();
        // Keeps memory bounded for a long body. With 100 KiB pieces and nothing sent meanwhile,
        // three are queued, and the next bytesWritten that finds less than 256 KiB waiting asks
        // for more.
        while (c->socket->bytesToWrite() < kQueuedBytes) {
            const QByteArray piece = next(*sent);
            if (piece.isEmpty()) {
                *done = true;
                c->buffer.clear();
                c->socket->disconnectFromHost();
                return;
            }
            *sent += piece.size();
            m_bytesSent += piece.size();
            c->socket->write(piece);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

// Closes without sending what is still queued. The pointer is invalid on return, whichever path
// frees the entry.
void TestHttpServer::dropConnection(Connection* connection)
{
    if (connection->socket)
        connection->socket->abort();
    // abort() emits disconnected only for connected sockets; make sure the entry goes.
    if (m_connections.removeOne(connection)) {
        if (connection->socket)
            connection->socket->deleteLater();
        delete connection;
    }
}
