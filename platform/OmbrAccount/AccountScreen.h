#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace OmbrAccount {

class Client;

// The account window: who is signed in, their family group and a way to the account
// portal in the browser.
class AccountScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AccountScreen(Client* client, QWidget* parent = nullptr);
    ~AccountScreen() override;

    // Reads the sign-in state again and asks for the group.
    void refresh();

private:
    void openPortal();

    QPointer<Client> m_client;
    QLabel* const m_status;
    QLabel* const m_identity;
    QLabel* const m_groupHeading;
    QListWidget* const m_members;
    QPushButton* const m_portalButton;
    int m_generation = 0;
};

} // namespace OmbrAccount
