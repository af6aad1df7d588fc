#pragma once

#include "OmbrAccount/Records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace OmbrAccount {

// What the member-sharing dialog needs from the program: list, add and remove the
// shares of one item. Each completion is called once, on the GUI thread.
class SharingBackend : public QObject
{
    Q_OBJECT

public:
    explicit SharingBackend(QObject* parent = nullptr);
    ~SharingBackend() override;

    virtual void listMembers(const QString& itemId,
                             std::function<void(QList<OmbrAccount::ShareMember>)> completion) = 0;
    virtual void shareWith(const QString& itemId, const QString& memberId, const QString& permission,
                           std::function<void(bool ok, QString error)> completion) = 0;
    // shareId is ShareMember::id of the share to remove. It came from the service and
    // goes into a request path: a backend refuses one that is not a well-formed id,
    // reporting false without sending anything.
    virtual void removeShare(const QString& itemId, const QString& shareId,
                             std::function<void(bool ok)> completion) = 0;
    // The id the dialog passes to shareWith for a group member.
    virtual QString memberIdFor(const OmbrAccount::GroupMember& member) const;
};

} // namespace OmbrAccount
