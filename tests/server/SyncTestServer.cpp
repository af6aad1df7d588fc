/*
 * Plays a sync service and its token endpoint in memory. Requests enter handle(), which sends
 * token requests to tokenGrant(), logs the others without the API prefix, and lets a matching
 * fault replace or alter the answer. route() checks the bearer token, then tries the routes a test
 * added, then the built-in note, notebook and attachment handlers. Stored changes take their
 * stamps from one shared clock, which is how pull and the attachment list find what is new. Tests
 * can also put and read records directly, without the checks made on requests.
 */
#include "SyncTestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SyncTestServer::Reply error(int status, const QString& message)
{
    return {status, json({{QStringLiteral("error"), message}})};
}

SyncTestServer::Reply ok(const QJsonObject& object, int status = 200)
{
    return {status, json(object)};
}

// The answer to a request a fault may be set for: a fault with a status answers in
// the server's place (its body, or a stock error) and the server never sees the
// request; one without a status lets the server answer and swaps in its body when it
// has one. Its delay and dropped connection apply either way.
template <typename Answer> HttpResponse answerUnderFault(const SyncTestServer::Fault* fault, Answer answer)
{
    SyncTestServer::Reply reply;
    if (fault && fault->status != 0) {
        reply = {fault->status, fault->body.isEmpty() ? json({{"error", "injected failure"}}) : fault->body};
    } else {
        // The server does its work here before the body is swapped, so a push is stored even when
        // the client gets a different body or loses the connection.
        reply = answer();
        if (fault && !fault->body.isEmpty())
            reply.body = fault->body;
    }
    HttpResponse response;
    response.status = reply.status;
    response.body = reply.body;
    response.contentType = reply.contentType;
    if (fault) {
        response.delayMs = fault->delayMs;
        response.drop = fault->drop;
        response.dripMs = fault->dripMs;
    }
    return response;
}

// Splits a header value such as `form-data; name="file"; filename="a\"b.png"` into
// its leading value and its parameters, honouring quoted strings and escapes.
QByteArray headerParameters(const QByteArray& value, QHash<QByteArray, QString>& params)
{
    QList<QByteArray> pieces;
    QByteArray current;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // The backslash and the character after it are both kept for now, so an escaped quote does
        // not end the quoted text. The second loop removes the backslash, turning "a\"b.png" into
        // a"b.png.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current.append(c);
            current.append(value.at(++i));
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            pieces.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    pieces.append(current.trimmed());

    // Piece 0 is the leading value, so parameters start at 1. A piece without "=" or without a
    // name before it is skipped.
    for (int i = 1; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces.at(i);
        const int eq = piece.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = piece.left(eq).trimmed().toLower();
        QByteArray raw = piece.mid(eq + 1).trimmed();
        QByteArray decoded;
        // The size check keeps a lone quote character from counting as both the opening and the
        // closing quote.
        if (raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"')) {
            raw = raw.mid(1, raw.size() - 2);
            for (int j = 0; j < raw.size(); ++j) {
                if (raw.at(j) == '\\' && j + 1 < raw.size())
                    ++j;
                decoded.append(raw.at(j));
            }
        } else {
            decoded = raw;
        }
        // Names are lower-cased for lookup while values keep their case. If a name is repeated,
        // the last one wins.
        params.insert(name, QString::fromUtf8(decoded));
    }
    return pieces.value(0).toLower();
}

// One part of a multipart form. Header names are stored in lower case, and hasFilename tells a
// missing filename from an empty one.
struct FormPart {
    QHash<QByteArray, QByteArray> headers;
    QString name;
    QString filename;
    bool hasFilename = false;
    QByteArray rawDisposition;
    QByteArray body;
};

