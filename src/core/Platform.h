#pragma once

#include <QString>

// Where the program keeps its files. Nothing is cached: every call looks at the
// environment and the file system again, and creates missing folders on the way.
namespace Platform {
// NOTES_DATA_DIR when set and not empty, else the generic data location + "/ombrel/notes".
QString dataDir();
QString clientIdPath();
// This installation's id, read from "client_id"; made and stored when missing or not a UUID.
QString clientId();
QString databasePath();
QString attachmentsDir();
// The lock a running instance holds in the data folder, so that no second process
// writes the same database.
QString lockFilePath();

// Closes the data folder to everyone but its user: both folders lose their group and
// other permissions (dataDir and attachmentsDir see to that), and so does every file
// directly in them: the database with its -wal and -shm files, the client id and the
// attachments. Links are left alone.
void makeDataPrivate();
// Takes the group and other permissions from a file or folder of this user (following
// a link); false when it is missing, another user's, or cannot be changed.
bool closeToOwner(const QString& path);
// A folder of this user's own in a place others can write to (the temporary folder):
// made 0700 when missing; an existing one is used only when it is a real folder (not
// a link) owned by the user, and is closed to 0700. False when it cannot be used.
bool ensureOwnPrivateFolder(const QString& path);
} // namespace Platform
