#pragma once

#include "OmbrAccount/Records.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace OmbrAccount {

class Client;
class SharingBackend;

// Shows who has access to one item and offers the other members of the user's family
// group. All work goes through the SharingBackend; sharingChanged follows each change.
class ShareMembersDialog : public QDialog
{
    Q_OBJECT

public:
    // Every text of the dialog. An empty text falls back to the dialog's own wording,
    // an empty permission to "edit".
    struct Strings {
        QString windowTitle;
        QString heading;
        QString description;
        QString sharedWithHeading;
        QString addPeopleHeading;
        QString emptySharesText;
        QString noGroupText;
        QString allMembersSharedText;
        QString shareButton;
        QString removeButton;
        QString closeButton;
        QString permission;
        QString shareFailedTitle;
        QString removeFailedTitle;
        QString removeConfirmTitle;
        QString removeConfirmText; // %1 = the member
    };

    ShareMembersDialog(Client* client, SharingBackend* backend, const QString& itemId, const Strings& strings,
                       QWidget* parent = nullptr);
    ~ShareMembersDialog() override;

    // Asks the backend and the account service again.
    void reload();

    QListWidget* sharedList() const { return m_sharedList; }
    QPushButton* removeButton() const { return m_removeButton; }
    // The share buttons of the members that can be added, in group order.
    QList<QPushButton*> shareButtons() const;

signals:
    void sharingChanged();

private:
    void rebuild();
    void shareWith(const GroupMember& member);
    void removeSelected();
    QString text(const QString& given, const QString& fallback) const;

    QPointer<Client> m_client;
    QPointer<SharingBackend> m_backend;
    const QString m_itemId;
    const Strings m_strings;

    QLabel* const m_emptyLabel;
    QListWidget* const m_sharedList;
    QPushButton* const m_removeButton;
    QLabel* const m_addHeading;
    QWidget* const m_candidates;
    QVBoxLayout* const m_candidateLayout;
    QLabel* const m_candidateNote;

    QList<ShareMember> m_shares;
    Group m_group;
    int m_generation = 0;
    int m_outstanding = 0;
};

} // namespace OmbrAccount
