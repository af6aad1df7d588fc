/*
 * Holds one connection to the SQLite file of the notes and brings its tables to the current
 * layout. The file is opened first and the migrations run next, on the connection that opening
 * made. Qt queries go through m_db, while savepoints, checkpoints and kept statements use the raw
 * sqlite3 handle of the same connection, so both take part in the same transaction. Without that
 * handle the raw helpers report failure and no text index is made, but the tables can still be
 * used. Kept statements and the text index depend on the connection and are let go before it is
 * closed or replaced.
 */
#include "core/Database.h"

#include "core/NoteChangeLog.h"
#include "core/NoteCounts.h"
#include "core/NoteTextIndex.h"
#include "core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace {

// Serves the log line in runMigrations; the steps there compare the stored version with numbers of
// their own. A further migration needs its own block as well as a higher number here.
constexpr int kTargetVersion = 2;

// The `notes` table of the current schema; migration 2 creates the same table
// under the name notes_new.
QString notesTable(const QString& name, bool ifNotExists)
{
    // With "notes" and true the text begins "CREATE TABLE IF NOT EXISTS notes (", with "notes_new"
    // and false "CREATE TABLE notes_new (". Both names share one column list, so a column added
    // here also has to be fitted into the copy statement of migration 2, which lists the columns
    // by name.
    return QStringLiteral("CREATE TABLE %1%2 ("
                          "id TEXT PRIMARY KEY, "
                          "notebook_id TEXT NOT NULL DEFAULT '', "
                          "body TEXT NOT NULL DEFAULT '', "
                          "created_at TEXT NOT NULL, "
                          "updated_at TEXT NOT NULL, "
                          "modified_at TEXT NOT NULL, "
                          "deleted_at TEXT, "
                          "version INTEGER NOT NULL DEFAULT 1, "
                          "op_version INTEGER NOT NULL DEFAULT 0, "
                          "sync_status TEXT NOT NULL DEFAULT 'pending', "
                          "is_sample INTEGER NOT NULL DEFAULT 0, "
                          "owner_id TEXT, "
                          "is_shared INTEGER NOT NULL DEFAULT 0, "
                          "permission TEXT)")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), name);
}

// Migration 2 picks these by position, 0 to 4, and the triggers below by 0 to 2, so the order
// matters. Dropping the old notes table drops its indexes too: an entry added here without a step
// there would be missing once that migration has run.
const char* const kNotesIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_notes_notebook_id ON notes(notebook_id)",
    "CREATE INDEX IF NOT EXISTS idx_notes_updated_at ON notes(updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_notes_modified_at ON notes(modified_at)",
    "CREATE INDEX IF NOT EXISTS idx_notes_deleted_at ON notes(deleted_at)",
    "CREATE INDEX IF NOT EXISTS idx_notes_sync_status ON notes(sync_status)",
};

// The full-text table indexes the stored body as it is; these triggers keep it in
// step with `notes` (SQLite's external-content pattern).
const char* const kNotesTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS notes_ai AFTER INSERT ON notes BEGIN "
    "INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS notes_ad AFTER DELETE ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS notes_au AFTER UPDATE ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body); "
    "INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body); "
    "END",
};

