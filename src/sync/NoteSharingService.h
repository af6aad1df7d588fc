#pragma once

#include "OmbrAccount/SharingBackend.h"

#include <QString>

namespace OmbrAccount {
class ApiClient;
}

// The backend of the member-sharing dialog for one kind of item: notes or
// notebooks. It keeps no state between requests; each operation sends one
// request over the sync service's channel and answers through its completion.
class NoteSharingService : public OmbrAccount::SharingBackend
{
    Q_OBJECT

public:
    // Any value other than Note selects the notebook paths.
    enum Kind { Note = 0, Notebook = 1 };

    NoteSharingService(OmbrAccount::ApiClient* api, Kind kind, QObject* parent = nullptr);
    ~NoteSharingService() override;

    void listMembers(const QString& itemId,
                     std::function<void(QList<OmbrAccount::ShareMember>)> completion) override;
    void shareWith(const QString& itemId, const QString& memberId, const QString& permission,
                   std::function<void(bool ok, QString error)> completion) override;
    void removeShare(const QString& itemId, const QString& shareId,
                     std::function<void(bool ok)> completion) override;
    QString memberIdFor(const OmbrAccount::GroupMember& member) const override;

    // Every id is put into the path percent-encoded, as a single segment. Share ids
    // come from the service and are checked like note ids: a share whose id is not
    // well formed is left out of the list, and its removal is refused without a
    // request.
    QString listPath(const QString& itemId) const;
    QString createPath(const QString& itemId) const;
    QString removePath(const QString& itemId, const QString& shareId) const;

private:
    OmbrAccount::ApiClient* const m_api;
    const Kind m_kind;
};
