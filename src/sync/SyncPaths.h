#pragma once

#include <QByteArray>
#include <QString>

// Ids that come from the sync service are checked by Ids::isWellFormed; these
// helpers put them and file names into requests without changing what is addressed.
namespace SyncPaths {

// The id as one percent-encoded path segment: "/" and every other reserved
// character are escaped, so an id can never change which resource is addressed.
QString segment(const QString& id);

// A file name fit for the quoted filename parameter of a Content-Disposition
// header: control characters (CR and LF among them) are dropped, and quotes and
// backslashes are escaped, so the name cannot end the parameter or the header.
QByteArray dispositionFilename(const QString& filename);

} // namespace SyncPaths
