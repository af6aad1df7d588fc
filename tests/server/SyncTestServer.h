#pragma once

#include "TestHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// An in-process stand-in for the sync service and the sign-in token endpoint,
// listening on 127.0.0.1 with a free port. It keeps every record in memory,
// checks the Bearer token of every API request, and can be told to answer an
// endpoint with a given status, after a delay or with a malformed body.
//
// API paths live under apiPrefix() (default "/notes/v1"); baseUrl() is the
// address to give the REST channel. The token endpoint is tokenPath() on the
// same host (authBaseUrl()).
//
// Versions: a note or notebook change is accepted when its version is above
// the stored one, or equal to it without touching the content (a move, a trash
// or restore, a name kept); the stored version becomes the one sent. Anything
// else is a conflict (notes) or 409 (notebooks). A note change that names the
// version it was based on ("op_version") is also a conflict when that base is
// below the stored version: it was made without seeing the stored one. A service
// that does not read the base is played with setJudgesBaseVersion(false). Every accepted change gets a
// strictly increasing server time, which the pulls' "since" cursors compare.
class SyncTestServer : public QObject
{
    Q_OBJECT
public:
    // How to answer requests that match a fault. A status other than 0 answers
    // with it and skips the normal handling; a body replaces the answer's body
    // (with status 0 the request is still handled); a delay holds the answer
    // back; drop closes the connection without answering. times < 0: forever.
    struct Fault {
        int status = 0;
        QByteArray body;
        int delayMs = 0;
        bool drop = false;
        int dripMs = 0; // send the answer's body one byte every this many milliseconds
        int times = -1;
    };

    struct Request {
        QByteArray method;
        QString path;         // relative to the API prefix, still percent-encoded
        QStringList segments; // relative to the API prefix, decoded
        QUrlQuery query;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray body;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    using RouteHandler = std::function<Reply(const Request&)>;

    explicit SyncTestServer(QObject* parent = nullptr);

    bool start();
    quint16 port() const { return m_http->port(); }
    QUrl baseUrl() const;     // http://127.0.0.1:<port><apiPrefix>
    QUrl authBaseUrl() const; // http://127.0.0.1:<port>
    QString apiPrefix() const { return m_apiPrefix; }
    void setApiPrefix(const QString& prefix);

    // Sign-in. The token endpoint takes the OAuth 2.0 password grant as a form POST.
    QString tokenPath() const { return m_tokenPath; }
    void setTokenPath(const QString& path) { m_tokenPath = path; }
    void setClientId(const QString& clientId) { m_clientId = clientId; } // empty: any client id
    void addUser(const QString& username, const QString& password);
    // Tokens are shaped like JWTs (header.payload.signature) whose payload holds
    // "sub", "email", "exp" and the claims given here, so a client can read claims
    // from them; the signature part is random and checked only by lookup.
    void setTokenClaims(const QJsonObject& claims) { m_tokenClaims = claims; }
    // Seconds from issue to the "exp" of the tokens issued from now on (3600 at first;
    // 0 or less issues tokens that have already expired). The server itself keeps
    // accepting them: only the client reads "exp".
    void setTokenLifetime(int seconds) { m_tokenLifetimeSeconds = seconds; }
    QString issueToken(const QString& username = QStringLiteral("test@example.com")); // no sign-in needed
    void revokeTokens(); // every API request answers 401 from now on
    QList<QByteArray> tokenRequests() const { return m_tokenRequests; }

    // Fault injection. path is relative to the API prefix (e.g. "/sync/push");
    // a trailing "*" matches every path that starts with what precedes it.
    // The token endpoint is matched by its full path.
    void setFault(const QByteArray& method, const QString& path, const Fault& fault);
    void failNext(const QByteArray& method, const QString& path, int status, int times = 1);
    void clearFaults() { m_faults.clear(); }
    void setMaxBodyBytes(qint64 bytes) { m_http->setMaxBodyBytes(bytes); }

    // Extra routes under the API prefix, tried before the built-in ones (the
    // Bearer token is checked first).
    void addRoute(const QByteArray& method, const QString& path, RouteHandler handler);

    void setJudgesBaseVersion(bool judges) { m_judgesBaseVersion = judges; }

    // Records, as the service stores them (the JSON of the pull answers).
    qint64 serverTime() const { return m_clock; }
    QJsonObject note(const QString& id) const { return m_notes.value(id).record; }
    QList<QJsonObject> notes() const;
    void putNote(const QJsonObject& note); // a change made by "another client"
    QJsonObject notebook(const QString& id) const { return m_notebooks.value(id).record; }
    QList<QJsonObject> notebooks() const; // live ones
    void putNotebook(const QJsonObject& notebook);
    QJsonObject attachment(const QString& id) const { return m_attachments.value(id).record; }
    QByteArray attachmentBytes(const QString& id) const { return m_attachments.value(id).bytes; }
    QList<QJsonObject> attachments() const;
    void putAttachment(const QJsonObject& record, const QByteArray& bytes);

    // What arrived, oldest first (the last kMaxLoggedRequests only).
    static constexpr int kMaxLoggedRequests = 2000;
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray& method, const QString& pathPrefix) const;
    int count(const QByteArray& method, const QString& pathPrefix) const;
    // Bytes on the wire both ways, headers included, since the start.
    qint64 bytesExchanged() const { return m_http->bytesReceived() + m_http->bytesSent(); }
    void clearRequests() { m_requests.clear(); }

    static bool isWellFormedId(const QString& id);

signals:
    // Emitted when a request has arrived, before it is handled and answered, so a
    // test can change local data while the request is "in flight".
    void requestReceived(const QByteArray& method, const QString& path);

private:
    struct Stored {
        QJsonObject record;
        qint64 stamp = 0;
        bool deleted = false;
        QByteArray bytes;
    };

    HttpResponse handle(const HttpRequest& http);
    Reply route(const Request& request);
    Reply tokenGrant(const HttpRequest& http);
    Reply push(const Request& request);
    Reply pull(const Request& request);
    Reply listNotebooks();
    Reply createNotebook(const Request& request);
    Reply updateNotebook(const QString& id, const Request& request);
    Reply deleteNotebook(const QString& id);
    Reply listAttachments(const Request& request);
    Reply uploadAttachment(const Request& request);
    Reply downloadAttachment(const QString& id);
    Fault* matchFault(const QByteArray& method, const QString& path);
    qint64 nextStamp();
    Reply listSince(const Request& request, const QMap<QString, Stored>& store, const QString& key) const;

    TestHttpServer* const m_http;
    QString m_apiPrefix = QStringLiteral("/notes/v1");
    QString m_tokenPath = QStringLiteral("/realms/ombrel/protocol/openid-connect/token");
    QString m_clientId;
    QHash<QString, QString> m_users;
    QJsonObject m_tokenClaims;
    int m_tokenLifetimeSeconds = 3600;
    QSet<QString> m_tokens;
    QList<QByteArray> m_tokenRequests;

    struct FaultEntry {
        QByteArray method;
        QString path;
        Fault fault;
    };
    QList<FaultEntry> m_faults;
    struct RouteEntry {
        QByteArray method;
        QString path;
        RouteHandler handler;
    };
    QList<RouteEntry> m_routes;

    QMap<QString, Stored> m_notes;
    QMap<QString, Stored> m_notebooks;
    QMap<QString, Stored> m_attachments;
    qint64 m_clock = 0;
    bool m_judgesBaseVersion = true;
    QList<Request> m_requests;
};
