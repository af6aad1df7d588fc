/*
 * Maps sync states to their stored texts and back; both directions must keep the same spellings.
 */
#include "core/SyncStatus.h"

QString syncStatusToString(SyncStatus status)
{
    switch (status) {
    case SyncStatus::Synced:
        return QStringLiteral("synced");
    case SyncStatus::Conflict:
        return QStringLiteral("conflict");
    case SyncStatus::Pending:
        break;
    }
    // A value outside the enum ends here too, written as "pending".
    return QStringLiteral("pending");
}

SyncStatus syncStatusFromString(const QString& text)
{
    if (text == QLatin1String("synced"))
        return SyncStatus::Synced;
    if (text == QLatin1String("conflict"))
        return SyncStatus::Conflict;
    return SyncStatus::Pending;
}
