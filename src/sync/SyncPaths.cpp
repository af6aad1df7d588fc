/*
 * Prepares ids and file names for use in request paths and headers.
 */
#include "sync/SyncPaths.h"

#include <QUrl>

QString SyncPaths::segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QByteArray SyncPaths::dispositionFilename(const QString& filename)
{
    const QByteArray utf8 = filename.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // UTF-8 bytes of non-ASCII letters are 0x80 or higher, so such letters pass unchanged.
        if (byte < 0x20 || byte == 0x7F)
            continue;
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out;
}