// Returns true only when the closing delimiter is reached. On false, parts may already hold the
// parts read so far, so the caller must discard them.
bool parseMultipart(const QByteArray& contentType, const QByteArray& body, QList<FormPart>& parts)
{
    QHash<QByteArray, QString> params;
    if (headerParameters(contentType, params) != "multipart/form-data")
        return false;
    const QByteArray boundary = params.value("boundary").toUtf8();
    if (boundary.isEmpty() || boundary.size() > 200)
        return false;
    const QByteArray delimiter = "--" + boundary;
    // Searching for the first delimiter, rather than expecting it at position 0, lets text before
    // it be ignored.
    int pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    pos += delimiter.size();
    // Each pass consumes one part, so the loop ends within the body's size.
    while (pos < body.size()) {
        // pos stands just after a delimiter here: "--" ends the form, a line break starts another
        // part, and anything else is malformed. Bytes after the closing delimiter are not looked
        // at.
        if (body.mid(pos, 2) == "--")
            return true; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            return false;
        FormPart part;
        // Splitting on the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes.
        const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
        for (const QByteArray& rawLine : lines) {
            const QByteArray line = rawLine.trimmed();
            if (line.isEmpty())
                continue;
            const int colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        part.rawDisposition = part.headers.value("content-disposition");
        QHash<QByteArray, QString> dispositionParams;
        if (headerParameters(part.rawDisposition, dispositionParams) != "form-data")
            return false;
        part.name = dispositionParams.value("name");
        part.hasFilename = dispositionParams.contains("filename");
        part.filename = dispositionParams.value("filename");
        const int contentStart = headerEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the content. With
        // boundary X, content "abc" followed by a line break and "--X--" gives the body "abc", and
        // pos then lands on the final "--". Line breaks inside the content are kept.
        const int next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            return false;
        part.body = body.mid(contentStart, next - contentStart);
        parts.append(part);
        pos = next + 2 + delimiter.size();
    }
    // The data ended without a closing delimiter, as with a truncated upload.
    return false;
}

bool matches(const QString& pattern, const QString& path)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(pattern.left(pattern.size() - 1));
    return pattern == path;
}

// The lists come from a map walked in id order, so they must be put in order of change. If "a" has
// stamp 20 and "b" has stamp 10, the result is b, a.
QJsonArray sortedByStamp(const QList<std::pair<qint64, QJsonObject>>& items)
{
    QList<std::pair<qint64, QJsonObject>> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonArray array;
    for (const auto& item : sorted)
        array.append(item.second);
    return array;
}

} // namespace

SyncTestServer::SyncTestServer(QObject* parent) : QObject(parent), m_http(new TestHttpServer(this))
{
    m_http->setHandler([this](const HttpRequest& request) { return handle(request); });
}

bool SyncTestServer::start()
{
    return m_http->listen();
}

QUrl SyncTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(m_apiPrefix));
}

// The API prefix is left out because handle() compares the token path with the full request path,
// before any prefix is removed.
QUrl SyncTestServer::authBaseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void SyncTestServer::setApiPrefix(const QString& prefix)
{
    m_apiPrefix = prefix;
    // "/api/" becomes "/api" and "/" becomes empty. handle() adds the separating slash itself and
    // counts the slashes in the prefix to know how many segments to skip, so the prefix has to
    // start with a slash and must not end with one.
    while (m_apiPrefix.endsWith(QLatin1Char('/')))
        m_apiPrefix.chop(1);
}

void SyncTestServer::addUser(const QString& username, const QString& password)
{
    m_users.insert(username, password);
}

// Makes a token in JWT form whose signature is just random bytes. The server recognises tokens by
// looking them up in m_tokens, so the random part also keeps two tokens issued to one user in the
// same second distinct. The exp claim is for the client to read: route() does not check it, and
// revokeTokens() is what makes the server refuse a token.
QString SyncTestServer::issueToken(const QString& username)
{
    QByteArray signature(32, Qt::Uninitialized);
    for (char& c : signature)
        c = char(QRandomGenerator::system()->bounded(256));
    QJsonObject payload = m_tokenClaims;
    // Inserted after the test's own claims, so sub, email and exp override claims of the same
    // name.
    payload.insert(QStringLiteral("sub"), QStringLiteral("user-") + username);
    payload.insert(QStringLiteral("email"), username);
    payload.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + m_tokenLifetimeSeconds);
    const auto encode = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray token = json({{"alg", "none"}, {"typ", "JWT"}}).toBase64(encode) + '.' +
                             json(payload).toBase64(encode) + '.' + signature.toBase64(encode);
    m_tokens.insert(QString::fromLatin1(token));
    return QString::fromLatin1(token);
}

void SyncTestServer::revokeTokens()
{
    m_tokens.clear();
}

void SyncTestServer::setFault(const QByteArray& method, const QString& path, const Fault& fault)
{
    m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(),
                                  [&](const FaultEntry& e) { return e.method == method && e.path == path; }),
                   m_faults.end());
    m_faults.append({method, path, fault});
}

