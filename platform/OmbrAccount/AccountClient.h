#pragma once

#include "OmbrAccount/Records.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace OmbrAccount {

class ApiClient;

// The account API: the signed-in user's family group.
//   GET <accountApiUrl>/group  ->  {"id", "name", "max_members", "members": [...],
//                                   "invitations": [...]}
// Members carry "account_id", "auth_user_id", "email", "display_name", "role" and
// "joined_at" (milliseconds since the epoch or ISO-8601 text).
class AccountClient : public QObject
{
    Q_OBJECT

public:
    explicit AccountClient(const QUrl& accountApiUrl, QObject* parent = nullptr);
    ~AccountClient() override;

    // Calls back once, later, on the GUI thread, with the user's group; an empty group
    // (no members) when the user has none or the lookup failed.
    void getGroup(std::function<void(OmbrAccount::Group)> callback);

    void setAccessToken(const QString& token);
    ApiClient* api() const;

    // Answers getGroup with this group after delayMs instead of asking the service:
    // for tests and for embedders without an account service.
    void setGroupOverride(const Group& group, int delayMs = 0);
    void clearGroupOverride();

    static Group groupFromJson(const QJsonObject& object);

private:
    ApiClient* const m_api;
    std::optional<Group> m_override;
    int m_overrideDelayMs = 0;
};

} // namespace OmbrAccount
