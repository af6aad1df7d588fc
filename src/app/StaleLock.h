#pragma once

#include <QString>

// QLockFile takes over a lock whose owner has ended, as far as it can tell from what
// the lock file says. A lock file left empty or cut short (a crash while it was
// written, a full disk) or that cannot be read it never takes over, nor one naming a
// process that runs but is not the owner (its id was given to another process after a
// restart): either would keep every later start out for good.
namespace StaleLock {

// A lock file written less than this long ago may be one being written this moment.
constexpr int kFreshLockMs = 500;

// Removes the lock file at path when no running process holds it: QLockFile keeps its
// file flock()ed for as long as it holds the lock, whatever the file says. True when
// the lock is gone, so that taking it may be tried again; false for a lock held by a
// process, one that names another machine, one written a moment ago, and anything
// that is not a plain file.
bool removeIfAbandoned(const QString& path);

} // namespace StaleLock
