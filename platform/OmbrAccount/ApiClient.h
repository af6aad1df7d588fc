#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace OmbrAccount {

// The authenticated REST channel. Paths are relative to the base URL: with the base
// "https://host/notes/v1" the path "/sync/push" goes to "https://host/notes/v1/sync/push".
// A path may carry percent-encoded segments; they are sent as given.
//
// Every request calls its callback exactly once, later, on the thread that owns the
// channel (never from inside the call that started the request):
// - ok: the server answered with a 2xx status;
// - status: the HTTP status, or 0 when no usable answer arrived (refused connection,
//   time-out, an unusable or unencrypted URL, an answer over its size limit or past
//   its deadline, a cancelled request);
// - body: the answer decoded as a JSON object (empty when it is not one), also on
//   failure, so that callers can read an "error" text.
// A 401 answer also emits authenticationRequired() just before its callback runs.
//
// Everything a server sends is bounded: an answer is held in memory only up to
// maxReplyBytes() (a download streams to its sink up to its own limit), a request
// that stays silent for transferTimeout() milliseconds fails, and so does one still
// running at its deadline, however steadily the bytes trickle in.
//
// Requests go only over TLS or to this machine: they carry the user's notes, and
// their answers do too, with or without a token.
//
// A channel destroyed with requests in flight drops their callbacks unrun.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using JsonCallback = std::function<void(bool ok, int status, const QJsonObject& body)>;
    using BinaryCallback = std::function<void(bool ok, int status, const QByteArray& data)>;
    // bytes: how many bytes of the answer went into the sink.
    using DownloadCallback = std::function<void(bool ok, int status, qint64 bytes)>;

    static constexpr int kDefaultTransferTimeoutMs = 30000;
    static constexpr qint64 kDefaultMaxReplyBytes = 16 * 1024 * 1024;
    // No download is ever longer than this, whatever its caller allows.
    static constexpr qint64 kMaxDownloadBytes = qint64(512) * 1024 * 1024;
    static constexpr int kDefaultRequestDeadlineMs = 180000;
    // Downloads and uploads get this much longer than the deadline for every byte
    // they may carry at this rate, so that a large file on a slow line can finish.
    static constexpr qint64 kMinTransferBytesPerSecond = 64 * 1024;

    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const;

    // The bearer token sent with every request; kept in memory only and never logged.
    // An empty token sends no Authorization header. The sign-in client sets it; tests
    // and embedders may set one directly.
    void setAccessToken(const QString& token);
    bool hasAccessToken() const;

    void setTransferTimeout(int milliseconds);
    int transferTimeout() const;
    // The most bytes of one answer held in memory (JSON and getBinary answers).
    void setMaxReplyBytes(qint64 bytes);
    qint64 maxReplyBytes() const;
    // The time from sending a request to its end after which it is aborted.
    void setRequestDeadline(int milliseconds);
    int requestDeadline() const;

    void get(const QString& path, JsonCallback callback, const QUrlQuery& query = QUrlQuery());
    void post(const QString& path, const QJsonObject& body, JsonCallback callback);
    void put(const QString& path, const QJsonObject& body, JsonCallback callback);
    void del(const QString& path, JsonCallback callback);
    void getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query = QUrlQuery());
    // A GET whose answer is written into sink (open for writing) as it arrives. ok only
    // for a 2xx answer written whole within maxBytes (at most kMaxDownloadBytes); an
    // error answer never reaches the sink. The sink is left as it is: committing or
    // discarding what was written is the caller's. It must outlive the request, or the
    // request fails when it goes away.
    void download(const QString& path, QIODevice* sink, qint64 maxBytes, DownloadCallback callback);
    // The channel takes ownership of multiPart, whatever the outcome.
    void postMultipart(const QString& path, QHttpMultiPart* multiPart, JsonCallback callback);

    // Ends every request in flight: none sends or receives anything more, and each
    // callback runs later with ok false and status 0. Used when the session ends.
    void cancelAll();

    // The full URL a path resolves to; invalid when no usable base URL is set.
    QUrl urlFor(const QString& path, const QUrlQuery& query = QUrlQuery()) const;

signals:
    // A request was answered 401: the session is no longer accepted.
    void authenticationRequired();
    // A request that carried the current token was answered 401: that token is no
    // longer accepted. Emitted right after authenticationRequired; a 401 for a request
    // sent with an earlier token, or none, does not emit it.
    void accessTokenRejected();

private:
    enum class Verb { Get, Post, Put, Delete };
    struct Outcome {
        bool ok = false;
        int status = 0;
        QByteArray data; // the answer, unless it went to a sink
        qint64 bytes = 0;
    };
    using Finish = std::function<void(const Outcome&)>;
    struct Pending;

    QNetworkRequest buildRequest(const QUrl& url) const;
    bool checkUrl(const QUrl& url) const;
    void send(Verb verb, const QString& path, const QUrlQuery& query, const QByteArray* jsonBody,
              qint64 maxBytes, QIODevice* sink, Finish finish);
    void track(QNetworkReply* reply, qint64 maxBytes, QIODevice* sink, qint64 deadlineMs, Finish finish);
    // Takes what the reply has read so far; false when that ends the request.
    bool absorb(QNetworkReply* reply, Pending* entry);
    void abortWith(QNetworkReply* reply, const char* reason);
    void complete(QNetworkReply* reply);
    void failLater(Finish finish);
    static Finish jsonAdapter(JsonCallback callback);
    qint64 allowanceMs(qint64 bytes) const;

    QNetworkAccessManager* const m_network;
    QUrl m_baseUrl;
    QString m_accessToken;
    int m_tokenGeneration = 0;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    qint64 m_maxReplyBytes = kDefaultMaxReplyBytes;
    int m_requestDeadlineMs = kDefaultRequestDeadlineMs;
    QHash<QNetworkReply*, Pending*> m_pending;
};

} // namespace OmbrAccount
