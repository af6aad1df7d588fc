#include "core/NoteTextIndex.h"

#include "core/Database.h"
#include "core/Fingerprint.h"
#include "core/NoteChangeLog.h"
#include "core/NoteText.h"
#include "core/SqliteStatement.h"
#include "core/SqliteText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

// The cache's tables carry names of their own, since the triggers name them without
// their schema and a name of the notes file would come first. Next to the texts, a
// note's row holds copies of the columns its list entry shows or is picked and
// ordered by, exactly as stored (no column type, so no conversion), so that the
// lists need not read the notes file's rows, bodies and all.
const char* const kTables[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS ombr_text.ombr_note_words USING fts5(body)",
    "CREATE TABLE IF NOT EXISTS ombr_text.ombr_note_shown (note_rowid INTEGER PRIMARY KEY, "
    "fingerprint INTEGER NOT NULL, title BLOB, preview BLOB, id, notebook_id, updated_at, deleted_at, "
    "version, sync_status, is_shared)",
    // The notes by row, read at every start without the wide rows above.
    "CREATE INDEX IF NOT EXISTS ombr_text.ombr_note_shown_id ON ombr_note_shown(id)",
    // The point of the notes file's change log the rows above are up to date with.
    "CREATE TABLE IF NOT EXISTS ombr_text.ombr_note_state (epoch TEXT, change INTEGER)",
};

#define OMBR_COPIED "id, notebook_id, updated_at, deleted_at, version, sync_status, is_shared"
#define OMBR_COPIED_NEW                                                                                      \
    "new.id, new.notebook_id, new.updated_at, new.deleted_at, new.version, new.sync_status, new.is_shared"

// Each write to `notes` brings the note's cache rows along in the same statement, so
// both files see the same notes as long as neither is written without the other.
#define OMBR_NOTE_ROWS_FOR_NEW                                                                               \
    "INSERT INTO ombr_note_words(rowid, body) VALUES (new.rowid, ombr_note_text(new.body)); "                \
    "INSERT OR REPLACE INTO ombr_note_shown(note_rowid, fingerprint, title, preview, " OMBR_COPIED ") "      \
    "VALUES (new.rowid, ombr_note_fingerprint(new.body, " OMBR_COPIED_NEW "), ombr_note_title(new.body), "   \
    "ombr_note_preview(new.body), " OMBR_COPIED_NEW "); "
#define OMBR_NOTE_ROWS_FOR_OLD                                                                               \
    "DELETE FROM ombr_note_words WHERE rowid = old.rowid; "                                                  \
    "DELETE FROM ombr_note_shown WHERE note_rowid = old.rowid; "

const char* const kTriggers[] = {
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_ai",
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_au",
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_au_row",
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_ad",
    "CREATE TEMP TRIGGER ombr_text_notes_ai AFTER INSERT ON main.notes BEGIN "
    "DELETE FROM ombr_note_words WHERE rowid = new.rowid; " OMBR_NOTE_ROWS_FOR_NEW "END",
    // A new body is read again; the copied columns follow every update. Both give the
    // same row whichever fires first.
    "CREATE TEMP TRIGGER ombr_text_notes_au AFTER UPDATE OF body ON main.notes "
    "WHEN new.body IS NOT old.body OR new.rowid != old.rowid BEGIN " OMBR_NOTE_ROWS_FOR_OLD
    "DELETE FROM ombr_note_words WHERE rowid = new.rowid; " OMBR_NOTE_ROWS_FOR_NEW "END",
    "CREATE TEMP TRIGGER ombr_text_notes_au_row AFTER UPDATE ON main.notes WHEN new.rowid = old.rowid BEGIN "
    "UPDATE ombr_note_shown SET fingerprint = ombr_note_fingerprint(new.body, " OMBR_COPIED_NEW "), "
    "id = new.id, notebook_id = new.notebook_id, updated_at = new.updated_at, deleted_at = new.deleted_at, "
    "version = new.version, sync_status = new.sync_status, is_shared = new.is_shared "
    "WHERE note_rowid = new.rowid; END",
    "CREATE TEMP TRIGGER ombr_text_notes_ad AFTER DELETE ON main.notes BEGIN " OMBR_NOTE_ROWS_FOR_OLD "END",
    // Every logged change comes with the cache rows it needs in the same statement, so
    // the cache file always names the change it is up to date with.
    "DROP TRIGGER IF EXISTS temp.ombr_text_changes_ai",
    "CREATE TEMP TRIGGER ombr_text_changes_ai AFTER INSERT ON main.note_changes BEGIN "
    "UPDATE ombr_note_state SET change = new.change; END",
};

