/*
 * Shows the feedback form and posts the typed message as JSON to the configured endpoint. Each
 * edit runs updateButtons, which enables Send only for a non-blank message with no request in
 * flight; send repeats that test, checks the address and starts the POST. m_reply ties the steps
 * together: send sets it, the finished handler clears it and updateButtons reads it. A success
 * closes the dialog after a short pause, while a failure leaves the text in place for another try.
 */
#include "OmbrFeedback/FeedbackDialog.h"

#include "OmbrAccount/Transport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace OmbrFeedback {

FeedbackDialog::FeedbackDialog(const Config& config, QWidget* parent)
    : QDialog(parent), m_config(config), m_network(new QNetworkAccessManager(this)),
      m_message(new QPlainTextEdit(this)), m_email(new QLineEdit(this)), m_status(new QLabel(this))
{
    setWindowTitle(tr("Send Feedback"));
    setModal(false);

    auto* intro = new QLabel(tr("Tell us what works, what doesn't and what you would like to see."), this);
    intro->setWordWrap(true);
    m_message->setPlaceholderText(tr("Your feedback"));
    m_email->setPlaceholderText(tr("Optional, if you would like an answer"));
    m_status->setWordWrap(true);
    m_status->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("E-mail"), m_email);

    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Accepting only starts the request; the dialog stays open to show progress and the result.
    connect(buttons, &QDialogButtonBox::accepted, this, &FeedbackDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_message, &QPlainTextEdit::textChanged, this, &FeedbackDialog::updateButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_message, 1);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(460, 360);
    // Send starts out enabled, so this first call switches it off for the empty form.
    // updateButtons dereferences m_send, so it may run only once the button exists.
    updateButtons();
}

FeedbackDialog::~FeedbackDialog() = default;

QUrl FeedbackDialog::submitUrl(const Config& config)
{
    // The empty QUrl returned here is invalid, which send takes to mean that no usable endpoint is
    // configured.
    if (!config.endpoint.isValid() || config.endpoint.isRelative())
        return QUrl();
    QUrl url = config.endpoint;
    QString path = url.path();
    // Trailing slashes go first so that the suffix never doubles them: a path of /fb// is cut to
    // /fb and becomes /fb/v1/feedback, and an empty path becomes /v1/feedback.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String("/v1/feedback"));
    return url;
}

void FeedbackDialog::updateButtons()
{
    m_send->setEnabled(!m_reply && !m_message->toPlainText().trimmed().isEmpty());
}

void FeedbackDialog::send()
{
    if (m_reply || m_message->toPlainText().trimmed().isEmpty())
        return;
    const QUrl url = submitUrl(m_config);
    // The message and the reply address are the user's own words: they go only over
    // TLS, or to this machine.
    const bool safe = OmbrAccount::isCredentialSafeUrl(url);
    // isCredentialSafeUrl is also false for an invalid URL, so validity is tested separately: the
    // warning is only for a real address that was refused.
    if (url.isValid() && !safe)
        qWarning().noquote() << "FeedbackDialog: refusing to send feedback over an unencrypted connection to"
                             << url.host();
    if (!url.isValid() || !safe) {
        m_status->setText(tr("Feedback cannot be sent from this installation."));
        m_status->show();
        return;
    }

    QJsonObject payload;
    payload.insert(QStringLiteral("app_id"), m_config.appId);
    payload.insert(QStringLiteral("app_version"), QCoreApplication::applicationVersion());
    payload.insert(QStringLiteral("platform"), QSysInfo::prettyProductName());
    payload.insert(QStringLiteral("message"), m_message->toPlainText());
    payload.insert(QStringLiteral("email"), m_email->text().trimmed());

    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    m_reply = m_network->post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact));
    m_status->setText(tr("Sending…"));
    m_status->show();
    // Locked while sending, so the form keeps showing exactly the text that went out.
    m_message->setReadOnly(true);
    updateButtons();

    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Must be cleared before updateButtons runs below, or Send would stay disabled after a
        // failure. The reply itself stays usable here because deleteLater waits for the event
        // loop.
        m_reply = nullptr;
        m_message->setReadOnly(false);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            m_status->setText(tr("Thank you for your feedback."));
            // Set directly, since the sent text is still in the field and updateButtons would
            // enable the button again.
            m_send->setEnabled(false);
            // With the dialog as context, the timer does nothing if the user closes and destroys
            // it within the 1.2 seconds.
            QTimer::singleShot(1200, this, &QDialog::close);
            return;
        }
        m_status->setText(tr("Your feedback could not be sent. Check your connection and try again."));
        updateButtons();
    });
}

void openFeedback(const Config& config, QWidget* parent)
{
    // No pointer is kept, so every call opens a separate form; the dialog has its own copy of
    // config.
    auto* dialog = new FeedbackDialog(config, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace OmbrFeedback
