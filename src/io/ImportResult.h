#pragma once

#include <QString>

#include <functional>

// What an import, a backup or a restore did: the counts of what it wrote and, when the
// whole operation failed, why.
struct ImportResult {
    int imported = 0;    // notes written (a restore: notebooks and notes written)
    int skipped = 0;     // existing items a backup restore left alone
    int errors = 0;      // items that failed; 1 when the whole operation failed
    int attachments = 0; // attachments stored, record and file
    QString error;       // the message of a failed operation
};

// Reports how far an import is: `current` of `total` with a short text for the user.
// A total of 0 means the amount of work is not counted yet. May be empty.
using ProgressCallback = std::function<void(int current, int total, const QString& label)>;

// The result of an operation that failed as a whole.
inline ImportResult importFailure(const QString& message)
{
    ImportResult result;
    result.errors = 1;
    result.error = message;
    return result;
}

inline void reportProgress(const ProgressCallback& progress, int current, int total, const QString& label)
{
    if (progress)
        progress(current, total, label);
}
