#pragma once

#include <QString>

// Where the program keeps its files. Nothing is cached: every call looks at the
// environment and the file system again, and creates missing folders on the way.
namespace Platform
{
// NOTES_DATA_DIR when set and not empty, else the generic data location + "/ombrel/notes".
QString dataDir();
QString clientIdPath();
// This installation's id, read from "client_id"; made and stored when missing or not a UUID.
QString clientId();
QString databasePath();
QString attachmentsDir();
} // namespace Platform
