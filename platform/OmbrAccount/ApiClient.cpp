/*
 * Sends REST requests through one QNetworkAccessManager and reports each result to its callback.
 * The verb methods wrap their callback as a Finish and go through send(), while postMultipart()
 * starts its own reply; both hand the reply to track(), which records it in m_pending and connects
 * its signals. From there absorb() moves the bytes, abortWith() ends a request that breaks a
 * limit, and complete() reports the outcome. Whoever takes an entry out of m_pending owns it and
 * must settle its callback. Base URL, token and limits are read when a request starts, so later
 * changes leave running requests alone.
 */
#include "OmbrAccount/ApiClient.h"

#include "OmbrAccount/Transport.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <memory>
#include <utility>

namespace OmbrAccount {

namespace {

// What a reply may have buffered before it is read: a slow reader holds the line back
// instead of piling the answer up in memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Gives 0 when no HTTP answer arrived, as after a refused connection.
int httpStatus(const QNetworkReply* reply)
{
    const QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return attribute.isValid() ? attribute.toInt() : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

} // namespace

// The state of one request in flight. m_pending holds it as a raw pointer until complete(),
// cancelAll() or the destructor moves it into a unique_ptr.
struct ApiClient::Pending {
    Finish finish;
    qint64 limit = 0;
    // Kept apart from sink, which turns null when the device is destroyed: this flag tells a lost
    // sink from a request that never had one.
    bool toSink = false;
    QPointer<QIODevice> sink;
    QByteArray data;
    qint64 received = 0; // every byte of the answer, whether kept or not
    qint64 written = 0;  // bytes that went into the sink
    // Once set, the request has failed: nothing more is absorbed and the callback gets a default
    // Outcome. It points to a string literal, so nobody frees it.
    const char* failure = nullptr;
    bool hadToken = false;
    // The value of m_tokenGeneration at sending, compared on a 401 to see whether the token has
    // changed since.
    int tokenGeneration = 0;
    bool deadlineExtended = false;
    QTimer* deadline = nullptr;
};

ApiClient::ApiClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

ApiClient::~ApiClient()
{
    // Callers own the objects their callbacks reach; once the channel goes, nothing
    // may call into them from here.
    const auto pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        std::unique_ptr<Pending> entry(it.value());
        // Disconnecting must come before abort(), which can emit finished() at once and would lead
        // back into complete().
        disconnect(it.key(), nullptr, this, nullptr);
        entry->deadline->stop();
        it.key()->abort();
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
    // Setting the same token again keeps the generation, so a 401 for a request already in flight
    // still counts against the current token.
    if (token != m_accessToken)
        ++m_tokenGeneration;
    m_accessToken = token;
}

bool ApiClient::hasAccessToken() const
{
    return !m_accessToken.isEmpty();
}

void ApiClient::setTransferTimeout(int milliseconds)
{
    // At least 1, because Qt takes a transfer timeout of 0 as no timeout at all.
    m_transferTimeoutMs = qMax(1, milliseconds);
}

int ApiClient::transferTimeout() const
{
    return m_transferTimeoutMs;
}

void ApiClient::setMaxReplyBytes(qint64 bytes)
{
    m_maxReplyBytes = qMax<qint64>(0, bytes);
}

qint64 ApiClient::maxReplyBytes() const
{
    return m_maxReplyBytes;
}

void ApiClient::setRequestDeadline(int milliseconds)
{
    m_requestDeadlineMs = qMax(1, milliseconds);
}

int ApiClient::requestDeadline() const
{
    return m_requestDeadlineMs;
}

QUrl ApiClient::urlFor(const QString& path, const QUrlQuery& query) const
{
    // An unusable base gives an invalid URL, which checkUrl() then turns into a failed request.
    if (!m_baseUrl.isValid() || m_baseUrl.isRelative() || m_baseUrl.host().isEmpty())
        return QUrl();

    QString relative = path;
    QUrlQuery fullQuery = query;
    const int mark = relative.indexOf(QLatin1Char('?'));
    // A query inside the path is split off, since setPath() would encode its question mark as part
    // of the path. Its items follow those of the argument: "/a?x=1" with y=2 gives "/a?y=2&x=1".
    if (mark >= 0) {
        const QUrlQuery inPath(relative.mid(mark + 1));
        for (const auto& item : inPath.queryItems(QUrl::FullyEncoded))
            fullQuery.addQueryItem(item.first, item.second);
        relative.truncate(mark);
    }
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));