// The notes file's side of each cache row: the rowid, the body and the copied columns.
const char kNoteRowsSql[] = "SELECT rowid, body, " OMBR_COPIED " FROM main.notes";
constexpr int kCopiedCount = 7;

#undef OMBR_NOTE_ROWS_FOR_NEW
#undef OMBR_NOTE_ROWS_FOR_OLD
#undef OMBR_COPIED_NEW

NoteTextIndex* indexOf(sqlite3_context* context)
{
    return static_cast<NoteTextIndex*>(sqlite3_user_data(context));
}

// The texts of a body stored as text; a body of another kind (a number, bytes) only a
// file written by other hands holds, and its list entry is read through Qt's driver.
const NoteTextIndex::Shown* shownOf(sqlite3_context* context, sqlite3_value* body)
{
    if (sqlite3_value_type(body) != SQLITE_TEXT)
        return nullptr;
    const unsigned char* text = sqlite3_value_text(body);
    if (!text)
        return nullptr;
    return &indexOf(context)->shownFor(reinterpret_cast<const char*>(text), sqlite3_value_bytes(body));
}

void resultUtf16Blob(sqlite3_context* context, const NoteTextIndex::Shown* shown,
                     QString NoteTextIndex::Shown::*text)
{
    if (!shown)
        sqlite3_result_null(context);
    else if ((shown->*text).isEmpty())
        sqlite3_result_zeroblob(context, 0);
    else
        sqlite3_result_blob(context, (shown->*text).utf16(), int((shown->*text).size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT);
}

// A fingerprint of a body and the copied columns, each value with its kind, so that
// a row of the cache is right exactly when its note still gives the same one.
qint64 rowFingerprint(sqlite3_value** values)
{
    QByteArray copied;
    copied.reserve(160);
    for (int i = 1; i <= kCopiedCount; ++i) {
        const int type = sqlite3_value_type(values[i]);
        copied.append(char(type));
        if (type == SQLITE_INTEGER) {
            const qint64 value = sqlite3_value_int64(values[i]);
            copied.append(reinterpret_cast<const char*>(&value), sizeof(value));
        } else if (type == SQLITE_FLOAT) {
            const double value = sqlite3_value_double(values[i]);
            copied.append(reinterpret_cast<const char*>(&value), sizeof(value));
        } else if (type != SQLITE_NULL) {
            const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(values[i]))
                                                   : sqlite3_value_blob(values[i]);
            const int size = sqlite3_value_bytes(values[i]);
            copied.append(reinterpret_cast<const char*>(&size), sizeof(size));
            if (data)
                copied.append(static_cast<const char*>(data), size);
        }
    }
    const int bodyType = sqlite3_value_type(values[0]);
    const void* body = bodyType == SQLITE_BLOB ? sqlite3_value_blob(values[0])
                                               : static_cast<const void*>(sqlite3_value_text(values[0]));
    const quint64 bodyPrint = quint64(Fingerprint::of(body ? body : "", sqlite3_value_bytes(values[0])));
    const quint64 copiedPrint = quint64(Fingerprint::of(copied.constData(), copied.size()));
    return qint64((bodyPrint * 0x9E3779B97F4A7C15ull) ^ copiedPrint ^ quint64(bodyType));
}

} // namespace

