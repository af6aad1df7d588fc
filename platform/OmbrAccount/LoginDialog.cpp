/*
 * Collects the credentials and drives one sign-in at a time. submit sets m_busy, which locks the
 * fields and the button through updateButtons, and hands the texts to AuthClient. The completion
 * lifts the lock, then either closes the dialog or shows the error and leaves the e-mail address
 * in place for another try.
 */
#include "OmbrAccount/LoginDialog.h"

#include "OmbrAccount/AuthClient.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace OmbrAccount {

LoginDialog::LoginDialog(AuthClient* auth, QWidget* parent)
    : QDialog(parent), m_auth(auth), m_email(new QLineEdit(this)), m_password(new QLineEdit(this)),
      m_message(new QLabel(this)), m_buttons(new QDialogButtonBox(this))
{
    setWindowTitle(tr("Sign In to Ombrel"));
    setModal(false);

    auto* heading = new QLabel(tr("Sign in with your Ombrel account to sync and share your notes."), this);
    heading->setWordWrap(true);

    m_email->setPlaceholderText(tr("name@example.com"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    auto* form = new QFormLayout;
    form->addRow(tr("E-mail"), m_email);
    form->addRow(tr("Password"), m_password);

    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #C62828;"));
    m_message->hide();

    m_signInButton = m_buttons->addButton(tr("Sign In"), QDialogButtonBox::AcceptRole);
    m_signInButton->setDefault(true);
    m_buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &LoginDialog::submit);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    connect(m_email, &QLineEdit::textChanged, this, &LoginDialog::updateButtons);
    connect(m_password, &QLineEdit::textChanged, this, &LoginDialog::updateButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(m_buttons);

    resize(380, sizeHint().height());
    // Both fields start empty, so this disables the button until textChanged reports usable input.
    updateButtons();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::updateButtons()
{
    // Uses the same emptiness rule as AuthClient: a password of spaces is accepted, an e-mail
    // address of spaces is not.
    const bool ready = !m_busy && !m_email->text().trimmed().isEmpty() && !m_password->text().isEmpty();
    m_signInButton->setEnabled(ready);
    m_email->setEnabled(!m_busy);
    m_password->setEnabled(!m_busy);
}

void LoginDialog::submit()
{
    // submit is public and can be called without the button, so the disabled button alone would
    // not stop a second grant.
    if (m_busy)
        return;
    m_busy = true;
    m_message->hide();
    updateButtons();
    // The dialog can be closed and deleted while the grant is under way; the completion then finds
    // a null pointer and does nothing.
    QPointer<LoginDialog> self(this);
    m_auth->signInWithPassword(m_email->text(), m_password->text(), [self](bool ok, const QString& error) {
        if (!self)
            return;
        self->m_busy = false;
        if (ok) {
            self->m_password->clear();
            self->accept();
            return;
        }
        self->m_message->setText(error);
        self->m_message->show();
        // The fields have to be enabled again before setFocus, because a disabled widget does not
        // take the focus. Selecting the password lets the user type over it.
        self->updateButtons();
        self->m_password->setFocus();
        self->m_password->selectAll();
    });
}

} // namespace OmbrAccount