    QString basePath = m_baseUrl.path(QUrl::FullyEncoded);
    // Trailing slashes go so that the join has exactly one: "/v1/" and "/sync" give "/v1/sync".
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!m_accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    return request;
}

bool ApiClient::checkUrl(const QUrl& url) const
{
    if (!url.isValid()) {
        qWarning() << "ApiClient: no usable base URL for request";
        return false;
    }
    if (!isCredentialSafeUrl(url)) {
        qWarning() << "ApiClient: refusing to send a request over an unencrypted connection to" << url.host();
        return false;
    }
    return true;
}

qint64 ApiClient::allowanceMs(qint64 bytes) const
{
    // 1 MiB allows 1048576 * 1000 / 65536 = 16000 ms. Negative sizes count as 0.
    return qMax<qint64>(0, bytes) * 1000 / kMinTransferBytesPerSecond;
}

void ApiClient::failLater(Finish finish)
{
    // The zero timer lets the starting call return before the callback runs, and this as its
    // context drops the callback if the channel is destroyed first. A default Outcome means ok
    // false and status 0.
    QTimer::singleShot(0, this, [finish = std::move(finish)] {
        if (finish)
            finish(Outcome());
    });
}

// Takes charge of a reply just started. It must run in the same call that built the request, so
// that the token state recorded here is the one the request was sent with.
void ApiClient::track(QNetworkReply* reply, qint64 maxBytes, QIODevice* sink, qint64 deadlineMs,
                      Finish finish)
{
    auto* pending = new Pending;
    pending->finish = std::move(finish);
    pending->limit = maxBytes;
    pending->toSink = sink != nullptr;
    pending->sink = sink;
    pending->hadToken = !m_accessToken.isEmpty();
    pending->tokenGeneration = m_tokenGeneration;
    // The timer is a child of the reply and is deleted with it.
    pending->deadline = new QTimer(reply);
    pending->deadline->setSingleShot(true);
    m_pending.insert(reply, pending);

    reply->setReadBufferSize(kReadBufferBytes);
    connect(pending->deadline, &QTimer::timeout, this,
            [this, reply] { abortWith(reply, "passed its deadline"); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        Pending* entry = m_pending.value(reply);
        if (entry && !entry->failure && !absorb(reply, entry))
            abortWith(reply, entry->failure);
    });
    // The announced length can end a request before its first byte is read.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        const Pending* entry = m_pending.value(reply);
        // An unknown total is reported as -1 and never exceeds the limit, which is at least 0.
        // With a limit of 16 MiB, an announced 20 MiB ends the request at the first progress
        // signal.
        if (entry && !entry->failure && (received > entry->limit || total > entry->limit))
            abortWith(reply, "went over its size limit");
    });
    // An upload's size is known once it starts: the deadline grows by its allowance.
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64, qint64 total) {
        Pending* entry = m_pending.value(reply);
        if (!entry || entry->deadlineExtended || total <= 0)
            return;
        // The flag makes the extension happen once; otherwise every progress signal would add it
        // again. With 170 s left, a 10 MiB upload adds 160 s, giving 330 s.
        entry->deadlineExtended = true;
        const qint64 remaining = qMax(0, entry->deadline->remainingTime()) + allowanceMs(total);
        entry->deadline->start(int(qMin<qint64>(remaining, INT_MAX)));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { complete(reply); });
    pending->deadline->start(int(qMin<qint64>(deadlineMs, INT_MAX)));
}