// The statements run in list order, so a table comes before the indexes and triggers that are made
// on it. They all carry IF NOT EXISTS: running the list again over a finished schema changes
// nothing, but it does not alter a table that already exists in another shape either.
QStringList schemaStatements()
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS notebooks ("
                        "id TEXT PRIMARY KEY, "
                        "name TEXT NOT NULL, "
                        "is_default INTEGER NOT NULL DEFAULT 0, "
                        "is_shared INTEGER NOT NULL DEFAULT 0, "
                        "owner_id TEXT, "
                        "created_at TEXT NOT NULL, "
                        "updated_at TEXT NOT NULL, "
                        "deleted_at TEXT, "
                        "version INTEGER NOT NULL DEFAULT 1, "
                        "sync_status TEXT NOT NULL DEFAULT 'pending')");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notebooks_deleted_at ON notebooks(deleted_at)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notebooks_sync_status ON notebooks(sync_status)");
    s << notesTable(QStringLiteral("notes"), true);
    for (const char* index : kNotesIndexes)
        s << QString::fromLatin1(index);
    s << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5("
                        "body, content='notes', content_rowid='rowid')");
    // The delete and update triggers pass the old body along because an external-content index
    // keeps no copy of the text: it needs the exact former words to find the entries to take out.
    for (const char* trigger : kNotesTriggers)
        s << QString::fromLatin1(trigger);
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS note_operations ("
                        "id TEXT PRIMARY KEY, "
                        "note_id TEXT NOT NULL REFERENCES notes(id), "
                        "base_version INTEGER NOT NULL, "
                        "result_version INTEGER NOT NULL, "
                        "operation TEXT NOT NULL, "
                        "created_at TEXT NOT NULL, "
                        "synced INTEGER NOT NULL DEFAULT 0)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_operations_version "
                        "ON note_operations(note_id, result_version)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_operations_synced ON note_operations(synced)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS note_snapshots ("
                        "id TEXT PRIMARY KEY, "
                        "note_id TEXT NOT NULL REFERENCES notes(id), "
                        "version INTEGER NOT NULL, "
                        "body TEXT NOT NULL, "
                        "created_at TEXT NOT NULL, "
                        "UNIQUE(note_id, version))");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_snapshots_version "
                        "ON note_snapshots(note_id, version DESC)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS attachments ("
                        "id TEXT PRIMARY KEY, "
                        "note_id TEXT NOT NULL REFERENCES notes(id), "
                        "filename TEXT NOT NULL, "
                        "mime_type TEXT NOT NULL, "
                        "size_bytes INTEGER NOT NULL, "
                        "created_at TEXT NOT NULL, "
                        "sync_status TEXT NOT NULL DEFAULT 'pending')");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_attachments_note_id ON attachments(note_id)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS sync_queue ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "entity_type TEXT NOT NULL, "
                        "entity_id TEXT NOT NULL, "
                        "action TEXT NOT NULL, "
                        "payload TEXT, "
                        "created_at TEXT NOT NULL, "
                        "attempts INTEGER NOT NULL DEFAULT 0)");
    s << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_sync_queue_entity ON sync_queue(entity_type, entity_id)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS tasks ("
                        "id TEXT PRIMARY KEY, "
                        "note_id TEXT NOT NULL REFERENCES notes(id), "
                        "text TEXT NOT NULL, "
                        "is_completed INTEGER NOT NULL DEFAULT 0, "
                        "source TEXT NOT NULL, "
                        "line_index INTEGER NOT NULL, "
                        "char_offset INTEGER NOT NULL, "
                        "due_date TEXT, "
                        "due_date_phrase TEXT, "
                        "extracted_at TEXT NOT NULL, "
                        "note_updated_at TEXT NOT NULL)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_note_id ON tasks(note_id)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_completed ON tasks(is_completed)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_due_date ON tasks(due_date)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS note_task_settings ("
                        "note_id TEXT PRIMARY KEY REFERENCES notes(id), "
                        "include_in_todos INTEGER NOT NULL DEFAULT 1)");
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY, value TEXT)");
    return s;
}

} // namespace

