/*
 * Keeps one session consistent across the two API channels, the claims, the expiry timer and the
 * reported state. setSession hands the token to both channels and starts the expiry watch. A
 * refused token, a passed expiry time and a logout all lead to clearSession, which undoes these in
 * one place. Listeners learn of changes through authStateChanged.
 */
#include "OmbrAccount/Client.h"

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/AuthClient.h"

#include <QDateTime>
#include <QTimer>

namespace OmbrAccount {

Client::Client(const ClientConfig& config, QObject* parent)
    : QObject(parent), m_config(config), m_api(new ApiClient(this)), m_auth(new AuthClient(this)),
      m_account(new AccountClient(QUrl(config.accountApiUrl, QUrl::TolerantMode), this)),
      m_expiryTimer(new QTimer(this))
{
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &QTimer::timeout, this, &Client::checkExpiry);
    connect(m_api, &ApiClient::accessTokenRejected, this, &Client::onTokenRejected);
    connect(m_account->api(), &ApiClient::accessTokenRejected, this, &Client::onTokenRejected);
}

Client::~Client() = default;

const ClientConfig& Client::config() const
{
    return m_config;
}

// A session set before this call is kept: only Unknown becomes SignedOut, and the signal is sent
// in either case.
void Client::initialize()
{
    m_initialized = true;
    if (m_state == AuthState::Unknown)
        m_state = AuthState::SignedOut;
    emit authStateChanged(m_state);
}

AuthState Client::authState() const
{
    return m_state;
}

bool Client::isAuthenticated() const
{
    return m_state == AuthState::SignedIn;
}

OmbClaims Client::claims() const
{
    return m_claims;
}

ApiClient* Client::api() const
{
    return m_api;
}

AuthClient* Client::auth() const
{
    return m_auth;
}

AccountClient* Client::account() const
{
    return m_account;
}

void Client::setSession(const QString& accessToken)
{
    setSession(accessToken, OmbClaims::fromAccessToken(accessToken));
}

void Client::setSession(const QString& accessToken, const OmbClaims& claims)
{
    if (accessToken.isEmpty()) {
        clearSession();
        return;
    }
    // A token without an expiry time passes this test and is kept until it is refused or cleared.
    // One that expires exactly now counts as expired.
    if (claims.expiresAt.isValid() && claims.expiresAt <= QDateTime::currentDateTimeUtc()) {
        qInfo() << "Client: the session's token has already expired";
        clearSession();
        return;
    }
    m_api->setAccessToken(accessToken);
    m_account->setAccessToken(accessToken);
    m_claims = claims;
    checkExpiry();
    // A new session is a new sign-in, even for a client already signed in: listeners
    // re-read the claims and the group.
    m_state = AuthState::SignedIn;
    emit authStateChanged(m_state);
}

// The tokens and claims are gone before the state changes, so a listener that reacts to SignedOut
// finds no remains of the session.
void Client::clearSession()
{
    m_expiryTimer->stop();
    m_api->setAccessToken(QString());
    m_account->setAccessToken(QString());
    // What was sent for the session ends with it; the callbacks run later, when the
    // listeners have heard of the sign-out.
    m_api->cancelAll();
    m_account->api()->cancelAll();
    m_claims = OmbClaims();
    setState(AuthState::SignedOut);
}

void Client::onTokenRejected()
{
    // Several requests may be refused for the same token; the first ends the session and the
    // others stop here.
    if (m_state != AuthState::SignedIn)
        return;
    qInfo() << "Client: the service no longer accepts the session; signed out";
    clearSession();
}

bool Client::hasExpired() const
{
    return m_claims.expiresAt.isValid() && m_claims.expiresAt <= QDateTime::currentDateTimeUtc();
}

void Client::checkExpiry()
{
    if (!m_claims.expiresAt.isValid() || !m_api->hasAccessToken())
        return;
    if (hasExpired()) {
        qInfo() << "Client: the session has expired; signed out";
        clearSession();
        return;
    }
    constexpr qint64 kLookAgainMs = 60000;
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(m_claims.expiresAt);
    // With 150 seconds left the timer runs for 60, 60 and then 30 seconds. The lower bound covers
    // the clock reaching the expiry between the two readings.
    m_expiryTimer->start(int(qBound<qint64>(1, left, kLookAgainMs)));
}

void Client::setState(AuthState state)
{
    // Listeners hear of real changes only; setSession bypasses this check to announce a renewed
    // session.
    if (m_state == state)
        return;
    m_state = state;
    emit authStateChanged(m_state);
}

} // namespace OmbrAccount
