#include "core/NoteCounts.h"

#include "core/Database.h"
#include "core/SqliteStatement.h"

namespace {

const char kCountsTable[] = "CREATE TABLE IF NOT EXISTS main.notebook_note_counts ("
                            "notebook_id TEXT PRIMARY KEY NOT NULL, live INTEGER NOT NULL DEFAULT 0, "
                            "trashed INTEGER NOT NULL DEFAULT 0)";

// Each note adds itself to its notebook's row as live or trashed, and takes itself
// off again when it leaves; a write that keeps both does both and changes nothing.
#define OMBR_ADD_NOTE(row, sign)                                                                             \
    "INSERT INTO notebook_note_counts(notebook_id, live, trashed) VALUES (ifnull(" row                       \
    ".notebook_id, ''), " sign " (" row ".deleted_at IS NULL), " sign " (" row ".deleted_at IS NOT NULL)) "  \
    "ON CONFLICT(notebook_id) DO UPDATE SET live = live + excluded.live, trashed = trashed + "               \
    "excluded.trashed; "
const char* const kCountTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS main.notebook_note_counts_ai AFTER INSERT ON notes BEGIN " OMBR_ADD_NOTE(
        "new", "+") "END",
    "CREATE TRIGGER IF NOT EXISTS main.notebook_note_counts_au AFTER UPDATE OF notebook_id, deleted_at ON "
    "notes "
    "BEGIN " OMBR_ADD_NOTE("old", "-") OMBR_ADD_NOTE("new", "+") "END",
    "CREATE TRIGGER IF NOT EXISTS main.notebook_note_counts_ad AFTER DELETE ON notes BEGIN " OMBR_ADD_NOTE(
        "old", "-") "END",
};
#undef OMBR_ADD_NOTE

// Whether the table and its three triggers are there, so that no write since the
// counts were made can have gone uncounted.
bool isWhole(Database* database)
{
    SqliteStatement parts(database,
                          "SELECT count(*) FROM main.sqlite_master WHERE (type = 'trigger' AND name IN "
                          "('notebook_note_counts_ai', 'notebook_note_counts_au', "
                          "'notebook_note_counts_ad') AND tbl_name = 'notes') OR (type = 'table' AND "
                          "name = 'notebook_note_counts')");
    return parts.next() && parts.integer(0) == 4;
}

} // namespace

bool NoteCounts::install(Database* database)
{
    if (!database->handle())
        return false;
    if (isWhole(database))
        return true;
    // Counts kept by half a set of triggers are wrong by the writes they missed: they
    // are made again from the notes as they are now.
    return database->inSavepoint("ombr_note_counts", [database] {
        bool ok = database->execFixed(kCountsTable) &&
                  database->execFixed("DELETE FROM main.notebook_note_counts") &&
                  database->execFixed(
                      "INSERT INTO main.notebook_note_counts(notebook_id, live, trashed) "
                      "SELECT ifnull(notebook_id, ''), sum(deleted_at IS NULL), sum(deleted_at IS NOT NULL) "
                      "FROM main.notes GROUP BY ifnull(notebook_id, '')");
        for (const char* sql : kCountTriggers)
            ok = ok && database->execFixed(sql);
        return ok;
    });
}

QHash<QString, int> NoteCounts::live(Database* database, bool* ok)
{
    QHash<QString, int> counts;
    *ok = false;
    if (!database->handle() || !isWhole(database))
        return counts;
    SqliteStatement query(database, "SELECT notebook_id, live FROM main.notebook_note_counts WHERE live > 0");
    int total = 0;
    while (query.next()) {
        const int count = int(query.integer(1));
        counts.insert(query.text(0), count);
        total += count;
    }
    if (query.failed())
        return {};
    counts.insert(QString(), total);
    *ok = true;
    return counts;
}

int NoteCounts::trashed(Database* database)
{
    if (!database->handle() || !isWhole(database))
        return -1;
    SqliteStatement query(database, "SELECT ifnull(sum(trashed), 0) FROM main.notebook_note_counts");
    if (!query.next() || query.failed())
        return -1;
    return int(query.integer(0));
}
