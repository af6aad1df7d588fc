/*
 * Turns the sharing dialog's operations into HTTP requests, with paths chosen by the kind of item
 * fixed at construction. Each operation builds its path, sends its request and reduces the JSON
 * answer to what the completion takes; an empty completion is allowed. Share ids are checked both
 * when they are listed and before one goes into a removal path.
 */
#include "sync/NoteSharingService.h"

#include "core/Ids.h"
#include "sync/SyncJson.h"
#include "sync/SyncPaths.h"

#include "OmbrAccount/ApiClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

// The channel is not owned: the destructor leaves it alone, so it must outlive the calls made
// here.
NoteSharingService::NoteSharingService(OmbrAccount::ApiClient* channel, Kind itemKind, QObject* parent)
    : OmbrAccount::SharingBackend(parent), m_api(channel), m_kind(itemKind)
{
}

NoteSharingService::~NoteSharingService() = default;

QString NoteSharingService::listPath(const QString& itemId) const
{
    const QString id = SyncPaths::segment(itemId);
    return m_kind == Note ? QStringLiteral("/shares/notes/") + id
                          : QStringLiteral("/notebooks/%1/shares").arg(id);
}

// For notes this equals listPath, and only the HTTP method tells listing from creating. Notebooks
// list under "shares" but create under "share".
QString NoteSharingService::createPath(const QString& itemId) const
{
    const QString id = SyncPaths::segment(itemId);
    return m_kind == Note ? QStringLiteral("/shares/notes/") + id
                          : QStringLiteral("/notebooks/%1/share").arg(id);
}

QString NoteSharingService::removePath(const QString& itemId, const QString& shareId) const
{
    const QString id = SyncPaths::segment(itemId);
    const QString share = SyncPaths::segment(shareId);
    return m_kind == Note ? QStringLiteral("/shares/notes/%1/%2").arg(id, share)
                          : QStringLiteral("/notebooks/%1/shares/%2").arg(id, share);
}

// A failed request completes too, with an empty list, so the receiver cannot tell it from an item
// without shares.
void NoteSharingService::listMembers(const QString& itemId,
                                     std::function<void(QList<OmbrAccount::ShareMember>)> completion)
{
    m_api->get(
        listPath(itemId),
        [completion = std::move(completion)](bool ok, int, const QJsonObject& body) {
            QList<OmbrAccount::ShareMember> members;
            if (ok) {
                for (const QJsonValue& value : body.value(QLatin1String("shares")).toArray()) {
                    const OmbrAccount::ShareMember member = SyncJson::shareMemberFromJson(value.toObject());
                    // Its id goes into the removal's path: one that is not an id of
                    // ours could address another resource, so the share is not offered.
                    if (!Ids::isWellFormed(member.id)) {
                        // The id is cut to 80 characters, so a huge one cannot flood the log.
                        qWarning() << "share skipped, malformed id:" << member.id.left(80);
                        continue;
                    }
                    members.append(member);
                }
            }
            if (completion)
                completion(members);
        },
        QUrlQuery());
}

void NoteSharingService::shareWith(const QString& itemId, const QString& memberId, const QString& permission,
                                   std::function<void(bool ok, QString error)> completion)
{
    const QJsonObject body = SyncJson::shareRequest(memberId, permission);
    m_api->post(createPath(itemId), body,
                [completion = std::move(completion)](bool ok, int status, const QJsonObject& answer) {
                    if (!completion)
                        return;
                    if (ok) {
                        completion(true, QString());
                        return;
                    }
                    // The service's own explanation comes first; without one the status is named,
                    // as in "Share failed (HTTP 500)".
                    QString error = answer.value(QLatin1String("error")).toString();
                    if (error.isEmpty())
                        error = tr("Share failed (HTTP %1)").arg(status);
                    completion(false, error);
                });
}

void NoteSharingService::removeShare(const QString& itemId, const QString& shareId,
                                     std::function<void(bool ok)> completion)
{
    // "." or ".." would turn the removal into a DELETE of the whole collection.
    if (!Ids::isWellFormed(shareId)) {
        qWarning() << "share removal refused, malformed share id:" << shareId.left(80);
        // The refusal is delivered from the event loop, so the completion runs only after
        // removeShare has returned. With this object as context, it is dropped if the object is
        // destroyed first.
        QTimer::singleShot(0, this, [completion = std::move(completion)] {
            if (completion)
                completion(false);
        });
        return;
    }
    m_api->del(removePath(itemId, shareId),
               [completion = std::move(completion)](bool ok, int, const QJsonObject&) {
                   if (completion)
                       completion(ok);
               });
}

// The id to share with: authUserId when the member has one, otherwise accountId. If both are
// empty, the result is empty.
QString NoteSharingService::memberIdFor(const OmbrAccount::GroupMember& member) const
{
    return member.authUserId.isEmpty() ? member.accountId : member.authUserId;
}
