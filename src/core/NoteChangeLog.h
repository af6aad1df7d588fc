#pragma once

#include <QList>
#include <QString>

class Database;

// The notes file's own record of which note rows were written, kept by triggers of
// the file itself, so that any program writing it through SQLite leaves its trace.
// Every insert, update or delete of a note gives its row the next change number; a
// reader that remembers the number it has seen finds what changed since without
// reading a body. The epoch names one unbroken run of the log: when the log had to be
// started again (its triggers were missing, the notes table was rebuilt), the epoch
// is new and numbers of the old one mean nothing.
namespace NoteChangeLog {

struct Point {
    QString epoch;
    qint64 change = 0;
    bool isValid() const { return !epoch.isEmpty(); }
};

// Makes sure the file keeps its log; false when it cannot, and then the log is not
// to be trusted.
bool install(Database* database);
// Where the log stands now; invalid when the file keeps no log.
Point current(Database* database);
// The note rows written after `since`, in no particular order; false when the log
// cannot tell (another epoch, a number it never reached).
bool changedSince(Database* database, const Point& since, QList<qint64>* rowids, Point* now);

} // namespace NoteChangeLog