bool ApiClient::absorb(QNetworkReply* reply, Pending* entry)
{
    // A reply that was closed, for instance by abort(), has nothing left to read; that is no
    // failure in itself.
    if (!reply->isOpen())
        return true;
    const QByteArray chunk = reply->readAll();
    // Counted before anything is stored, so the chunk that crosses the limit is neither kept nor
    // written. Error answers count as well.
    entry->received += chunk.size();
    if (entry->received > entry->limit) {
        entry->failure = "went over its size limit";
        return false;
    }
    if (!entry->toSink) {
        entry->data.append(chunk);
        return true;
    }
    // An error answer is not the file asked for.
    if (chunk.isEmpty() || !isSuccess(httpStatus(reply)))
        return true;
    if (!entry->sink) {
        entry->failure = "lost its file";
        return false;
    }
    // A short write fails the request, though the part already written stays in the sink for the
    // caller to discard.
    if (entry->sink->write(chunk) != chunk.size()) {
        entry->failure = "could not write its file";
        return false;
    }
    entry->written += chunk.size();
    return true;
}

void ApiClient::abortWith(QNetworkReply* reply, const char* reason)
{
    Pending* entry = m_pending.value(reply);
    if (!entry)
        return;
    // The first reason is kept, and it must be set before abort(): complete() may run inside that
    // call and reads it to report a failure.
    if (!entry->failure)
        entry->failure = reason;
    qWarning().noquote() << "ApiClient: request" << reason << "and was aborted:" << displayUrl(reply->url());
    reply->abort();
    // abort() normally finishes the reply at once; if it did not, it is finished here.
    complete(reply);
}

void ApiClient::complete(QNetworkReply* reply)
{
    // Taking the entry out of the map is what makes the callback run at most once.
    std::unique_ptr<Pending> entry(m_pending.take(reply));
    if (!entry)
        return;
    entry->deadline->stop();
    reply->deleteLater();
    // Bytes may still be buffered when finished() arrives, so they are collected here. This can
    // itself break the limit or fail to write, which is why failure is tested again below.
    if (!entry->failure && !absorb(reply, entry.get()))
        qWarning().noquote() << "ApiClient: request" << entry->failure
                             << "- dropped:" << displayUrl(reply->url());

    Outcome outcome;
    const int status = httpStatus(reply);
    if (!entry->failure) {
        // Both conditions are needed: a connection that breaks midway can leave a 200 status
        // together with a network error.
        outcome.ok = reply->error() == QNetworkReply::NoError && isSuccess(status);
        outcome.status = status;
        outcome.data = std::move(entry->data);
        outcome.bytes = entry->written;
        if (status == 401) {
            // A slot may delete the channel, so the guard is checked after each signal before any
            // member is touched; in that case the callback is dropped. A slot that sets a new
            // token in authenticationRequired() raises the generation, and the old token's
            // rejection is then not reported.
            QPointer<ApiClient> self(this);
            emit authenticationRequired();
            if (!self)
                return;
            if (entry->hadToken && entry->tokenGeneration == m_tokenGeneration) {
                emit accessTokenRejected();
                if (!self)
                    return;
            }
        }
    }
    if (entry->finish)
        entry->finish(outcome);
}

void ApiClient::cancelAll()
{
    // The map is emptied first, so the loop works on a private copy. complete() is bypassed by
    // disconnecting, hence the timer, the reply and the callback are all settled here.
    const auto pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        std::unique_ptr<Pending> entry(it.value());
        QNetworkReply* reply = it.key();
        disconnect(reply, nullptr, this, nullptr);
        entry->deadline->stop();
        reply->abort();
        reply->deleteLater();
        failLater(std::move(entry->finish));
    }
}

