#pragma once

#include "OmbrAccount/AuthState.h"
#include "OmbrAccount/Records.h"

#include <QObject>
#include <QString>

class QTimer;

namespace OmbrAccount {

class AccountClient;
class ApiClient;
class AuthClient;

// The account client: holds the sign-in state and the session of the signed-in user,
// and owns the three channels (sign-in, account API, REST).
//
// The session (access token and claims) lives in memory only: it is never written to
// disk, logged or shown, so every start of the program begins signed out.
//
// A session ends, as a sign-out does, when a service refuses its token (401) and when
// the token's expiry time ("exp") has passed; ending it also ends every request of the
// channels still in flight.
class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(const ClientConfig& config, QObject* parent = nullptr);
    ~Client() override;

    const ClientConfig& config() const;

    // Starts the client: reports the current state through authStateChanged.
    void initialize();

    AuthState authState() const;
    bool isAuthenticated() const;
    OmbClaims claims() const;

    // The same objects for the client's whole life.
    ApiClient* api() const;
    AuthClient* auth() const;
    AccountClient* account() const;

    // Signs in with a token obtained elsewhere, without the sign-in dialog: for tests
    // and for embedders that run their own sign-in. Claims default to those read from
    // the token. An empty token signs out.
    void setSession(const QString& accessToken);
    void setSession(const QString& accessToken, const OmbClaims& claims);
    // Forgets the session, ends the channels' requests in flight and reports SignedOut
    // (nothing when already signed out).
    void clearSession();

signals:
    void authStateChanged(OmbrAccount::AuthState state);

private:
    friend class AuthClient;
    void setState(AuthState state);
    void onTokenRejected();
    void checkExpiry();
    bool hasExpired() const;

    const ClientConfig m_config;
    ApiClient* const m_api;
    AuthClient* const m_auth;
    AccountClient* const m_account;
    // Fires at the token's expiry, or sooner to look again: a suspended machine's
    // timers run late, the wall clock does not.
    QTimer* const m_expiryTimer;
    AuthState m_state = AuthState::Unknown;
    OmbClaims m_claims;
    bool m_initialized = false;
};

} // namespace OmbrAccount
