#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace OmbrAccount {

// Passwords and bearer tokens travel only over TLS, or to this machine (local test
// servers and development setups), never in the clear across a network.
inline bool isCredentialSafeUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An address fit for a log line: scheme, host, port and path, never user-info,
// query or fragment.
inline QString displayUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

} // namespace OmbrAccount
