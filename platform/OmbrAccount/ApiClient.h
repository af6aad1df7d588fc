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
// - status: the HTTP status, or 0 when no answer arrived (refused connection,
//   time-out, an unusable URL);
// - body: the answer decoded as a JSON object (empty when it is not one), also on
//   failure, so that callers can read an "error" text.
// A 401 answer also emits authenticationRequired() just before its callback runs.
//
// A request that stays silent for transferTimeout() milliseconds fails with status 0.
// A channel destroyed with requests in flight drops their callbacks unrun.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using JsonCallback = std::function<void(bool ok, int status, const QJsonObject& body)>;
    using BinaryCallback = std::function<void(bool ok, int status, const QByteArray& data)>;

    static constexpr int kDefaultTransferTimeoutMs = 30000;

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

    void get(const QString& path, JsonCallback callback, const QUrlQuery& query = QUrlQuery());
    void post(const QString& path, const QJsonObject& body, JsonCallback callback);
    void put(const QString& path, const QJsonObject& body, JsonCallback callback);
    void del(const QString& path, JsonCallback callback);
    void getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query = QUrlQuery());
    // The channel takes ownership of multiPart, whatever the outcome.
    void postMultipart(const QString& path, QHttpMultiPart* multiPart, JsonCallback callback);

    // The full URL a path resolves to; invalid when no usable base URL is set.
    QUrl urlFor(const QString& path, const QUrlQuery& query = QUrlQuery()) const;

signals:
    // A request was answered 401: the session is no longer accepted.
    void authenticationRequired();

private:
    enum class Verb { Get, Post, Put, Delete };
    using RawCallback = std::function<void(bool ok, int status, const QByteArray& data)>;

    QNetworkRequest buildRequest(const QUrl& url) const;
    void send(Verb verb, const QString& path, const QUrlQuery& query, const QByteArray* jsonBody,
              RawCallback callback);
    void track(QNetworkReply* reply, RawCallback callback);
    void failLater(RawCallback callback);
    static RawCallback jsonAdapter(JsonCallback callback);

    QNetworkAccessManager* const m_network;
    QUrl m_baseUrl;
    QString m_accessToken;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    QHash<QNetworkReply*, RawCallback> m_pending;
};

} // namespace OmbrAccount