NoteTextIndex::NoteTextIndex(Database* database) : m_database(database) {}

NoteTextIndex::~NoteTextIndex()
{
    if (m_tokenizer && m_tokenizerApi)
        m_tokenizerApi->xDelete(m_tokenizer);
    delete m_tokenizerApi;
}

QString NoteTextIndex::cachePathFor(const QString& notesPath)
{
    if (notesPath.isEmpty() || notesPath.startsWith(u':') || notesPath.startsWith(QLatin1String("file:")))
        return QString();
    const QFileInfo notes(notesPath);
    return notes.dir().filePath(notes.completeBaseName() + QStringLiteral(".textcache.db"));
}

void NoteTextIndex::attach(const QString& cachePath)
{
    sqlite3* handle = m_database->handle();
    // The cache mirrors bodies byte for byte, which the triggers read as UTF-8.
    if (!handle || !m_database->storesUtf8())
        return;
    registerFunctions();
    findTokenizer();

    if (!cachePath.isEmpty()) {
        if (attachFile(cachePath) && createTables()) {
            m_attached = true;
            return;
        }
        // Unreadable, or of another format: it holds nothing the notes file does not,
        // so it is started afresh.
        exec("DETACH DATABASE ombr_text");
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(cachePath + QLatin1String(suffix));
        if (attachFile(cachePath) && createTables()) {
            m_attached = true;
            return;
        }
        exec("DETACH DATABASE ombr_text");
        qWarning() << "The search cache cannot be kept in" << cachePath << "- it is built in memory instead";
    }
    m_attached = attachFile(QString()) && createTables();
}

bool NoteTextIndex::attachFile(const QString& path)
{
    // The cache holds every note's text: as private as the notes file itself.
    if (!path.isEmpty())
        Database::makeFilesPrivate(path);
    {
        SqliteStatement attach(m_database, "ATTACH DATABASE ?1 AS ombr_text");
        attach.bind(1, path.isEmpty() ? QStringLiteral(":memory:") : path);
        attach.next();
        if (attach.failed())
            return false;
    }
    SqliteStatement format(m_database, "PRAGMA ombr_text.user_version");
    if (!format.next())
        return false;
    const qint64 version = format.integer(0);
    if (version == kFormat)
        return true;
    // A new file reads 0 and holds nothing yet; any other version is another format.
    SqliteStatement tables(m_database, "SELECT count(*) FROM ombr_text.sqlite_master");
    return version == 0 && tables.next() && tables.integer(0) == 0;
}

bool NoteTextIndex::createTables()
{
    // A cache may lose its last writes in a crash of the machine, which the check at
    // start-up mends; it is never worth a wait for the disk.
    exec("PRAGMA ombr_text.journal_mode=WAL");
    exec("PRAGMA ombr_text.synchronous=NORMAL");
    for (const char* sql : kTables) {
        if (!exec(sql))
            return false;
    }
    return exec(("PRAGMA ombr_text.user_version = " + QByteArray::number(kFormat)).constData());
}

bool NoteTextIndex::exec(const char* sql)
{
    return m_database->execFixed(sql);
}

bool NoteTextIndex::ensureReady()
{
    if (!m_ready && !m_triedUpdate)
        update();
    return m_ready;
}

bool NoteTextIndex::installTriggers(size_t count)
{
    for (size_t i = 0; i < std::min(count, std::size(kTriggers)); ++i) {
        if (!exec(kTriggers[i]))
            return false;
    }
    return true;
}

bool NoteTextIndex::update()
{
    m_triedUpdate = true;
    m_ready = false;
    if (!m_attached)
        return false;
    // Without the notes file's change log there is nothing to keep the cache's place
    // in it; the cache is then checked in full at every start.
    const bool logged = installTriggers();
    if (!logged && !installTriggers(std::size(kTriggers) - 2))
        return false;
    const NoteChangeLog::Point now = NoteChangeLog::current(m_database);

    QList<qint64> stale;
    // Mending row by row pays while few rows changed; past that, the whole check
    // starts the cache over.
    if (logged && now.isValid() && changedRows(now, &stale) && stale.size() * 4 <= noteCount() &&
        (stale.isEmpty() || mendStale(stale)) && rowsAgree()) {
        m_ready = true;
        return true;
    }
    m_ready = checkAll(now);
    return m_ready;
}

