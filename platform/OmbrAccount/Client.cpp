#include "OmbrAccount/Client.h"

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/AuthClient.h"

namespace OmbrAccount {

Client::Client(const ClientConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_api(new ApiClient(this))
    , m_auth(new AuthClient(this))
    , m_account(new AccountClient(QUrl(config.accountApiUrl, QUrl::TolerantMode), this))
{
}

Client::~Client() = default;

const ClientConfig& Client::config() const
{
    return m_config;
}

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
    m_api->setAccessToken(accessToken);
    m_account->setAccessToken(accessToken);
    m_claims = claims;
    // A new session is a new sign-in, even for a client already signed in: listeners
    // re-read the claims and the group.
    m_state = AuthState::SignedIn;
    emit authStateChanged(m_state);
}

void Client::clearSession()
{
    m_api->setAccessToken(QString());
    m_account->setAccessToken(QString());
    m_claims = OmbClaims();
    setState(AuthState::SignedOut);
}

void Client::setState(AuthState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit authStateChanged(m_state);
}

} // namespace OmbrAccount
