#pragma once

#include <QString>

// Where a record stands with the sync service. The stored texts are part of the
// database file and of the sync payloads.
enum class SyncStatus {
    Pending = 0,
    Synced = 1,
    Conflict = 2,
};

QString syncStatusToString(SyncStatus status);
// Anything that is not exactly "synced" or "conflict" reads as Pending, so a
// record with a damaged or unknown state is sent again rather than forgotten.
SyncStatus syncStatusFromString(const QString& text);