bool NoteTextIndex::changedRows(const NoteChangeLog::Point& now, QList<qint64>* rowids)
{
    NoteChangeLog::Point since;
    {
        SqliteStatement state(m_database, "SELECT epoch, change FROM ombr_text.ombr_note_state");
        if (!state.next() || !state.isText(0) || !state.isInteger(1))
            return false;
        since.epoch = state.text(0);
        since.change = state.integer(1);
    }
    NoteChangeLog::Point seen;
    return NoteChangeLog::changedSince(m_database, since, rowids, &seen) && seen.epoch == now.epoch &&
           seen.change == now.change;
}

bool NoteTextIndex::mendStale(const QList<qint64>& rowids)
{
    if (!exec("SAVEPOINT ombr_text_mend"))
        return false;
    if (!mendRows(rowids) ||
        !exec("UPDATE ombr_text.ombr_note_state SET change = (SELECT ifnull(max(change), "
              "0) FROM main.note_changes)")) {
        exec("ROLLBACK TO ombr_text_mend");
        exec("RELEASE ombr_text_mend");
        return false;
    }
    return exec("RELEASE ombr_text_mend");
}

// A last guard against what the log cannot vouch for (a notes file put back from
// elsewhere, one whose rows were renumbered by a VACUUM): the cache must hold the same
// notes in the same rows. Both sides are read from small rows alone: the notes file's
// index of ids and the cache's own rows.
bool NoteTextIndex::rowsAgree()
{
    const auto print = [this](const char* sql, qint64* count) {
        SqliteStatement rows(m_database, sql);
        quint64 sum = 0;
        *count = 0;
        while (rows.next()) {
            qsizetype size = 0;
            const char* id = rows.bytes(1, &size);
            // Summed, so that the order rows come in does not matter; each term mixes
            // the row with its id, so that ids swapped between rows tell.
            quint64 term = quint64(Fingerprint::of(id ? id : "", size)) ^
                           (quint64(rows.integer(0)) * 0x9E3779B97F4A7C15ull) ^ quint64(rows.isText(1));
            term ^= term >> 31;
            term *= 0xBF58476D1CE4E5B9ull;
            term ^= term >> 29;
            sum += term;
            ++*count;
        }
        return rows.failed() ? std::optional<quint64>() : std::optional<quint64>(sum);
    };
    qint64 notes = 0;
    qint64 shown = 0;
    const std::optional<quint64> notesPrint = print("SELECT rowid, id FROM main.notes", &notes);
    const std::optional<quint64> shownPrint =
        print("SELECT note_rowid, id FROM ombr_text.ombr_note_shown", &shown);
    return notesPrint && shownPrint && notes == shown && *notesPrint == *shownPrint;
}

qint64 NoteTextIndex::noteCount()
{
    SqliteStatement notes(m_database, "SELECT count(*) FROM main.notes");
    return notes.next() ? notes.integer(0) : -1;
}

bool NoteTextIndex::storeState(const NoteChangeLog::Point& point)
{
    if (!exec("DELETE FROM ombr_text.ombr_note_state"))
        return false;
    if (!point.isValid())
        return true;
    SqliteStatement state(m_database, "INSERT INTO ombr_text.ombr_note_state(epoch, change) VALUES (?1, ?2)");
    state.bind(1, point.epoch);
    state.bind(2, point.change);
    state.next();
    return !state.failed();
}

