/*
 * Keeps a numbered log of written note rows inside the notes file and answers from it what changed
 * since a remembered point. Triggers on the notes table do the logging, install sets them up, and
 * changedSince compares the caller's point with the one current reads before it lists rows. Each
 * relies on isWhole: a log with a part missing yields no point until install has rebuilt it under
 * a new epoch.
 */
#include "core/NoteChangeLog.h"

#include "core/Database.h"
#include "core/SqliteStatement.h"

#include <QUuid>

namespace {

// The rows of the log and where it stands live in the notes file next to the notes.
const char* const kLogTables[] = {
    "CREATE TABLE IF NOT EXISTS main.note_changes (note_rowid INTEGER PRIMARY KEY, change INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS main.idx_note_changes_change ON note_changes(change)",
    "CREATE TABLE IF NOT EXISTS main.note_change_epoch (epoch TEXT NOT NULL)",
};

// One above the highest number so far, so an empty log starts at 1. The name has no "main."
// because SQLite refuses a qualified INSERT target inside a trigger.
#define OMBR_NEXT_CHANGE "(SELECT ifnull(max(change), 0) + 1 FROM note_changes)"
// A row keeps only its latest number, and a deleted note's entry stays so that readers learn of
// the removal. With the log at 7, an update that moves rowid 3 to 9 gives row 3 number 8 and row 9
// number 9.
const char* const kLogTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS main.note_changes_ai AFTER INSERT ON notes BEGIN "
    "INSERT OR REPLACE INTO note_changes(note_rowid, change) VALUES (new.rowid, " OMBR_NEXT_CHANGE "); END",
    "CREATE TRIGGER IF NOT EXISTS main.note_changes_au AFTER UPDATE ON notes BEGIN "
    "INSERT OR REPLACE INTO note_changes(note_rowid, change) SELECT old.rowid, " OMBR_NEXT_CHANGE
    " WHERE old.rowid != new.rowid; "
    "INSERT OR REPLACE INTO note_changes(note_rowid, change) VALUES (new.rowid, " OMBR_NEXT_CHANGE "); END",
    "CREATE TRIGGER IF NOT EXISTS main.note_changes_ad AFTER DELETE ON notes BEGIN "
    "INSERT OR REPLACE INTO note_changes(note_rowid, change) VALUES (old.rowid, " OMBR_NEXT_CHANGE "); END",
};
#undef OMBR_NEXT_CHANGE

qint64 scalar(Database* database, const char* sql, bool* ok = nullptr)
{
    SqliteStatement query(database, sql);
    const bool found = query.next();
    if (ok)
        *ok = found && !query.failed();
    return found ? query.integer(0) : 0;
}

// Whether every part of the log is there, so that no write can have gone unlogged
// since its epoch began.
bool isWhole(Database* database)
{
    // Five is three triggers plus two tables. The index is not counted: losing it costs speed, not
    // entries.
    SqliteStatement parts(database,
                          "SELECT count(*) FROM main.sqlite_master WHERE (type = 'trigger' AND name "
                          "IN ('note_changes_ai', 'note_changes_au', 'note_changes_ad') AND "
                          "tbl_name = 'notes') OR (type = 'table' AND name IN ('note_changes', "
                          "'note_change_epoch'))");
    if (!parts.next() || parts.integer(0) != 5)
        return false;
    return scalar(database, "SELECT count(*) FROM main.note_change_epoch") == 1;
}

} // namespace

bool NoteChangeLog::install(Database* database)
{
    if (!database->handle())
        return false;
    if (isWhole(database))
        return true;
    // A log that was broken says nothing about the writes it missed: it starts again
    // under a new epoch, with every note that is there now as its first change.
    return database->inSavepoint("ombr_change_log", [database] {
        bool ok = true;
        for (const char* sql : kLogTables)
            ok = ok && database->execFixed(sql);
        // All present notes share number 1, so the next write gets 2.
        ok = ok && database->execFixed("DELETE FROM main.note_changes") &&
             database->execFixed("DELETE FROM main.note_change_epoch") &&
             database->execFixed(
                 "INSERT INTO main.note_changes(note_rowid, change) SELECT rowid, 1 FROM main.notes");
        if (ok) {
            SqliteStatement epoch(database, "INSERT INTO main.note_change_epoch(epoch) VALUES (?1)");
            epoch.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
            epoch.next();
            ok = !epoch.failed();
        }
        for (const char* sql : kLogTriggers)
            ok = ok && database->execFixed(sql);
        return ok;
    });
}

NoteChangeLog::Point NoteChangeLog::current(Database* database)
{
    Point point;
    if (!database->handle() || !isWhole(database))
        return point;
    SqliteStatement epoch(database, "SELECT epoch FROM main.note_change_epoch");
    if (!epoch.next())
        return point;
    bool ok = false;
    // An empty log also reads as 0; `ok` tells that from a failed read.
    const qint64 change = scalar(database, "SELECT ifnull(max(change), 0) FROM main.note_changes", &ok);
    if (!ok)
        return point;
    point.epoch = epoch.text(0);
    point.change = change;
    return point;
}

bool NoteChangeLog::changedSince(Database* database, const Point& since, QList<qint64>* rowids, Point* now)
{
    // `now` is read before the rows, so a write in between may be listed twice, now and next time,
    // but is not skipped. It is filled in even when the answer is false.
    rowids->clear();
    *now = current(database);
    // A number beyond the log's own, say 12 against 9, can come from an older copy of the file put
    // back.
    if (!since.isValid() || !now->isValid() || now->epoch != since.epoch || since.change > now->change)
        return false;
    if (since.change == now->change)
        return true;
    SqliteStatement changed(database, "SELECT note_rowid FROM main.note_changes WHERE change > ?1");
    changed.bind(1, since.change);
    while (changed.next())
        rowids->append(changed.integer(0));
    // After a failed step the list may be partial, so it counts only with a true result.
    return !changed.failed();
}
