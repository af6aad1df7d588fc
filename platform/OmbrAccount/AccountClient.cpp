/*
 * Fetches the user's group through an owned ApiClient and turns the JSON answer into a Group
 * record. getGroup() either schedules the override or sends GET /group, and both ways end in the
 * caller's callback; only network answers pass through groupFromJson(). The token set here goes
 * straight to the channel, so it must be in place before a request that needs it.
 */
#include "OmbrAccount/AccountClient.h"

#include "OmbrAccount/ApiClient.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTimer>

namespace OmbrAccount {

namespace {

QDateTime timeFromJson(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Zero and negative numbers give an invalid QDateTime, so a missing time is not shown as a
        // date at the epoch; 1000 gives one second after it.
        const qint64 ms = static_cast<qint64>(value.toDouble());
        return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
    }
    if (value.isString())
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
    return QDateTime();
}

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

AccountClient::AccountClient(const QUrl& accountApiUrl, QObject* parent)
    : QObject(parent), m_api(new ApiClient(this))
{
    m_api->setBaseUrl(accountApiUrl);
}

AccountClient::~AccountClient() = default;

void AccountClient::setAccessToken(const QString& token)
{
    m_api->setAccessToken(token);
}

ApiClient* AccountClient::api() const
{
    return m_api;
}

void AccountClient::setGroupOverride(const Group& group, int delayMs)
{
    m_override = group;
    m_overrideDelayMs = qMax(0, delayMs);
}

void AccountClient::clearGroupOverride()
{
    m_override.reset();
}

void AccountClient::getGroup(std::function<void(Group)> callback)
{
    if (m_override) {
        // The group is copied into the lambda, so changing or clearing the override during the
        // delay does not alter an answer already scheduled. With this as the timer's context,
        // destroying the client drops the callback.
        QTimer::singleShot(m_overrideDelayMs, this, [callback, group = *m_override] {
            if (callback)
                callback(group);
        });
        return;
    }
    m_api->get(QStringLiteral("/group"), [callback](bool ok, int status, const QJsonObject& body) {
        // A 404 counts as having no group and is not logged; to the caller it looks the same as a
        // failed lookup.
        if (!ok && status != 404)
            qWarning() << "AccountClient: group lookup failed, HTTP" << status;
        if (callback)
            callback(ok ? groupFromJson(body) : Group());
    });
}

Group AccountClient::groupFromJson(const QJsonObject& answer)
{
    // The group may come wrapped in a "group" object or be the answer itself; both forms are read
    // alike.
    const QJsonObject object = answer.value(QLatin1String("group")).isObject()
                                   ? answer.value(QLatin1String("group")).toObject()
                                   : answer;
    Group group;
    group.id = text(object, "id");
    group.name = text(object, "name");
    group.maxMembers = object.value(QLatin1String("max_members")).toInt();
    const QJsonArray members = object.value(QLatin1String("members")).toArray();
    for (const QJsonValue& value : members) {
        const QJsonObject m = value.toObject();
        GroupMember member;
        member.accountId = text(m, "account_id");
        member.authUserId = text(m, "auth_user_id");
        member.email = text(m, "email");
        member.displayName = text(m, "display_name");
        member.role = text(m, "role");
        member.joinedAt = timeFromJson(m.value(QLatin1String("joined_at")));
        group.members.append(member);
    }
    const QJsonArray invitations = object.value(QLatin1String("invitations")).toArray();
    for (const QJsonValue& value : invitations) {
        const QJsonObject i = value.toObject();
        GroupInvitation invitation;
        invitation.id = text(i, "id");
        invitation.email = text(i, "email");
        invitation.status = text(i, "status");
        invitation.invitedBy = text(i, "invited_by");
        invitation.createdAt = timeFromJson(i.value(QLatin1String("created_at")));
        group.invitations.append(invitation);
    }
    return group;
}

} // namespace OmbrAccount
