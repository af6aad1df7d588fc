#pragma once

#include <QHash>
#include <QString>

class Database;

// How many notes each notebook holds and how many are in the trash, kept by triggers
// of the notes file itself, so that the sidebar reads a row per notebook instead of
// counting every note after each write, and any program writing the file through
// SQLite keeps the counts right.
namespace NoteCounts {

// Makes sure the file keeps its counts, counting every note once when it did not;
// false when it cannot, and then the counts are not to be trusted.
bool install(Database* database);
// The live notes per notebook id (notebooks without one left out) and, under the
// empty id, all live notes; empty when the file keeps no counts.
QHash<QString, int> live(Database* database, bool* ok);
// The notes in the trash; -1 when the file keeps no counts.
int trashed(Database* database);

} // namespace NoteCounts