void SyncTestServer::failNext(const QByteArray& method, const QString& path, int status, int times)
{
    Fault fault;
    fault.status = status;
    fault.times = times;
    setFault(method, path, fault);
}

void SyncTestServer::addRoute(const QByteArray& method, const QString& path, RouteHandler handler)
{
    // Added routes are tried before the built-in ones, in the order they were added, so they can
    // override a built-in answer. They still need a valid token, because route() checks that
    // first.
    m_routes.append({method, path, std::move(handler)});
}

// Includes deleted notes, which stay in the store as records with deleted_at set. notebooks()
// differs: it leaves deleted entries out.
QList<QJsonObject> SyncTestServer::notes() const
{
    QList<QJsonObject> list;
    for (const Stored& s : m_notes)
        list.append(s.record);
    return list;
}

void SyncTestServer::putNote(const QJsonObject& note)
{
    // Creates the note or replaces the one with this id. The record is stored exactly as given,
    // with no version check, and its new stamp makes the next pull return it.
    Stored& stored = m_notes[note.value(QStringLiteral("id")).toString()];
    stored.record = note;
    stored.stamp = nextStamp();
}

QList<QJsonObject> SyncTestServer::notebooks() const
{
    QList<QJsonObject> list;
    for (const Stored& s : m_notebooks) {
        if (!s.deleted)
            list.append(s.record);
    }
    return list;
}

void SyncTestServer::putNotebook(const QJsonObject& notebook)
{
    Stored& stored = m_notebooks[notebook.value(QStringLiteral("id")).toString()];
    stored.record = notebook;
    // Putting a notebook that was deleted brings it back.
    stored.deleted = false;
    stored.stamp = nextStamp();
}

QList<QJsonObject> SyncTestServer::attachments() const
{
    QList<QJsonObject> list;
    for (const Stored& s : m_attachments)
        list.append(s.record);
    return list;
}

void SyncTestServer::putAttachment(const QJsonObject& record, const QByteArray& bytes)
{
    Stored& stored = m_attachments[record.value(QStringLiteral("id")).toString()];
    // The record is not compared with the bytes, so a test can store a size or type that does not
    // fit the content.
    stored.record = record;
    stored.bytes = bytes;
    stored.stamp = nextStamp();
}

// pathPrefix is a plain prefix without "*", compared with the path after the API prefix is
// removed. "/notebooks" therefore also finds "/notebooks/12". Token requests are kept in a
// separate log and do not appear here.
QList<SyncTestServer::Request> SyncTestServer::requests(const QByteArray& method,
                                                        const QString& pathPrefix) const
{
    QList<Request> list;
    for (const Request& r : m_requests) {
        if (r.method == method && r.path.startsWith(pathPrefix))
            list.append(r);
    }
    return list;
}

int SyncTestServer::count(const QByteArray& method, const QString& pathPrefix) const
{
    return int(requests(method, pathPrefix).size());
}

// Accepts 1 to 64 hexadecimal digits or hyphens: "abc-1" passes, while "note_1" and an empty id do
// not.
bool SyncTestServer::isWellFormedId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// Gives the current time in milliseconds, but at least one more than the last stamp. If the clock
// reads 1000 and the last stamp was 1000, the result is 1001. Equal stamps would break
// listSince(): a client that already holds timestamp 1000 would miss a second change stamped 1000.
qint64 SyncTestServer::nextStamp()
{
    m_clock = std::max(QDateTime::currentMSecsSinceEpoch(), m_clock + 1);
    return m_clock;
}

// Finds the first fault that applies and uses up one of its times. With times at 2, two requests
// are hit and the entry is then passed over; a negative value never runs out. The pointer leads
// into m_faults, so it is valid only until that list changes.
SyncTestServer::Fault* SyncTestServer::matchFault(const QByteArray& method, const QString& path)
{
    for (FaultEntry& entry : m_faults) {
        if (entry.method == method && matches(entry.path, path) && entry.fault.times != 0) {
            if (entry.fault.times > 0)
                --entry.fault.times;
            return &entry.fault;
        }
    }
    return nullptr;
}

