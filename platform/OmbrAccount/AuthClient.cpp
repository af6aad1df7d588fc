/*
 * Exchanges an e-mail address and password for an access token and applies the outcome to Client.
 * signInWithPassword checks the endpoint and the input, posts the form, and a finished handler
 * either passes the token to Client::setSession or reports a message through the completion.
 * Client state and m_attempt are shared between calls: logout and each newly sent grant raise
 * m_attempt, so an older answer is recognised as stale and changes nothing. Two separate limits,
 * on size and on total time, can abort a reply before it finishes.
 */
#include "OmbrAccount/AuthClient.h"

#include "OmbrAccount/Client.h"
#include "OmbrAccount/LoginDialog.h"
#include "OmbrAccount/Transport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace OmbrAccount {

namespace {

// Compared with both the bytes received and the announced total, so an answer of exactly this size
// still passes.
constexpr qint64 kMaxGrantAnswerBytes = 1024 * 1024;

} // namespace

AuthClient::AuthClient(Client* client)
    : QObject(client), m_client(client), m_network(new QNetworkAccessManager(this))
{
}

AuthClient::~AuthClient() = default;

// Returns an empty, invalid QUrl when the base address or the realm is unusable, which
// signInWithPassword tests before sending anything. A base path "/auth/" with realm "a/b" becomes
// "/auth/realms/a%2Fb/protocol/openid-connect/token".
QUrl AuthClient::tokenEndpoint() const
{
    const ClientConfig& config = m_client->config();
    QUrl url(config.authBaseUrl, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || config.realmSlug.isEmpty())
        return QUrl();
    // The path is taken encoded and set back in TolerantMode, so existing escapes survive; the
    // default decoded mode would turn "%2F" into "%252F".
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The realm comes from the environment: encoded, it stays one path segment.
    path += QLatin1String("/realms/") + QString::fromLatin1(QUrl::toPercentEncoding(config.realmSlug)) +
            QLatin1String("/protocol/openid-connect/token");
    url = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

void AuthClient::setTransferTimeout(int milliseconds)
{
    // Zero would switch Qt's transfer timeout off, so the least value is one millisecond.
    m_transferTimeoutMs = qMax(1, milliseconds);
}

void AuthClient::setRequestDeadline(int milliseconds)
{
    m_requestDeadlineMs = qMax(1, milliseconds);
}

void AuthClient::showLogin(QWidget* parent)
{
    // The QPointer turns null when the closed dialog is deleted, so the next call builds a new
    // one.
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    m_dialog = new LoginDialog(this, parent);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void AuthClient::logout()
{
    // An answer to a grant still under way must not sign the user back in.
    ++m_attempt;
    m_client->clearSession();
}

void AuthClient::signInWithPassword(const QString& email, const QString& password, Completion done)
{
    // Early failures are reported from the event loop, so the completion runs after
    // signInWithPassword has returned, as it does for a network answer. With this as context,
    // nothing runs once the AuthClient is gone.
    auto finishLater = [this](Completion completion, const QString& error) {
        QTimer::singleShot(0, this, [completion = std::move(completion), error] {
            if (completion)
                completion(false, error);
        });
    };

    const QUrl endpoint = tokenEndpoint();
    if (!endpoint.isValid()) {
        qWarning() << "AuthClient: the sign-in service address is not usable";
        finishLater(std::move(done), tr("The sign-in service is not configured correctly."));
        return;
    }
    if (!isCredentialSafeUrl(endpoint)) {
        qWarning() << "AuthClient: refusing to send a password over an unencrypted connection to"
                   << endpoint.host();
        finishLater(std::move(done), tr("The sign-in service does not use a secure connection."));
        return;
    }
    if (email.trimmed().isEmpty() || password.isEmpty()) {
        finishLater(std::move(done), tr("Enter your e-mail address and password."));
        return;
    }

    // The handler keeps this number. If it is 4 and logout raises m_attempt to 5, the answer to
    // attempt 4 is dropped.
    const int attempt = ++m_attempt;
    // A user who is already signed in keeps that state and session while the new grant runs, and
    // also if it fails.
    const bool wasSignedIn = m_client->isAuthenticated();
    if (!wasSignedIn)
        m_client->setState(AuthState::SigningIn);

    QByteArray form = "grant_type=password";
    // Encoding matters in a form body: a bare "+" would be read as a space, so "a+b" is sent as
    // "a%2Bb". Only the e-mail address is trimmed; spaces in a password count.
    form += "&username=" + QUrl::toPercentEncoding(email.trimmed());
    form += "&password=" + QUrl::toPercentEncoding(password);
    form += "&client_id=" + QUrl::toPercentEncoding(m_client->config().clientId);
    form += "&scope=openid";

    QNetworkRequest request(endpoint);
    request.setTransferTimeout(m_transferTimeoutMs);
    // A redirect would resend the password to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = m_network->post(request, form);

    // The answer is a small JSON object: a sign-in service that sends more, or keeps
    // the line open byte by byte, is cut off instead of held on to.
    enum Cut { NotCut, TooLarge, TooLate };
    // Shared because the handlers outlive this function. The first limit to strike sets the
    // reason, and the finished handler reads it.
    const auto cut = std::make_shared<Cut>(NotCut);
    // The total is -1 when the service announces no length, so the received bytes are checked as
    // well.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, cut](qint64 received, qint64 total) {
        if (*cut == NotCut && (received > kMaxGrantAnswerBytes || total > kMaxGrantAnswerBytes)) {
            *cut = TooLarge;
            reply->abort();
        }
    });
    // The transfer timeout starts again whenever bytes arrive; this deadline does not. With the
    // reply as context, the timer goes away with it.
    QTimer::singleShot(m_requestDeadlineMs, reply, [reply, cut] {
        if (*cut == NotCut && reply->isRunning()) {
            *cut = TooLate;
            reply->abort();
        }
    });

    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt, wasSignedIn, done, cut] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A cut reply may already carry status 200 from its headers; counting it as 0 keeps it
        // from passing as a success.
        const int status = statusAttribute.isValid() && *cut == NotCut ? statusAttribute.toInt() : 0;
        // An aborted reply is closed and not read. Anything but a JSON object yields an empty
        // object, and so an empty token.
        const QJsonObject answer =
            QJsonDocument::fromJson(reply->isOpen() ? reply->readAll() : QByteArray()).object();
        const QString token = answer.value(QLatin1String("access_token")).toString();

        // State is left alone here, since the logout or the newer attempt has set it.
        if (attempt != m_attempt) {
            if (done)
                done(false, tr("The sign-in was cancelled."));
            return;
        }

        // Redirects are not followed, so a 302 arrives without a network error and is turned down
        // by the status range.
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (ok && !token.isEmpty()) {
            m_client->setSession(token);
            if (done) {
                // A token that is over before it begins ends the session at once.
                if (m_client->isAuthenticated())
                    done(true, QString());
                else
                    done(false, tr("The sign-in service sent a session that has already expired. "
                                   "Check the date and time of this computer."));
            }
            return;
        }

        // The order counts: an oversized answer also has status 0 and must be named first, and ok
        // at this point means success without a token. A 400 carrying "invalid_grant" gets the
        // same message as a 401.
        QString error;
        if (*cut == TooLarge)
            error = tr("The sign-in service sent an answer that could not be read.");
        else if (status == 0)
            error = tr("Could not reach the sign-in service. Check your connection and try again.");
        else if (ok)
            error = tr("The sign-in service sent an answer that could not be read.");
        else if (status == 401 ||
                 answer.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant"))
            error = tr("The e-mail address or password is not correct.");
        else
            error = tr("Sign-in failed (HTTP %1).").arg(status);
        qWarning() << "AuthClient: sign-in failed, HTTP" << status;
        if (!wasSignedIn)
            m_client->setState(AuthState::SignedOut);
        if (done)
            done(false, error);
    });
}

} // namespace OmbrAccount