// Qt keeps connections in a list by name for the whole process, and adding one under a name in use
// replaces the earlier one. A random name lets several Database objects exist side by side.
Database::Database(QObject* parent)
    : QObject(parent), m_connectionName(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Database::~Database()
{
    // What was prepared on the connection goes before the connection does.
    closeStatements();
    m_textIndex.reset();
    if (m_db.isValid()) {
        if (m_db.isOpen())
            m_db.close();
        // removeDatabase expects that no QSqlDatabase object still refers to the connection, so
        // the member gives up its reference first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// False means that the file could not be opened. The tables are not created or checked here; that
// is left to runMigrations.
bool Database::open(const QString& path)
{
    // Nothing prepared on an earlier connection may outlive it.
    closeStatements();
    m_textIndex.reset();
    m_handle = nullptr;
    const QDir folder = QFileInfo(path).dir();
    if (!folder.exists())
        folder.mkpath(QStringLiteral("."));
    // Has to come before SQLite opens the file, which would otherwise create it with wider
    // permissions, and after the folder is made, since the file is created inside it.
    makeFilesPrivate(path);

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        qCritical() << "Failed to open database:" << m_db.lastError().text();
        return false;
    }
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite keeps this setting per connection, not in the file, so it is made again at each
    // opening. The REFERENCES clauses of the schema are enforced only while it is on.
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    // The note lists sort whole rows; a sort kept in memory spares a temporary file
    // per listing. This is a setting of the connection, not of the file.
    pragma.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    // The encoding is fixed when a database is first written, so it is asked for and not set. If
    // the question fails, m_storesUtf8 keeps the value it had.
    if (pragma.exec(QStringLiteral("PRAGMA encoding")) && pragma.next())
        m_storesUtf8 = pragma.value(0).toString() == QLatin1String("UTF-8");
    pragma.finish();

    // The driver hands over its handle as a QVariant holding a sqlite3 pointer. The type name is
    // compared before the cast, because another driver's handle would be read as the wrong type;
    // in that case m_handle stays null.
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_handle = *static_cast<sqlite3* const*>(handle.constData());
    if (m_handle) {
        // The index is attached here but not brought up to date: the notes table may still be
        // missing or about to be rebuilt, so update() waits for the end of runMigrations.
        m_textIndex = std::make_unique<NoteTextIndex>(this);
        m_textIndex->attach(NoteTextIndex::cachePathFor(path));
    }
    qInfo() << "Database opened:" << path;
    return true;
}

// An empty path and names such as ":memory:" stand for databases without a lasting file, so there
// is nothing to protect. Otherwise a missing file is created empty, which SQLite accepts as a new
// database.
void Database::makeFilesPrivate(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return;
    // SQLite makes a new database with the usual permissions (0644 under a common
    // umask) and gives its -wal and -shm files those of the database: a new file is
    // made readable by its user only, and files that are already there are closed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes the call fail when the file exists. That is the usual case after the first
    // start and no error: the loop below narrows the permissions of what is there.
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        // A change of permissions through a link would reach its target, so links are left as they
        // are.
        if (!QFileInfo(file).isSymLink())
            Platform::closeToOwner(file);
    }
}

// Runs SQL text that needs no bound values; rows it may return are dropped. The message is freed
// without being logged, so callers learn just whether it worked. sqlite3_free accepts the null
// left by a success.
bool Database::execFixed(const char* sql)
{
    if (!m_handle)
        return false;
    char* error = nullptr;
    const int result = sqlite3_exec(m_handle, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return result == SQLITE_OK;
}

// Runs work so that its changes are kept together or undone together. Savepoints nest, so this may
// be called inside an open transaction or another savepoint; with neither open, the final RELEASE
// commits. The name goes into the SQL unquoted and so has to be a plain identifier.
bool Database::inSavepoint(const char* name, const std::function<bool()>& work)
{
    const QByteArray savepoint(name);
    if (!execFixed(("SAVEPOINT " + savepoint).constData()))
        return false;
    if (!work()) {
        // ROLLBACK TO undoes the changes but leaves the savepoint itself open, so the RELEASE has
        // to follow. Without it the transaction would stay open after the return.
        execFixed(("ROLLBACK TO " + savepoint).constData());
        execFixed(("RELEASE " + savepoint).constData());
        return false;
    }
    return execFixed(("RELEASE " + savepoint).constData());
}

// Moves the write-ahead logs into their database files and cuts the logs to zero length. Another
// connection that is still reading or writing can prevent this, and the result is then false.
bool Database::foldWriteAheadLogs()
{
    if (!m_handle)
        return false;
    // No schema name: every attached file, the text cache among them.
    return sqlite3_wal_checkpoint_v2(m_handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
           SQLITE_OK;
}

// Lends out a prepared statement, reusing a kept one with the same SQL text. The caller passes it
// to giveBackStatement with that same text when done. Null means that there is no handle or that
// the SQL could not be prepared.
sqlite3_stmt* Database::takeStatement(const char* sql)
{
    if (!m_handle)
        return nullptr;
    // A statement in use is not in the table, so a nested use prepares its own.
    if (sqlite3_stmt* kept = m_statements.take(QByteArray::fromRawData(sql, qstrlen(sql))))
        return kept;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// Resetting ends the statement's run and with it any read it held open; clearing the bindings
// keeps old values from leaking into the next use.
void Database::giveBackStatement(const char* sql, sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // This key is a copy of the text, since it stays in the table after the call; the lookup in
    // takeStatement could borrow the caller's characters.
    const QByteArray key(sql);
    // One statement is kept per text. If a nested use took a second one for the same SQL, the
    // first to come back is kept and the other is finalized here.
    if (!m_handle || m_statements.contains(key)) {
        sqlite3_finalize(statement);
        return;
    }
    m_statements.insert(key, statement);
}

// Reaches the statements lying in the table; one that is lent out at this moment is not among
// them.
void Database::closeStatements()
{
    for (sqlite3_stmt* statement : qAsConst(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

// Brings the file from its stored version to the current one, step by step, and stops at the first
// step that fails. Each step commits before its number is stored, so a stop in between repeats
// that step at the next start. Both bear this: the first uses IF NOT EXISTS, the second rebuilds
// the table from whatever it holds.
bool Database::runMigrations()
{
    if (!ensureSchemaVersion()) {
        qCritical() << "Failed to create schema_version table";
        return false;
    }
    const int version = currentVersion();
    if (version < 0)
        return false;

    if (version < 1) {
        qInfo() << "Running migration 1: initial schema";
        if (!createSchema()) {
            emit migrationError(1, QStringLiteral("Failed to create initial schema"));
            return false;
        }
        if (!setVersion(1))
            return false;
        emit migrationApplied(1, QStringLiteral("initial schema"));
    }
    // version still holds the number read at the start. A new file has 0 and runs both steps, a
    // file at 1 runs this one, and a file at 2 runs neither.
    if (version <= 1) {
        qInfo() << "Running migration 2: drop default notebook + FK on notes.notebook_id";
        if (!migrateToV2_DropNotebookFk()) {
            emit migrationError(2, QStringLiteral("Failed to drop notebook FK"));
            return false;
        }
        if (!setVersion(2))
            return false;
        emit migrationApplied(2, QStringLiteral("drop default notebook + FK"));
    }
    qInfo() << "Database at version" << kTargetVersion;
    // The notes table is final now: its log of changes and the plain-text index follow
    // it from here on.
    if (m_handle && !NoteChangeLog::install(this))
        qWarning() << "The notes file keeps no log of its changes; the caches are checked in full";
    // Like the change log, the counts are an aid: a failure is logged and the migrations still
    // count as done.
    if (m_handle && !NoteCounts::install(this))
        qWarning() << "The notes file keeps no counts of its notebooks; they are counted in full";
    if (m_textIndex)
        m_textIndex->update();
    return true;
}

// Creates the table but no row in it; currentVersion adds the row when it finds none.
bool Database::ensureSchemaVersion()
{
    QSqlQuery query(m_db);
    return query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL DEFAULT 0)"));
}

// Returns -1 when the table cannot be read, which stops the migrations; 0 stands for a file that
// has had none.
int Database::currentVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version LIMIT 1")))
        return -1;
    if (!query.next()) {
        // setVersion updates without inserting, so it needs this row to exist.
        QSqlQuery insert(m_db);
        insert.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        return 0;
    }
    return query.value(0).toInt();
}

bool Database::setVersion(int version)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    query.addBindValue(version);
    return query.exec();
}

// SQLite can roll back CREATE statements like other changes, so a failure partway leaves none of
// the new tables behind.
bool Database::createSchema()
{
    if (!m_db.transaction())
        return false;
    QSqlQuery query(m_db);
    for (const QString& statement : schemaStatements()) {
        if (!query.exec(statement)) {
            qCritical() << "Schema creation failed:" << query.lastError().text();
            // Resets the statement, so that none is still active on the connection when the
            // transaction ends.
            query.finish();
            m_db.rollback();
            return false;
        }
    }
    query.finish();
    if (!m_db.commit()) {
        qCritical() << "Schema creation failed:" << m_db.lastError().text();
        // A commit that fails, for instance because the file is locked, can leave the transaction
        // open, so it is ended here.
        m_db.rollback();
        return false;
    }
    return true;
}

// SQLite cannot drop a foreign key from an existing table, so the table is built anew, filled and
// renamed. Enforcement is switched off meanwhile, because dropping notes would otherwise count as
// deleting its rows, which attachments, tasks and others refer to. Those rows stay and match again
// afterwards, as the ids are copied unchanged. The switch comes before the transaction because
// SQLite ignores it inside one.
bool Database::migrateToV2_DropNotebookFk()
{
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    const auto foreignKeysOn = [this] {
        QSqlQuery on(m_db);
        on.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    };
    if (!m_db.transaction()) {
        foreignKeysOn();
        return false;
    }

    // A note in a default notebook moves to no notebook; a NULL reference (which the
    // old table allowed) means the same and must not stop the copy.
    const QString copy = QStringLiteral(
        "INSERT INTO notes_new (id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, "
        "version, op_version, sync_status, is_sample, owner_id, is_shared, permission) "
        "SELECT id, CASE WHEN notebook_id IN (SELECT id FROM notebooks WHERE is_default = 1) THEN '' "
        "ELSE COALESCE(notebook_id, '') END, "
        "body, created_at, updated_at, modified_at, deleted_at, "
        "version, op_version, sync_status, is_sample, owner_id, is_shared, permission FROM notes");

    // The order matters. The copy reads which notebooks are default, so these are deleted last.
    // Index and trigger names are unique in the whole database: made before the old ones are gone,
    // the new ones would be skipped by IF NOT EXISTS. In the copy, a note in a default notebook
    // loses its notebook and one in another keeps it; a NULL is not matched by IN and reaches
    // COALESCE.
    const QList<QPair<QString, QString>> steps = {
        {QStringLiteral("create notes_new"), notesTable(QStringLiteral("notes_new"), false)},
        {QStringLiteral("copy notes"), copy},
        {QStringLiteral("drop trigger ai"), QStringLiteral("DROP TRIGGER IF EXISTS notes_ai")},
        {QStringLiteral("drop trigger ad"), QStringLiteral("DROP TRIGGER IF EXISTS notes_ad")},
        {QStringLiteral("drop trigger au"), QStringLiteral("DROP TRIGGER IF EXISTS notes_au")},
        {QStringLiteral("drop notes"), QStringLiteral("DROP TABLE notes")},
        {QStringLiteral("rename notes_new"), QStringLiteral("ALTER TABLE notes_new RENAME TO notes")},
        {QStringLiteral("idx notebook_id"), QString::fromLatin1(kNotesIndexes[0])},
        {QStringLiteral("idx updated_at"), QString::fromLatin1(kNotesIndexes[1])},
        {QStringLiteral("idx modified_at"), QString::fromLatin1(kNotesIndexes[2])},
        {QStringLiteral("idx deleted_at"), QString::fromLatin1(kNotesIndexes[3])},
        {QStringLiteral("idx sync_status"), QString::fromLatin1(kNotesIndexes[4])},
        {QStringLiteral("trigger ai"), QString::fromLatin1(kNotesTriggers[0])},
        {QStringLiteral("trigger ad"), QString::fromLatin1(kNotesTriggers[1])},
        {QStringLiteral("trigger au"), QString::fromLatin1(kNotesTriggers[2])},
        // The copied rows have new rowids, so the index is built again from the table.
        {QStringLiteral("fts rebuild"), QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('rebuild')")},
        {QStringLiteral("delete default"), QStringLiteral("DELETE FROM notebooks WHERE is_default = 1")},
    };

    QSqlQuery query(m_db);
    for (const auto& step : steps) {
        if (!query.exec(step.second)) {
            qCritical() << "migrateToV2" << step.first << query.lastError().text();
            query.finish();
            // The rollback brings back the old table with its triggers and removes notes_new, so
            // the next attempt can create it again. It also has to come before foreignKeysOn,
            // which has no effect while the transaction is open.
            m_db.rollback();
            foreignKeysOn();
            return false;
        }
    }
    query.finish();
    const bool committed = m_db.commit();
    if (!committed)
        m_db.rollback();
    // Reached after success and after a failed commit alike, so the connection does not go on
    // without enforcement.
    foreignKeysOn();
    return committed;
}