HttpResponse SyncTestServer::handle(const HttpRequest& http)
{
    const QString fullPath = QString::fromLatin1(http.rawPath);
    HttpResponse response;

    // Checked before the prefix, so faults for the token endpoint must be set with its full path.
    if (fullPath == m_tokenPath) {
        m_tokenRequests.append(http.body);
        emit requestReceived(http.method, fullPath);
        return answerUnderFault(matchFault(http.method, fullPath), [&] {
            return http.method == "POST" ? tokenGrant(http)
                                         : error(405, QStringLiteral("method not allowed"));
        });
    }

    // The slash in the comparison keeps a prefix "/api" from accepting "/apix/notebooks". Requests
    // outside the prefix get 404 without being logged or signalled, and without using up a fault.
    if (!m_apiPrefix.isEmpty() && fullPath != m_apiPrefix &&
        !fullPath.startsWith(m_apiPrefix + QLatin1Char('/'))) {
        response.status = 404;
        response.body = json({{"error", "not found"}});
        return response;
    }

    Request request;
    request.method = http.method;
    request.path = fullPath.mid(m_apiPrefix.size());
    if (request.path.isEmpty())
        request.path = QStringLiteral("/");
    // Each slash in the prefix stands for one segment. With "/v1/app", the request
    // "/v1/app/notebooks/12" becomes the path "/notebooks/12" with the segments "notebooks" and
    // "12".
    const int prefixSegments = m_apiPrefix.isEmpty() ? 0 : int(m_apiPrefix.count(QLatin1Char('/')));
    request.segments = http.segments.mid(prefixSegments);
    request.query = http.query;
    request.authorization = http.header("authorization");
    request.contentType = http.header("content-type");
    request.body = http.body;
    // Logged before faults are applied, so a request answered by an injected failure still counts.
    m_requests.append(request);
    // The oldest entry is dropped once the log is full, so count() cannot exceed
    // kMaxLoggedRequests.
    if (m_requests.size() > kMaxLoggedRequests)
        m_requests.removeFirst();
    emit requestReceived(request.method, request.path);

    return answerUnderFault(matchFault(request.method, request.path), [&] { return route(request); });
}

SyncTestServer::Reply SyncTestServer::route(const Request& request)
{
    const QByteArray auth = request.authorization;
    // The 7 is the length of "Bearer " with its space. This check comes before any routing, so an
    // unknown path without a valid token gets 401, not 404.
    if (!auth.startsWith("Bearer ") || !m_tokens.contains(QString::fromLatin1(auth.mid(7).trimmed())))
        return error(401, QStringLiteral("unauthorized"));

    for (const RouteEntry& entry : std::as_const(m_routes)) {
        if (entry.method == request.method && matches(entry.path, request.path))
            return entry.handler(request);
    }

    // From here a known path with the wrong method gets 405, and a path that fits no shape gets
    // 404.
    const QStringList& s = request.segments;
    const QByteArray& m = request.method;
    if (s.size() == 2 && s.at(0) == QLatin1String("sync") && s.at(1) == QLatin1String("push"))
        return m == "POST" ? push(request) : error(405, QStringLiteral("method not allowed"));
    if (s.size() == 2 && s.at(0) == QLatin1String("sync") && s.at(1) == QLatin1String("pull"))
        return m == "GET" ? pull(request) : error(405, QStringLiteral("method not allowed"));
    if (s.size() == 1 && s.at(0) == QLatin1String("notebooks")) {
        if (m == "GET")
            return listNotebooks();
        if (m == "POST")
            return createNotebook(request);
        return error(405, QStringLiteral("method not allowed"));
    }
    if (s.size() == 2 && s.at(0) == QLatin1String("notebooks")) {
        if (m == "PUT")
            return updateNotebook(s.at(1), request);
        if (m == "DELETE")
            return deleteNotebook(s.at(1));
        return error(405, QStringLiteral("method not allowed"));
    }
    if (s.size() == 1 && s.at(0) == QLatin1String("attachments")) {
        if (m == "GET")
            return listAttachments(request);
        if (m == "POST")
            return uploadAttachment(request);
        return error(405, QStringLiteral("method not allowed"));
    }
    if (s.size() == 2 && s.at(0) == QLatin1String("attachments"))
        return m == "GET" ? downloadAttachment(s.at(1)) : error(405, QStringLiteral("method not allowed"));
    return error(404, QStringLiteral("not found"));
}