bool NoteTextIndex::checkAll(const NoteChangeLog::Point& now)
{
    // The cache holds a fingerprint of the body and the copied columns each of its rows
    // was made from; a row is right exactly when its note still has that fingerprint.
    QHash<qint64, qint64> known;
    {
        SqliteStatement rows(m_database, "SELECT note_rowid, fingerprint FROM ombr_text.ombr_note_shown");
        while (rows.next())
            known.insert(rows.integer(0), rows.integer(1));
        if (rows.failed())
            return false;
    }
    QList<qint64> stale;
    qint64 noteCount = 0;
    {
        SqliteStatement notes(m_database, kNoteRowsSql);
        while (notes.next()) {
            ++noteCount;
            const qint64 rowid = notes.integer(0);
            const auto it = known.find(rowid);
            if (it == known.end()) {
                stale.append(rowid);
                continue;
            }
            if (*it != rowFingerprint(notes.values(1)))
                stale.append(rowid);
            known.erase(it);
        }
        if (notes.failed())
            return false;
    }
    // What is left in `known` belongs to notes that are gone.
    stale.append(known.keys());

    if (!exec("SAVEPOINT ombr_text_mend"))
        return false;
    // Starting over is cheaper than mending most of it, and leaves no stray rows.
    const bool mended = stale.isEmpty() || (stale.size() * 4 > noteCount ? rebuildAll() : mendRows(stale));
    if (!mended || !storeState(now)) {
        exec("ROLLBACK TO ombr_text_mend");
        exec("RELEASE ombr_text_mend");
        return false;
    }
    const bool ready = exec("RELEASE ombr_text_mend");
    // After much was written, the cache's log is folded into its file and emptied, so
    // that the next start does not read it through.
    if (ready && stale.size() > 1000)
        exec("PRAGMA ombr_text.wal_checkpoint(TRUNCATE)");
    return ready;
}

bool NoteTextIndex::rebuildAll()
{
    if (!exec("DROP TABLE IF EXISTS ombr_text.ombr_note_shown") ||
        !exec("DROP TABLE IF EXISTS ombr_text.ombr_note_words"))
        return false;
    for (const char* sql : kTables) {
        if (!exec(sql))
            return false;
    }
    SqliteStatement notes(m_database, kNoteRowsSql);
    SqliteStatement words(m_database, "INSERT INTO ombr_text.ombr_note_words(rowid, body) VALUES (?1, ?2)");
    SqliteStatement shown(m_database,
                          "INSERT INTO ombr_text.ombr_note_shown (note_rowid, fingerprint, title, "
                          "preview, " OMBR_COPIED ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                          "?10, ?11)");
    while (notes.next()) {
        // The same texts the triggers make, from the same bytes.
        const bool isText = notes.isText(1);
        qsizetype size = 0;
        const char* body = notes.bytes(1, &size);
        const Shown& texts = shownFor(isText ? body : "", isText ? size : 0);
        words.bind(1, notes.integer(0));
        words.bind(2, isText ? texts.text : notes.text(1));
        shown.bind(1, notes.integer(0));
        shown.bind(2, rowFingerprint(notes.values(1)));
        if (isText) {
            shown.bindUtf16(3, texts.title);
            shown.bindUtf16(4, texts.preview);
        }
        for (int i = 0; i < kCopiedCount; ++i)
            shown.bindValue(5 + i, notes.values(2)[i]);
        if (words.next(), words.failed())
            return false;
        if (shown.next(), shown.failed())
            return false;
        words.reset();
        shown.reset();
        shown.clearBindings();
    }
    return !notes.failed();
}

