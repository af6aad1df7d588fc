#pragma once

#include "OmbrFeedback/Config.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;

namespace OmbrFeedback {

// A message to the maker, with an optional reply address:
//   POST <endpoint>/v1/feedback  {"app_id", "app_version", "platform", "message", "email"}
// The typed text stays in the form until it was accepted, so a failed send loses
// nothing. An endpoint in plain HTTP is used only on this machine.
class FeedbackDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTransferTimeoutMs = 20000;

    explicit FeedbackDialog(const Config& config, QWidget* parent = nullptr);
    ~FeedbackDialog() override;

    static QUrl submitUrl(const Config& config);

    QPlainTextEdit* messageField() const { return m_message; }
    QLineEdit* emailField() const { return m_email; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* sendButton() const { return m_send; }

    void send();

private:
    void updateButtons();

    const Config m_config;
    QNetworkAccessManager* const m_network;
    QPlainTextEdit* const m_message;
    QLineEdit* const m_email;
    QLabel* const m_status;
    QPushButton* m_send = nullptr;
    QPointer<QNetworkReply> m_reply;
};

// Opens the feedback form without blocking; it deletes itself when closed.
void openFeedback(const Config& config, QWidget* parent);

} // namespace OmbrFeedback
