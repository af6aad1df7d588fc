#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace OmbrAccount {

// The configuration of the account client: nine texts.
struct ClientConfig {
    QString authBaseUrl;   // sign-in service, host only
    QString realmSlug;     // realm on the sign-in service
    QString accountApiUrl; // account API base, e.g. https://host/account/v1
    QString clientId;      // public OAuth client identifier (not a secret)
    QString appId;         // reverse-domain application identifier
    QString appName;
    QString appVersion;
    QString reserved;         // unused; kept for the record's layout
    QString accountPortalUrl; // the account portal in the browser
};

// What the signed-in user's access token says about them.
struct OmbClaims {
    QString subject;           // "sub": the sign-in user id
    QString email;             // "email"
    QString name;              // "name"
    QString preferredUsername; // "preferred_username"
    QString groupId;           // "group_id": the family group, empty when none
    QString groupRole;         // "group_role"
    QDateTime expiresAt;       // "exp", UTC; invalid when the token has none

    bool isGroupMember() const { return !groupId.isEmpty(); }

    // Reads the claims of a JWT access token (header.payload.signature). The payload
    // is only read, not verified: the services verify every token they receive, and
    // the program uses the claims only to decide what to offer.
    static OmbClaims fromAccessToken(const QString& token);
};

struct GroupMember {
    QString accountId;
    QString authUserId;
    QString email;
    QString displayName;
    QString role;
    QDateTime joinedAt;
};

struct GroupInvitation {
    QString id;
    QString email;
    QString status;
    QString invitedBy;
    QDateTime createdAt;
};

struct Group {
    QString id;
    QString name;
    int maxMembers = 0;
    QList<GroupMember> members;
    QList<GroupInvitation> invitations;
};

// One share of an item with a group member, as the sharing backend reports it.
struct ShareMember {
    QString id; // the share's own id; passed back to SharingBackend::removeShare
    QString sharedWithAccountId;
    QString email;
    QString displayName;
    QString permission;
    QString createdAt;
};

} // namespace OmbrAccount
