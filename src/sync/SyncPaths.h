#pragma once

#include <QByteArray>
#include <QString>

// Ids that come from the sync service end up as file names in the attachments
// folder and as segments of request paths; these helpers are the one gate
// through which they pass.
namespace SyncPaths {

// True for the ids this system makes and accepts: 1 to 64 characters, each a
// hexadecimal digit or a hyphen (the UUID alphabet), so never a path separator,
// "." or "..", and never empty.
bool isWellFormedId(const QString& id);

// The id as one percent-encoded path segment: "/" and every other reserved
// character are escaped, so an id can never change which resource is addressed.
QString segment(const QString& id);

// A file name fit for the quoted filename parameter of a Content-Disposition
// header: control characters (CR and LF among them) are dropped, and quotes and
// backslashes are escaped, so the name cannot end the parameter or the header.
QByteArray dispositionFilename(const QString& filename);

} // namespace SyncPaths
