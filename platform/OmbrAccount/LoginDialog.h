#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace OmbrAccount {

class AuthClient;

// The sign-in dialog: e-mail address and password, exchanged by the AuthClient for a
// session. It closes itself once signed in and shows the reason when not.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    LoginDialog(AuthClient* auth, QWidget* parent = nullptr);
    ~LoginDialog() override;

    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QLabel* messageLabel() const { return m_message; }

    void submit();

private:
    void updateButtons();

    AuthClient* const m_auth;
    QLineEdit* const m_email;
    QLineEdit* const m_password;
    QLabel* const m_message;
    QDialogButtonBox* const m_buttons;
    QPushButton* m_signInButton = nullptr;
    bool m_busy = false;
};

} // namespace OmbrAccount
