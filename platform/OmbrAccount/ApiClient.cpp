#include "OmbrAccount/ApiClient.h"

#include "OmbrAccount/Transport.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace OmbrAccount {

ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

ApiClient::~ApiClient()
{
    // Callers own the objects their callbacks reach; once the channel goes, nothing
    // may call into them from here.
    const auto replies = m_pending.keys();
    m_pending.clear();
    for (QNetworkReply* reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void ApiClient::setBaseUrl(const QUrl& url)
{
    m_baseUrl = url;
}

QUrl ApiClient::baseUrl() const
{
    return m_baseUrl;
}

void ApiClient::setAccessToken(const QString& token)
{
    m_accessToken = token;
}

bool ApiClient::hasAccessToken() const
{
    return !m_accessToken.isEmpty();
}

void ApiClient::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = qMax(1, milliseconds);
}

int ApiClient::transferTimeout() const
{
    return m_transferTimeoutMs;
}

QUrl ApiClient::urlFor(const QString& path, const QUrlQuery& query) const
{
    if (!m_baseUrl.isValid() || m_baseUrl.isRelative() || m_baseUrl.host().isEmpty())
        return QUrl();

    QString relative = path;
    QUrlQuery fullQuery = query;
    const int mark = relative.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        const QUrlQuery inPath(relative.mid(mark + 1));
        for (const auto& item : inPath.queryItems(QUrl::FullyEncoded))
            fullQuery.addQueryItem(item.first, item.second);
        relative.truncate(mark);
    }
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));

    QString basePath = m_baseUrl.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);

    QUrl url = m_baseUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Tolerant mode keeps the callers' percent-encoded segments as they are.
    url.setPath(basePath + relative, QUrl::TolerantMode);
    if (!fullQuery.isEmpty())
        url.setQuery(fullQuery);
    return url;
}

QNetworkRequest ApiClient::buildRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    // A redirect to another origin would carry the bearer token with it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!m_accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    return request;
}

void ApiClient::failLater(RawCallback callback)
{
    QTimer::singleShot(0, this, [callback = std::move(callback)] {
        if (callback)
            callback(false, 0, QByteArray());
    });
}

void ApiClient::track(QNetworkReply* reply, RawCallback callback)
{
    m_pending.insert(reply, std::move(callback));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        RawCallback done = m_pending.take(reply);
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (status == 401) {
            QPointer<ApiClient> self(this);
            emit authenticationRequired();
            if (!self)
                return;
        }
        if (done)
            done(ok, status, data);
    });
}

void ApiClient::send(Verb verb, const QString& path, const QUrlQuery& query, const QByteArray* jsonBody,
                     RawCallback callback)
{
    const QUrl url = urlFor(path, query);
    if (!url.isValid()) {
        qWarning() << "ApiClient: no usable base URL for request";
        failLater(std::move(callback));
        return;
    }
    if (!m_accessToken.isEmpty() && !isCredentialSafeUrl(url)) {
        qWarning() << "ApiClient: refusing to send credentials over an unencrypted connection to"
                   << url.host();
        failLater(std::move(callback));
        return;
    }

    QNetworkRequest request = buildRequest(url);
    QNetworkReply* reply = nullptr;
    switch (verb) {
    case Verb::Get:
        reply = m_network->get(request);
        break;
    case Verb::Post:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network->post(request, jsonBody ? *jsonBody : QByteArray());
        break;
    case Verb::Put:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network->put(request, jsonBody ? *jsonBody : QByteArray());
        break;
    case Verb::Delete:
        reply = m_network->deleteResource(request);
        break;
    }
    track(reply, std::move(callback));
}

ApiClient::RawCallback ApiClient::jsonAdapter(JsonCallback callback)
{
    return [callback = std::move(callback)](bool ok, int status, const QByteArray& data) {
        if (!callback)
            return;
        const QJsonDocument document = QJsonDocument::fromJson(data);
        callback(ok, status, document.isObject() ? document.object() : QJsonObject());
    };
}

void ApiClient::get(const QString& path, JsonCallback callback, const QUrlQuery& query)
{
    send(Verb::Get, path, query, nullptr, jsonAdapter(std::move(callback)));
}

void ApiClient::post(const QString& path, const QJsonObject& body, JsonCallback callback)
{
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(Verb::Post, path, QUrlQuery(), &data, jsonAdapter(std::move(callback)));
}

void ApiClient::put(const QString& path, const QJsonObject& body, JsonCallback callback)
{
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(Verb::Put, path, QUrlQuery(), &data, jsonAdapter(std::move(callback)));
}

void ApiClient::del(const QString& path, JsonCallback callback)
{
    send(Verb::Delete, path, QUrlQuery(), nullptr, jsonAdapter(std::move(callback)));
}

void ApiClient::getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query)
{
    send(Verb::Get, path, query, nullptr, std::move(callback));
}

void ApiClient::postMultipart(const QString& path, QHttpMultiPart* multiPart, JsonCallback callback)
{
    RawCallback done = jsonAdapter(std::move(callback));
    const QUrl url = urlFor(path);
    if (!multiPart || !url.isValid() || (!m_accessToken.isEmpty() && !isCredentialSafeUrl(url))) {
        if (multiPart && url.isValid())
            qWarning() << "ApiClient: refusing to send credentials over an unencrypted connection to"
                       << url.host();
        else
            qWarning() << "ApiClient: cannot send multipart request";
        delete multiPart;
        failLater(std::move(done));
        return;
    }
    QNetworkReply* reply = m_network->post(buildRequest(url), multiPart);
    multiPart->setParent(reply);
    track(reply, std::move(done));
}

} // namespace OmbrAccount
