#include "core/NoteTextIndex.h"

#include "core/Database.h"
#include "core/Fingerprint.h"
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

namespace {

// The cache's tables carry names of their own, since the triggers name them without
// their schema and a name of the notes file would come first.
const char* const kTables[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS ombr_text.ombr_note_words USING fts5(body)",
    "CREATE TABLE IF NOT EXISTS ombr_text.ombr_note_shown ("
    "note_rowid INTEGER PRIMARY KEY, fingerprint INTEGER NOT NULL, title BLOB NOT NULL, "
    "preview BLOB NOT NULL)",
};

// Each write to `notes` brings the note's cache rows along in the same statement, so
// both files see the same notes as long as neither is written without the other.
#define OMBR_NOTE_ROWS_FOR_NEW                                                                               \
    "INSERT INTO ombr_note_words(rowid, body) VALUES (new.rowid, ombr_note_text(new.body)); "                \
    "INSERT OR REPLACE INTO ombr_note_shown(note_rowid, fingerprint, title, preview) VALUES (new.rowid, "    \
    "ombr_note_fingerprint(new.body), ombr_note_title(new.body), ombr_note_preview(new.body)); "
#define OMBR_NOTE_ROWS_FOR_OLD                                                                               \
    "DELETE FROM ombr_note_words WHERE rowid = old.rowid; "                                                  \
    "DELETE FROM ombr_note_shown WHERE note_rowid = old.rowid; "

const char* const kTriggers[] = {
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_ai",
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_au",
    "DROP TRIGGER IF EXISTS temp.ombr_text_notes_ad",
    "CREATE TEMP TRIGGER ombr_text_notes_ai AFTER INSERT ON main.notes BEGIN "
    "DELETE FROM ombr_note_words WHERE rowid = new.rowid; " OMBR_NOTE_ROWS_FOR_NEW "END",
    "CREATE TEMP TRIGGER ombr_text_notes_au AFTER UPDATE OF body ON main.notes "
    "WHEN new.body IS NOT old.body OR new.rowid != old.rowid BEGIN " OMBR_NOTE_ROWS_FOR_OLD
    "DELETE FROM ombr_note_words WHERE rowid = new.rowid; " OMBR_NOTE_ROWS_FOR_NEW "END",
    "CREATE TEMP TRIGGER ombr_text_notes_ad AFTER DELETE ON main.notes BEGIN " OMBR_NOTE_ROWS_FOR_OLD "END",
};

#undef OMBR_NOTE_ROWS_FOR_NEW
#undef OMBR_NOTE_ROWS_FOR_OLD

NoteTextIndex* indexOf(sqlite3_context* context)
{
    return static_cast<NoteTextIndex*>(sqlite3_user_data(context));
}

const NoteTextIndex::Shown* shownOf(sqlite3_context* context, sqlite3_value* body)
{
    const unsigned char* text = sqlite3_value_text(body);
    if (!text)
        return nullptr;
    return &indexOf(context)->shownFor(reinterpret_cast<const char*>(text), sqlite3_value_bytes(body));
}

void resultUtf16Blob(sqlite3_context* context, const QString& text)
{
    if (text.isEmpty())
        sqlite3_result_zeroblob(context, 0);
    else
        sqlite3_result_blob(context, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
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
    return exec("PRAGMA ombr_text.user_version = 1");
}

bool NoteTextIndex::exec(const char* sql)
{
    char* error = nullptr;
    const int result = sqlite3_exec(m_database->handle(), sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return result == SQLITE_OK;
}

bool NoteTextIndex::ensureReady()
{
    if (!m_ready && !m_triedUpdate)
        update();
    return m_ready;
}

bool NoteTextIndex::installTriggers()
{
    for (const char* sql : kTriggers) {
        if (!exec(sql))
            return false;
    }
    return true;
}

bool NoteTextIndex::update()
{
    m_triedUpdate = true;
    m_ready = false;
    if (!m_attached || !installTriggers())
        return false;

    // The cache holds a fingerprint of the body each of its rows was made from; a row
    // is right exactly when the note's body still has that fingerprint.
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
        SqliteStatement notes(m_database, "SELECT rowid, body FROM main.notes");
        while (notes.next()) {
            ++noteCount;
            const qint64 rowid = notes.integer(0);
            qsizetype size = 0;
            const char* body = notes.bytes(1, &size);
            const auto it = known.find(rowid);
            if (it == known.end()) {
                stale.append(rowid);
                continue;
            }
            if (*it != Fingerprint::of(body, size))
                stale.append(rowid);
            known.erase(it);
        }
        if (notes.failed())
            return false;
    }
    // What is left in `known` belongs to notes that are gone.
    stale.append(known.keys());
    if (stale.isEmpty()) {
        m_ready = true;
        return true;
    }

    if (!exec("SAVEPOINT ombr_text_mend"))
        return false;
    // Starting over is cheaper than mending most of it, and leaves no stray rows.
    const bool mended = stale.size() * 4 > noteCount ? rebuildAll() : mendRows(stale);
    if (!mended) {
        exec("ROLLBACK TO ombr_text_mend");
        exec("RELEASE ombr_text_mend");
        return false;
    }
    m_ready = exec("RELEASE ombr_text_mend");
    return m_ready;
}

bool NoteTextIndex::rebuildAll()
{
    if (!exec("DELETE FROM ombr_text.ombr_note_shown") ||
        !exec("DROP TABLE IF EXISTS ombr_text.ombr_note_words") || !exec(kTables[0]))
        return false;
    SqliteStatement notes(m_database, "SELECT rowid, body FROM main.notes");
    SqliteStatement words(m_database, "INSERT INTO ombr_text.ombr_note_words(rowid, body) VALUES (?1, ?2)");
    SqliteStatement shown(m_database, "INSERT OR REPLACE INTO ombr_text.ombr_note_shown "
                                      "(note_rowid, fingerprint, title, preview) VALUES (?1, ?2, ?3, ?4)");
    while (notes.next()) {
        qsizetype size = 0;
        const char* body = notes.bytes(1, &size);
        const Shown& texts = shownFor(body, size);
        words.bind(1, notes.integer(0));
        words.bind(2, texts.text);
        shown.bind(1, notes.integer(0));
        shown.bind(2, Fingerprint::of(body, size));
        shown.bindUtf16(3, texts.title);
        shown.bindUtf16(4, texts.preview);
        if (words.next(), words.failed())
            return false;
        if (shown.next(), shown.failed())
            return false;
        words.reset();
        shown.reset();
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
                          "INSERT INTO ombr_text.ombr_note_shown (note_rowid, fingerprint, title, preview) "
                          "SELECT rowid, ombr_note_fingerprint(body), ombr_note_title(body), "
                          "ombr_note_preview(body) FROM main.notes WHERE rowid = ?1");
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
    sqlite3_create_function_v2(handle, "ombr_note_fingerprint", 1, flags, this,
                               &NoteTextIndex::fingerprintFunction, nullptr, nullptr, nullptr);
}

void NoteTextIndex::noteTextFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const Shown* shown = shownOf(context, argv[0]);
    if (!shown) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    sqlite3_result_text16(context, shown->text.utf16(), int(shown->text.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT);
}

void NoteTextIndex::noteTitleFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const Shown* shown = shownOf(context, argv[0]);
    resultUtf16Blob(context, shown ? shown->title : QString());
}

void NoteTextIndex::notePreviewFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const Shown* shown = shownOf(context, argv[0]);
    resultUtf16Blob(context, shown ? shown->preview : QString());
}

void NoteTextIndex::fingerprintFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const int size = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(context, Fingerprint::of(text ? reinterpret_cast<const char*>(text) : "", size));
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