SyncTestServer::Reply SyncTestServer::tokenGrant(const HttpRequest& http)
{
    if (!http.header("content-type").toLower().startsWith("application/x-www-form-urlencoded"))
        return error(400, QStringLiteral("invalid_request"));
    // The plus signs must be replaced before decoding, since QUrlQuery leaves them as they are. A
    // real plus arrives as "%2B" and survives: "a+b%2Bc" is read as "a b+c".
    QByteArray form = http.body;
    form.replace('+', "%20"); // form encoding writes spaces as "+"
    const QUrlQuery query(QString::fromLatin1(form));
    auto field = [&](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    if (field("grant_type") != QLatin1String("password"))
        return error(400, QStringLiteral("unsupported_grant_type"));
    // With no client id configured, any client is accepted.
    if (!m_clientId.isEmpty() && field("client_id") != m_clientId)
        return error(401, QStringLiteral("invalid_client"));
    const QString username = field("username");
    // The contains() test matters because value() gives an empty string for an unknown user, which
    // would equal a missing password.
    if (username.isEmpty() || !m_users.contains(username) || m_users.value(username) != field("password"))
        return error(400, QStringLiteral("invalid_grant"));
    const QString token = issueToken(username);
    // expires_in is fixed, so a changed token lifetime shows up only in the exp claim inside the
    // token.
    return ok({{"access_token", token}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"scope", "openid"}});
}

// A malformed request as a whole gets 400. Otherwise the answer is 200 with one result per change,
// in the order sent, and a failed change does not stop the others. Changes are stored one by one,
// so a second change to the same note is judged against the result of the first.
SyncTestServer::Reply SyncTestServer::push(const Request& request)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return error(400, QStringLiteral("invalid JSON"));
    const QJsonValue changes = document.object().value(QStringLiteral("changes"));
    if (!changes.isArray())
        return error(400, QStringLiteral("changes missing"));

    QJsonArray results;
    for (const QJsonValue& value : changes.toArray()) {
        // An entry that is not an object becomes an empty one and is reported as an unsupported
        // type.
        const QJsonObject change = value.toObject();
        const QString id = change.value(QStringLiteral("entity_id")).toString();
        auto failed = [&](const QString& message) {
            results.append(QJsonObject{{"entity_id", id}, {"status", "error"}, {"message", message}});
        };
        if (change.value(QStringLiteral("entity_type")).toString() != QLatin1String("note")) {
            failed(QStringLiteral("unsupported entity type"));
            continue;
        }
        if (!isWellFormedId(id)) {
            failed(QStringLiteral("invalid id"));
            continue;
        }
        const QString action = change.value(QStringLiteral("action")).toString();
        if (action != QLatin1String("update") && action != QLatin1String("delete")) {
            failed(QStringLiteral("invalid action"));
            continue;
        }
        const QJsonObject data = change.value(QStringLiteral("data")).toObject();
        // This applies to deletions too: they must carry the body as well.
        if (!data.value(QStringLiteral("body")).isString()) {
            failed(QStringLiteral("body missing"));
            continue;
        }
        const qint64 version = change.value(QStringLiteral("version")).toInteger();
        const QString body = data.value(QStringLiteral("body")).toString();

        auto existing = m_notes.find(id);
        if (existing != m_notes.end()) {
            const qint64 stored = existing->record.value(QStringLiteral("version")).toInteger();
            const bool sameBody = existing->record.value(QStringLiteral("body")).toString() == body;
            const QJsonValue base = change.value(QStringLiteral("op_version"));
            // Applies only when the server is set to judge it and the change has a numeric
            // op_version.
            const bool staleBase = m_judgesBaseVersion && base.isDouble() && base.toInteger() < stored;
            // With version 5 stored, 4 conflicts, 5 with a different body conflicts, and 5 with
            // the same body is accepted, so repeating a push whose reply was lost does no harm.
            // Version 6 is accepted unless the stale base check refuses it.
            if (version < stored || (version == stored && !sameBody) || staleBase) {
                results.append(QJsonObject{
                    {"entity_id", id},
                    {"status", "conflict"},
                    {"message", QStringLiteral("version conflict: the service has version %1").arg(stored)}});
                continue;
            }
        }

        // A missing version reads as 0, so a new note pushed without one is stored as version 1.
        const qint64 newVersion = std::max<qint64>(version, 1);
        // The record is built from scratch, and only created_at is carried over from a stored
        // note. A push without notebook_id therefore takes the note out of its notebook.
        QJsonObject record;
        record.insert(QStringLiteral("id"), id);
        const QString notebookId = data.value(QStringLiteral("notebook_id")).toString();
        if (!notebookId.isEmpty())
            record.insert(QStringLiteral("notebook_id"), notebookId);
        record.insert(QStringLiteral("body"), body);
        record.insert(QStringLiteral("version"), newVersion);
        const QJsonValue createdAt = existing != m_notes.end()
                                         ? existing->record.value(QStringLiteral("created_at"))
                                         : data.value(QStringLiteral("created_at"));
        record.insert(QStringLiteral("created_at"), createdAt);
        record.insert(QStringLiteral("updated_at"), data.value(QStringLiteral("updated_at")));
        record.insert(QStringLiteral("modified_at"), data.value(QStringLiteral("modified_at")));
        // A deletion keeps the note and marks it, so later pulls can pass the deletion on. An
        // update sets deleted_at to null, which restores a deleted note.
        if (action == QLatin1String("delete")) {
            const QJsonValue deletedAt = data.value(QStringLiteral("deleted_at"));
            record.insert(QStringLiteral("deleted_at"),
                          deletedAt.isDouble() ? deletedAt : QJsonValue(QDateTime::currentMSecsSinceEpoch()));
        } else {
            record.insert(QStringLiteral("deleted_at"), QJsonValue::Null);
        }
        record.insert(QStringLiteral("is_shared"), false);
        Stored& stored = m_notes[id];
        stored.record = record;
        stored.stamp = nextStamp();
        results.append(QJsonObject{{"entity_id", id}, {"status", "ok"}, {"version", newVersion}});
    }
    return ok({{"results", results}});
}

