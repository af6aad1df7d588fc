/*
 * Turns the middle part of a token into claims, returning empty claims when the token cannot be
 * taken apart. A single missing claim just leaves its own field empty.
 */
#include "OmbrAccount/Records.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace OmbrAccount {

OmbClaims OmbClaims::fromAccessToken(const QString& token)
{
    OmbClaims claims;
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return claims;
    // Decoding stops at the first character outside the URL-safe alphabet instead of skipping it,
    // so damaged text gives no claims.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return claims;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return claims;
    const QJsonObject payload = document.object();
    claims.subject = payload.value(QLatin1String("sub")).toString();
    claims.email = payload.value(QLatin1String("email")).toString();
    claims.name = payload.value(QLatin1String("name")).toString();
    claims.preferredUsername = payload.value(QLatin1String("preferred_username")).toString();
    claims.groupId = payload.value(QLatin1String("group_id")).toString();
    claims.groupRole = payload.value(QLatin1String("group_role")).toString();
    // A missing, zero or negative value leaves expiresAt invalid, which Client treats as no known
    // expiry.
    const qint64 exp = payload.value(QLatin1String("exp")).toVariant().toLongLong();
    if (exp > 0)
        claims.expiresAt = QDateTime::fromSecsSinceEpoch(exp, Qt::UTC);
    return claims;
}

} // namespace OmbrAccount
