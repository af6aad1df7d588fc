#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QWidget;

namespace OmbrAccount {

class Client;
class LoginDialog;

// Sign-in and sign-out. The sign-in asks for an e-mail address and a password and
// exchanges them for an access token with the OAuth 2.0 password grant:
//   POST <authBaseUrl>/realms/<realmSlug>/protocol/openid-connect/token
//   Content-Type: application/x-www-form-urlencoded
//   grant_type=password&username=<e-mail>&password=<password>&client_id=<clientId>&scope=openid
// answered 200 with a JSON object holding "access_token" (a JWT whose payload gives
// the claims). The password is sent only over TLS or to this machine, and is not kept.
// Results are reported through Client::authStateChanged.
class AuthClient : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(bool ok, const QString& error)>;

    explicit AuthClient(Client* client);
    ~AuthClient() override;

    // Opens the sign-in dialog (not modal; one at a time: a second call raises it).
    void showLogin(QWidget* parent);
    // Signs out: the session is forgotten at once.
    void logout();

    // The grant itself, used by the dialog. On success the client is signed in; on
    // failure it stays as it was and error holds a message for the user.
    void signInWithPassword(const QString& email, const QString& password, Completion done);

    QUrl tokenEndpoint() const;
    void setTransferTimeout(int milliseconds);
    // The time from sending the grant to its answer after which it is aborted.
    void setRequestDeadline(int milliseconds);

private:
    Client* const m_client;
    QNetworkAccessManager* const m_network;
    QPointer<LoginDialog> m_dialog;
    int m_transferTimeoutMs = 30000;
    int m_requestDeadlineMs = 60000;
    int m_attempt = 0;
};

} // namespace OmbrAccount