// Pull and the attachment list answer alike: every record stamped after `since`
// (all of them without it), oldest change first, with the server clock.
SyncTestServer::Reply SyncTestServer::listSince(const Request& request, const QMap<QString, Stored>& store,
                                                const QString& key) const
{
    // Stamps are positive, so -1 lists everything. The comparison below is strict: a record
    // stamped 1001 is returned for since=1000 but not for since=1001.
    qint64 since = -1;
    if (request.query.hasQueryItem(QStringLiteral("since"))) {
        bool valid = false;
        since = request.query.queryItemValue(QStringLiteral("since")).toLongLong(&valid);
        if (!valid)
            return error(400, QStringLiteral("invalid since"));
    }
    QList<std::pair<qint64, QJsonObject>> listed;
    for (const Stored& s : store) {
        if (s.stamp > since)
            listed.append({s.stamp, s.record});
    }
    // The timestamp is the last stamp given out, not the current time. A client that sends it back
    // as since gets exactly the changes stored after this answer.
    return ok({{key, sortedByStamp(listed)}, {"timestamp", m_clock}});
}

SyncTestServer::Reply SyncTestServer::pull(const Request& request)
{
    return listSince(request, m_notes, QStringLiteral("changes"));
}

// Has no since filter and does not report deletions, so a client can notice a deleted notebook
// only by its absence.
SyncTestServer::Reply SyncTestServer::listNotebooks()
{
    QJsonArray list;
    for (const Stored& s : std::as_const(m_notebooks)) {
        if (!s.deleted)
            list.append(s.record);
    }
    return ok({{"notebooks", list}});
}

