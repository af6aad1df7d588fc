#pragma once

#include <QString>

// Ids end up as file names in the attachments folder, as segments of request paths
// and as arguments handed between processes; this is the one rule they must meet
// wherever they come from outside (the sync service, an archive, a second launch).
namespace Ids {

// True for the ids this system makes and accepts: 1 to 64 characters, each a
// hexadecimal digit or a hyphen (the UUID alphabet), so never a path separator,
// "." or "..", and never empty.
bool isWellFormed(const QString& id);

} // namespace Ids