bool NoteTextIndex::mendRows(const QList<qint64>& rowids)
{
    SqliteStatement dropWords(m_database, "DELETE FROM ombr_text.ombr_note_words WHERE rowid = ?1");
    SqliteStatement dropShown(m_database, "DELETE FROM ombr_text.ombr_note_shown WHERE note_rowid = ?1");
    SqliteStatement words(m_database, "INSERT INTO ombr_text.ombr_note_words(rowid, body) "
                                      "SELECT rowid, ombr_note_text(body) FROM main.notes WHERE rowid = ?1");
    SqliteStatement shown(m_database,
                          "INSERT INTO ombr_text.ombr_note_shown (note_rowid, fingerprint, title, "
                          "preview, " OMBR_COPIED ") SELECT rowid, ombr_note_fingerprint(body, " OMBR_COPIED
                          "), ombr_note_title(body), ombr_note_preview(body), " OMBR_COPIED
                          " FROM main.notes WHERE rowid = ?1");
    for (SqliteStatement* statement : {&dropWords, &dropShown, &words, &shown}) {
        for (const qint64 rowid : rowids) {
            statement->bind(1, rowid);
            statement->next();
            if (statement->failed())
                return false;
            statement->reset();
        }
    }
    return true;
}

const NoteTextIndex::Shown& NoteTextIndex::shownFor(const char* body, qsizetype size)
{
    if (m_lastBody.size() == size && std::memcmp(m_lastBody.constData(), body, size_t(size)) == 0)
        return m_lastShown;
    m_lastBody = QByteArray(body, size);
    m_lastShown.text = NoteText::extract(SqliteText::fromUtf8(body, size)).text;
    m_lastShown.title = NoteText::titleOf(m_lastShown.text);
    m_lastShown.preview = NoteText::previewOf(m_lastShown.text);
    return m_lastShown;
}

void NoteTextIndex::registerFunctions()
{
    sqlite3* handle = m_database->handle();
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(handle, "ombr_note_text", 1, flags, this, &NoteTextIndex::noteTextFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "ombr_note_title", 1, flags, this, &NoteTextIndex::noteTitleFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "ombr_note_preview", 1, flags, this,
                               &NoteTextIndex::notePreviewFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "ombr_note_fingerprint", 1 + kCopiedCount, flags, this,
                               &NoteTextIndex::fingerprintFunction, nullptr, nullptr, nullptr);
}

void NoteTextIndex::noteTextFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const Shown* shown = shownOf(context, argv[0]);
    if (!shown) {
        // A body of another kind is searched as the text SQLite makes of it.
        sqlite3_result_value(context, argv[0]);
        return;
    }
    sqlite3_result_text16(context, shown->text.utf16(), int(shown->text.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT);
}

void NoteTextIndex::noteTitleFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    resultUtf16Blob(context, shownOf(context, argv[0]), &Shown::title);
}

void NoteTextIndex::notePreviewFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    resultUtf16Blob(context, shownOf(context, argv[0]), &Shown::preview);
}

void NoteTextIndex::fingerprintFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_result_int64(context, rowFingerprint(argv));
}

void NoteTextIndex::findTokenizer()
{
    // FTS5 hands out its API through a pointer bound to this one statement.
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database->handle(), "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (!api || api->iVersion < 2)
        return;
    void* userData = nullptr;
    auto* tokenizer = new fts5_tokenizer;
    // The tokenizer the notes file's index and the cache's index use: unicode61 with
    // its default options.
    if (api->xFindTokenizer(api, "unicode61", &userData, tokenizer) != SQLITE_OK ||
        tokenizer->xCreate(userData, nullptr, 0, &m_tokenizer) != SQLITE_OK) {
        delete tokenizer;
        m_tokenizer = nullptr;
        return;
    }
    m_tokenizerApi = tokenizer;
}

bool NoteTextIndex::hasTokens(QStringView text) const
{
    if (!m_tokenizer) {
        // Without FTS5's own tokenizer, a letter or a digit is the best guess.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    }
    const QByteArray utf8 = text.toUtf8();
    bool found = false;
    const auto onToken = [](void* context, int, const char*, int, int, int) {
        *static_cast<bool*>(context) = true;
        return SQLITE_DONE; // one is enough
    };
    m_tokenizerApi->xTokenize(m_tokenizer, &found, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
                              onToken);
    return found;
}

#undef OMBR_COPIED