SyncTestServer::Reply SyncTestServer::createNotebook(const Request& request)
{
    // A body that is not valid JSON gives an empty object, which the id and name check then
    // refuses.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString id = body.value(QStringLiteral("id")).toString();
    const QString name = body.value(QStringLiteral("name")).toString();
    if (!isWellFormedId(id) || name.isEmpty())
        return error(400, QStringLiteral("id and name required"));
    auto existing = m_notebooks.find(id);
    // The id of a deleted notebook can be used again, and the new notebook starts at version 1.
    if (existing != m_notebooks.end() && !existing->deleted)
        return error(409, QStringLiteral("notebook exists"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject record{{"id", id},     {"name", name},      {"is_default", false}, {"is_shared", false},
                             {"version", 1}, {"created_at", now}, {"updated_at", now}};
    Stored& stored = m_notebooks[id];
    stored.record = record;
    stored.deleted = false;
    stored.stamp = nextStamp();
    return ok(record, 201);
}

SyncTestServer::Reply SyncTestServer::updateNotebook(const QString& id, const Request& request)
{
    auto existing = m_notebooks.find(id);
    if (existing == m_notebooks.end() || existing->deleted)
        return error(404, QStringLiteral("notebook not found"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString name = body.value(QStringLiteral("name")).toString();
    if (name.isEmpty() || !body.value(QStringLiteral("version")).isDouble())
        return error(400, QStringLiteral("name and version required"));
    const qint64 version = body.value(QStringLiteral("version")).toInteger();
    const qint64 stored = existing->record.value(QStringLiteral("version")).toInteger();
    const bool sameName = existing->record.value(QStringLiteral("name")).toString() == name;
    // The same version rule as in push(), but refused with status 409 and the stored version in
    // the body. With 3 stored, 7 is accepted and stored as 7, and 3 passes only if the name is
    // unchanged.
    if (version < stored || (version == stored && !sameName))
        return {409, json({{"error", "version conflict"}, {"version", stored}})};
    existing->record.insert(QStringLiteral("name"), name);
    existing->record.insert(QStringLiteral("version"), version);
    existing->record.insert(QStringLiteral("updated_at"), QDateTime::currentMSecsSinceEpoch());
    existing->stamp = nextStamp();
    return ok(existing->record);
}

SyncTestServer::Reply SyncTestServer::deleteNotebook(const QString& id)
{
    auto existing = m_notebooks.find(id);
    if (existing == m_notebooks.end() || existing->deleted)
        return error(404, QStringLiteral("notebook not found"));
    // The entry stays in the map, marked as deleted. Deleting it again gives 404, and
    // createNotebook() may take the id over.
    existing->deleted = true;
    existing->stamp = nextStamp();
    return ok({{"id", id}, {"deleted", true}});
}

SyncTestServer::Reply SyncTestServer::listAttachments(const Request& request)
{
    return listSince(request, m_attachments, QStringLiteral("attachments"));
}

SyncTestServer::Reply SyncTestServer::uploadAttachment(const Request& request)
{
    QList<FormPart> parts;
    if (!parseMultipart(request.contentType, request.body, parts))
        return error(400, QStringLiteral("malformed multipart body"));
    QString noteId;
    QString id;
    // Points into parts, which must stay unchanged until the content has been stored below.
    const FormPart* file = nullptr;
    for (const FormPart& part : std::as_const(parts)) {
        if (part.name == QLatin1String("note_id"))
            noteId = QString::fromUtf8(part.body);
        else if (part.name == QLatin1String("id"))
            id = QString::fromUtf8(part.body);
        else if (part.name == QLatin1String("file") && part.hasFilename)
            file = &part;
    }
    // The note id only has to be present; it is not looked up, so an attachment may arrive before
    // its note.
    if (!isWellFormedId(id) || noteId.isEmpty() || !file)
        return error(400, QStringLiteral("note_id, id and file required"));
    QString mimeType = QString::fromLatin1(file->headers.value("content-type"));
    if (mimeType.isEmpty())
        mimeType = QStringLiteral("application/octet-stream");
    const QJsonObject record{{"id", id},
                             {"note_id", noteId},
                             {"filename", file->filename},
                             {"mime_type", mimeType},
                             {"size_bytes", qint64(file->body.size())},
                             {"created_at", QDateTime::currentMSecsSinceEpoch()}};
    // Uploading with an id already in use replaces that attachment and gives it a new stamp, so it
    // is listed again as changed.
    Stored& stored = m_attachments[id];
    stored.record = record;
    stored.bytes = file->body;
    stored.stamp = nextStamp();
    return ok({{"id", id}, {"size_bytes", qint64(file->body.size())}}, 201);
}

SyncTestServer::Reply SyncTestServer::downloadAttachment(const QString& id)
{
    auto existing = m_attachments.find(id);
    if (existing == m_attachments.end())
        return error(404, QStringLiteral("attachment not found"));
    QByteArray type = existing->record.value(QStringLiteral("mime_type")).toString().toLatin1();
    // Uploads always get a type, but a record stored through putAttachment() may lack one.
    if (type.isEmpty())
        type = "application/octet-stream";
    return {200, existing->bytes, type};
}