void ApiClient::send(Verb verb, const QString& path, const QUrlQuery& query, const QByteArray* jsonBody,
                     qint64 maxBytes, QIODevice* sink, Finish finish)
{
    // An address that fails the check never reaches the network; the caller still hears of it
    // through the later callback.
    const QUrl url = urlFor(path, query);
    if (!checkUrl(url)) {
        failLater(std::move(finish));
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
    // A download gets its allowance up front from the limit. An upload gets its own from the
    // uploadProgress handler in track().
    const qint64 deadline = m_requestDeadlineMs + (sink ? allowanceMs(maxBytes) : 0);
    track(reply, maxBytes, sink, deadline, std::move(finish));
}

ApiClient::Finish ApiClient::jsonAdapter(JsonCallback callback)
{
    return [callback = std::move(callback)](const Outcome& outcome) {
        if (!callback)
            return;
        // An array or text that is not JSON becomes an empty object while ok and status stay as
        // they are, so a 200 with an HTML body reports ok true and an empty body.
        const QJsonDocument document = QJsonDocument::fromJson(outcome.data);
        callback(outcome.ok, outcome.status, document.isObject() ? document.object() : QJsonObject());
    };
}

void ApiClient::get(const QString& path, JsonCallback callback, const QUrlQuery& query)
{
    send(Verb::Get, path, query, nullptr, m_maxReplyBytes, nullptr, jsonAdapter(std::move(callback)));
}

void ApiClient::post(const QString& path, const QJsonObject& body, JsonCallback callback)
{
    // The local buffer need only last for the call: the network manager takes its own QByteArray,
    // which shares the data.
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(Verb::Post, path, QUrlQuery(), &data, m_maxReplyBytes, nullptr, jsonAdapter(std::move(callback)));
}

void ApiClient::put(const QString& path, const QJsonObject& body, JsonCallback callback)
{
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    send(Verb::Put, path, QUrlQuery(), &data, m_maxReplyBytes, nullptr, jsonAdapter(std::move(callback)));
}

void ApiClient::del(const QString& path, JsonCallback callback)
{
    send(Verb::Delete, path, QUrlQuery(), nullptr, m_maxReplyBytes, nullptr,
         jsonAdapter(std::move(callback)));
}

void ApiClient::getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query)
{
    send(Verb::Get, path, query, nullptr, m_maxReplyBytes, nullptr,
         [callback = std::move(callback)](const Outcome& outcome) {
             if (callback)
                 callback(outcome.ok, outcome.status, outcome.data);
         });
}

void ApiClient::download(const QString& path, QIODevice* sink, qint64 maxBytes, DownloadCallback callback)
{
    Finish finish = [callback = std::move(callback)](const Outcome& outcome) {
        if (callback)
            callback(outcome.ok, outcome.status, outcome.bytes);
    };
    if (!sink || !sink->isWritable()) {
        qWarning() << "ApiClient: download without a writable file";
        failLater(std::move(finish));
        return;
    }
    // A negative limit becomes 0, which allows only an empty answer; a limit above
    // kMaxDownloadBytes is cut to it.
    send(Verb::Get, path, QUrlQuery(), nullptr, qBound<qint64>(0, maxBytes, kMaxDownloadBytes), sink,
         std::move(finish));
}

void ApiClient::postMultipart(const QString& path, QHttpMultiPart* multiPart, JsonCallback callback)
{
    Finish finish = jsonAdapter(std::move(callback));
    const QUrl url = urlFor(path);
    if (!multiPart || !checkUrl(url)) {
        if (!multiPart)
            qWarning() << "ApiClient: cannot send multipart request";
        // No reply exists to own the parts on this path, so they are deleted here; deleting null
        // does nothing.
        delete multiPart;
        failLater(std::move(finish));
        return;
    }
    QNetworkReply* reply = m_network->post(buildRequest(url), multiPart);
    // The parts must live until the upload is over, so the reply owns them and they go when
    // complete() or cancelAll() releases it.
    multiPart->setParent(reply);
    track(reply, m_maxReplyBytes, nullptr, m_requestDeadlineMs, std::move(finish));
}

} // namespace OmbrAccount
