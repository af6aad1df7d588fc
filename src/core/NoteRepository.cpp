#include "core/NoteRepository.h"

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/FtsQuery.h"
#include "core/NoteCounts.h"
#include "core/NoteTextIndex.h"
#include "core/SqliteStatement.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// `notes.notebook_id` is NOT NULL and a note in no notebook stores '', so an unset
// notebook id is written as the empty text.
QString nbBindValue(const QString& notebookId)
{
    return notebookId.isNull() ? QStringLiteral("") : notebookId;
}

QVariant nullIfEmpty(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QVariant deletedValue(const std::optional<QDateTime>& deletedAt)
{
    return deletedAt ? QVariant(DateUtil::toIso(*deletedAt)) : QVariant(QMetaType(QMetaType::QString));
}

// An insert and an update list the same run of columns, updated_at through
// permission, in the same order; both statements bind it here so the two cannot
// drift apart.
void bindUpdatedAtToPermission(QSqlQuery& query, const Note& note)
{
    query.addBindValue(DateUtil::toIso(note.updatedAt));
    query.addBindValue(DateUtil::toIso(note.modifiedAt));
    query.addBindValue(deletedValue(note.deletedAt));
    query.addBindValue(note.version);
    query.addBindValue(note.opVersion);
    query.addBindValue(syncStatusToString(note.syncStatus));
    query.addBindValue(note.isSample ? 1 : 0);
    query.addBindValue(nullIfEmpty(note.ownerId));
    query.addBindValue(note.isShared ? 1 : 0);
    query.addBindValue(nullIfEmpty(note.permission));
}

// Columns are read by name; the names are looked up once per statement rather than
// once per row, since lists read every note.
struct NoteColumns {
    explicit NoteColumns(const QSqlRecord& record)
        : id(record.indexOf(QStringLiteral("id"))), notebookId(record.indexOf(QStringLiteral("notebook_id"))),
          body(record.indexOf(QStringLiteral("body"))),
          createdAt(record.indexOf(QStringLiteral("created_at"))),
          updatedAt(record.indexOf(QStringLiteral("updated_at"))),
          modifiedAt(record.indexOf(QStringLiteral("modified_at"))),
          deletedAt(record.indexOf(QStringLiteral("deleted_at"))),
          version(record.indexOf(QStringLiteral("version"))),
          opVersion(record.indexOf(QStringLiteral("op_version"))),
          syncStatus(record.indexOf(QStringLiteral("sync_status"))),
          isSample(record.indexOf(QStringLiteral("is_sample"))),
          ownerId(record.indexOf(QStringLiteral("owner_id"))),
          isShared(record.indexOf(QStringLiteral("is_shared"))),
          permission(record.indexOf(QStringLiteral("permission")))
    {
    }

    Note read(const QSqlQuery& query) const
    {
        Note note;
        note.id = query.value(id).toString();
        note.notebookId = query.value(notebookId).toString();
        note.body = query.value(body).toString();
        note.createdAt = DateUtil::fromIso(query.value(createdAt).toString());
        note.updatedAt = DateUtil::fromIso(query.value(updatedAt).toString());
        note.modifiedAt = DateUtil::fromIso(query.value(modifiedAt).toString());
        const QVariant deleted = query.value(deletedAt);
        const QString deletedText = deleted.toString();
        if (!deleted.isNull() && !deletedText.isEmpty())
            note.deletedAt = DateUtil::fromIso(deletedText);
        note.version = query.value(version).toInt();
        note.opVersion = query.value(opVersion).toInt();
        note.syncStatus = syncStatusFromString(query.value(syncStatus).toString());
        note.isSample = query.value(isSample).toLongLong() != 0;
        note.ownerId = query.value(ownerId).toString();
        note.isShared = query.value(isShared).toLongLong() != 0;
        note.permission = query.value(permission).toString();
        return note;
    }

    int id, notebookId, body, createdAt, updatedAt, modifiedAt, deletedAt, version, opVersion, syncStatus,
        isSample, ownerId, isShared, permission;
};

// The columns every read of whole notes selects, in table order after the rowid, so
// that the reader below can take them by position.
#define OMBR_NOTE_COLUMNS                                                                                    \
    "n.rowid, n.id, n.notebook_id, n.body, n.created_at, n.updated_at, n.modified_at, n.deleted_at, "        \
    "n.version, n.op_version, n.sync_status, n.is_sample, n.owner_id, n.is_shared, n.permission"
// Summaries come from the cache alone: its copies of the columns a list shows or is
// picked and ordered by, and the title and preview (NULL for a body that is no text).
#define OMBR_SUMMARY_COLUMNS                                                                                 \
    "s.note_rowid, s.id, s.notebook_id, s.updated_at, s.version, s.sync_status, s.is_shared, s.title, "      \
    "s.preview, s.title IS NOT NULL AND s.preview IS NOT NULL"

// Lists read their rows in the order they lie in the file and sort them here by update
// time, newest first, notes of the same time in row order, which is the order the
// list statement (ORDER BY updated_at DESC) gives them; reading by the time index
// instead would look each row up on its own. A time of a kind only SQLite compares
// sends the list to the statements that sort it themselves.
#define OMBR_BY_TIME " ORDER BY updated_at DESC, rowid"
const char kAllSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE +n.deleted_at IS NULL";
const char kAllSortedSql[] =
    "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.deleted_at IS NULL" OMBR_BY_TIME;
const char kByNotebookSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.notebook_id = ?1 "
                              "AND +n.deleted_at IS NULL";
const char kByNotebookSortedSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.notebook_id = ?1 "
                                    "AND n.deleted_at IS NULL" OMBR_BY_TIME;
const char kDeletedSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.deleted_at IS NOT NULL "
                           "ORDER BY n.deleted_at DESC";
const char kSharedWithMeSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.owner_id IS NOT NULL "
                                "AND n.owner_id != '' AND n.deleted_at IS NULL ORDER BY n.updated_at DESC";
const char kSharedByMeSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.is_shared = 1 AND "
                              "(n.owner_id IS NULL OR n.owner_id = '') AND n.deleted_at IS NULL "
                              "ORDER BY n.updated_at DESC";
const char kByIdSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.id = ?1";
const char kPendingSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.sync_status = 'pending'";
// Search runs on the plain text of the notes, in FTS5's rank order. The rows are read
// in the order they lie in the file, each with its rank, and then sorted by it
// (sortByRank): that reads each page of notes once where rank order jumps to and fro.
const char kSearchSql[] = "SELECT " OMBR_NOTE_COLUMNS ", w.rank FROM ombr_text.ombr_note_words w "
                          "JOIN main.notes n ON n.rowid = w.rowid "
                          "WHERE w.ombr_note_words MATCH ?1 AND n.deleted_at IS NULL ORDER BY w.rowid";
// Without the plain-text cache, the notes file's own index (the JSON around the text too).
const char kSearchBodiesSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n "
                                "JOIN main.notes_fts f ON n.rowid = f.rowid "
                                "WHERE f.notes_fts MATCH ?1 AND n.deleted_at IS NULL ORDER BY f.rank";
const char kAllSummariesSql[] = "SELECT " OMBR_SUMMARY_COLUMNS " FROM ombr_text.ombr_note_shown s "
                                "WHERE s.deleted_at IS NULL";
const char kAllSummariesSortedSql[] = "SELECT " OMBR_SUMMARY_COLUMNS " FROM ombr_text.ombr_note_shown s "
                                      "WHERE s.deleted_at IS NULL ORDER BY s.updated_at DESC, s.note_rowid";
const char kSummariesByNotebookSql[] = "SELECT " OMBR_SUMMARY_COLUMNS " FROM ombr_text.ombr_note_shown s "
                                       "WHERE s.notebook_id = ?1 AND s.deleted_at IS NULL";
const char kSummariesByNotebookSortedSql[] =
    "SELECT " OMBR_SUMMARY_COLUMNS " FROM ombr_text.ombr_note_shown s "
    "WHERE s.notebook_id = ?1 AND s.deleted_at IS NULL ORDER BY s.updated_at DESC, s.note_rowid";
const char kSearchSummariesSql[] =
    "SELECT " OMBR_SUMMARY_COLUMNS ", w.rank FROM ombr_text.ombr_note_words w "
    "JOIN ombr_text.ombr_note_shown s ON s.note_rowid = w.rowid "
    "WHERE w.ombr_note_words MATCH ?1 AND s.deleted_at IS NULL ORDER BY w.rowid";

// The notes in the rows the change log gives after a change number, and every live
// note when a view has kept nothing yet.
const char kChangedSinceSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.rowid IN "
                                "(SELECT note_rowid FROM main.note_changes WHERE change > ?1)";
const char kAllLiveSql[] = "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.deleted_at IS NULL";

// Notes by a bound JSON array of ids, however many there are.
const char kByIdsSql[] =
    "SELECT " OMBR_NOTE_COLUMNS " FROM main.notes n WHERE n.id IN (SELECT value FROM json_each(?1))";
#undef OMBR_NOTE_COLUMNS
#undef OMBR_SUMMARY_COLUMNS
#undef OMBR_BY_TIME

enum NoteColumn {
    kRowid,
    kId,
    kNotebookId,
    kBody,
    kCreatedAt,
    kUpdatedAt,
    kModifiedAt,
    kDeletedAt,
    kVersion,
    kOpVersion,
    kSyncStatus,
    kIsSample,
    kOwnerId,
    kIsShared,
    kPermission,
    kRank, // searches only
};

enum SummaryColumn {
    kSummaryRowid,
    kSummaryId,
    kSummaryNotebookId,
    kSummaryUpdatedAt,
    kSummaryVersion,
    kSummarySyncStatus,
    kSummaryIsShared,
    kSummaryTitle,
    kSummaryPreview,
    kSummaryHasShown,
    kSummaryRank, // searches only
};

// Puts the item at order[k] in place k, moving items round their cycles instead of
// copying the list: a search may return a hundred megabytes of notes.
template <typename T> void reorder(QList<T>* items, const std::vector<int>& order)
{
    std::vector<bool> placed(order.size());
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start])
            continue;
        T held = std::move((*items)[qsizetype(start)]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = size_t(order[at]);
            if (from == start) {
                (*items)[qsizetype(at)] = std::move(held);
                break;
            }
            (*items)[qsizetype(at)] = std::move((*items)[qsizetype(from)]);
            at = from;
        }
    }
}

// FTS5's own ORDER BY rank sorts the matches, taken in rowid order, by rank and keeps
// rowid order among equal ranks; so does a stable sort of the rows read in rowid order.
template <typename T> void sortByRank(QList<T>* items, const std::vector<double>& ranks)
{
    std::vector<int> order(size_t(items->size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&ranks](int a, int b) { return ranks[size_t(a)] < ranks[size_t(b)]; });
    reorder(items, order);
}

// Qt's driver reads a text column into a text and a NULL into a null text; anything
// else a column holds here (a number in a text column, a text in a number column)
// only a file written by other hands has, and such a row is read through Qt's driver.
bool isTextOrNull(const SqliteStatement& row, int column)
{
    return row.isText(column) || row.isNull(column);
}

bool isIntOrNull(const SqliteStatement& row, int column)
{
    if (row.isNull(column))
        return true;
    if (!row.isInteger(column))
        return false;
    const qint64 value = row.integer(column);
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

SyncStatus syncStatusOf(const SqliteStatement& row, int column)
{
    qsizetype size = 0;
    const char* text = row.bytes(column, &size);
    const QByteArrayView stored(text, size);
    if (stored == QByteArrayView("synced"))
        return SyncStatus::Synced;
    if (stored == QByteArrayView("conflict"))
        return SyncStatus::Conflict;
    return SyncStatus::Pending;
}

QDateTime dateOf(const SqliteStatement& row, int column)
{
    qsizetype size = 0;
    const char* bytes = row.bytes(column, &size);
    return DateUtil::fromIsoUtf8(bytes, size, [&row, column] { return row.text(column); });
}

// One row of OMBR_NOTE_COLUMNS; false when the row holds a value of another kind
// than the schema gives it.
bool readNote(const SqliteStatement& row, Note* note)
{
    for (const int column : {kId, kNotebookId, kBody, kCreatedAt, kUpdatedAt, kModifiedAt, kDeletedAt,
                             kSyncStatus, kOwnerId, kPermission}) {
        if (!isTextOrNull(row, column))
            return false;
    }
    for (const int column : {kVersion, kOpVersion, kIsSample, kIsShared}) {
        if (!isIntOrNull(row, column))
            return false;
    }
    note->id = row.text(kId);
    note->notebookId = row.text(kNotebookId);
    note->body = row.text(kBody);
    note->createdAt = dateOf(row, kCreatedAt);
    note->updatedAt = dateOf(row, kUpdatedAt);
    note->modifiedAt = dateOf(row, kModifiedAt);
    qsizetype deletedSize = 0;
    row.bytes(kDeletedAt, &deletedSize);
    if (deletedSize > 0)
        note->deletedAt = dateOf(row, kDeletedAt);
    note->version = int(row.integer(kVersion));
    note->opVersion = int(row.integer(kOpVersion));
    note->syncStatus = syncStatusOf(row, kSyncStatus);
    note->isSample = row.integer(kIsSample) != 0;
    note->ownerId = row.text(kOwnerId);
    note->isShared = row.integer(kIsShared) != 0;
    note->permission = row.text(kPermission);
    return true;
}

// The database's message alone reads best to a user; the driver's text adds its own.
QString errorText(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

} // namespace

// Puts the rows of a list in update-time order, newest first and rows of the same
// time in row order, as SQLite orders them: a NULL time below every text, texts byte
// for byte (the shorter first when one begins the other).
class NoteRepository::TimeOrder
{
public:
    TimeOrder(int timeColumn, int rowidColumn) : m_timeColumn(timeColumn), m_rowidColumn(rowidColumn) {}

    // After a row was appended; false for a time that is no text, which only SQLite
    // can compare.
    bool add(const SqliteStatement& row)
    {
        const bool isNull = row.isNull(m_timeColumn);
        if (!isNull && !row.isText(m_timeColumn)) {
            m_odd = true;
            return false;
        }
        qsizetype size = 0;
        const char* bytes = row.bytes(m_timeColumn, &size);
        m_keys.push_back({row.integer(m_rowidColumn), int(m_times.size()), int(size), isNull});
        m_times.append(bytes, size);
        return true;
    }

    bool odd() const { return m_odd; }

    template <typename T> void sort(QList<T>* items) const
    {
        std::vector<int> order(m_keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            const int byTime = compareTimes(m_keys[size_t(a)], m_keys[size_t(b)]);
            return byTime != 0 ? byTime > 0 : m_keys[size_t(a)].rowid < m_keys[size_t(b)].rowid;
        });
        reorder(items, order);
    }

private:
    struct Key {
        qint64 rowid;
        int offset;
        int size;
        bool isNull;
    };

    int compareTimes(const Key& a, const Key& b) const
    {
        if (a.isNull || b.isNull)
            return int(b.isNull) - int(a.isNull);
        const int common = std::min(a.size, b.size);
        const int bytes =
            std::memcmp(m_times.constData() + a.offset, m_times.constData() + b.offset, size_t(common));
        return bytes != 0 ? bytes : a.size - b.size;
    }

    const int m_timeColumn;
    const int m_rowidColumn;
    std::vector<Key> m_keys;
    QByteArray m_times;
    bool m_odd = false;
};

NoteRepository::NoteRepository(Database* database, QObject* parent) : QObject(parent), m_database(database) {}

QList<Note> NoteRepository::getAll() const
{
    QList<Note> notes;
    if (!readLiveByTime(kAllSql, nullptr, &notes))
        readLiveByTime(kAllSortedSql, nullptr, &notes);
    return notes;
}

QList<Note> NoteRepository::getByNotebook(const QString& notebookId) const
{
    QList<Note> notes;
    if (!readLiveByTime(kByNotebookSql, &notebookId, &notes))
        readLiveByTime(kByNotebookSortedSql, &notebookId, &notes);
    return notes;
}

// False when the list must be read again by the statement that sorts it itself.
bool NoteRepository::readLiveByTime(const char* sql, const QString* notebookId, QList<Note>* notes) const
{
    notes->clear();
    SqliteStatement query(m_database, sql);
    if (notebookId)
        query.bind(1, *notebookId);
    if (sql == kAllSortedSql || sql == kByNotebookSortedSql) {
        readNotes(query, notes);
        return true;
    }
    TimeOrder order(kUpdatedAt, kRowid);
    readNotes(query, notes, &order);
    if (order.odd())
        return false;
    order.sort(notes);
    return true;
}

QList<Note> NoteRepository::getDeleted() const
{
    SqliteStatement query(m_database, kDeletedSql);
    return readNotes(query);
}

QList<Note> NoteRepository::getSharedWithMe() const
{
    SqliteStatement query(m_database, kSharedWithMeSql);
    return readNotes(query);
}

QList<Note> NoteRepository::getSharedByMe() const
{
    SqliteStatement query(m_database, kSharedByMeSql);
    return readNotes(query);
}

std::optional<Note> NoteRepository::getById(const QString& id) const
{
    SqliteStatement query(m_database, kByIdSql);
    query.bind(1, id);
    QList<Note> notes = readNotes(query);
    if (notes.isEmpty())
        return std::nullopt;
    return notes.takeFirst();
}

QList<Note> NoteRepository::getPending() const
{
    SqliteStatement query(m_database, kPendingSql);
    return readNotes(query);
}

QList<Note> NoteRepository::search(const QString& query) const
{
    if (query.trimmed().isEmpty())
        return getAll();
    QList<Note> found;
    const bool plainText = textIndexReady();
    runSearch(query, [this, &found, plainText](const QString& expression) {
        found.clear();
        SqliteStatement statement(m_database, plainText ? kSearchSql : kSearchBodiesSql);
        statement.bind(1, expression);
        std::vector<double> ranks;
        if (!readNotes(statement, &found, nullptr, plainText ? &ranks : nullptr)) {
            found.clear();
            return false;
        }
        if (plainText)
            sortByRank(&found, ranks);
        return true;
    });
    return found;
}

QList<NoteSummary> NoteRepository::getAllSummaries() const
{
    if (!textIndexReady())
        return summariesOf(getAll());
    QList<NoteSummary> summaries;
    bool odd = false;
    {
        SqliteStatement query(m_database, kAllSummariesSql);
        TimeOrder order(kSummaryUpdatedAt, kSummaryRowid);
        readSummaries(query, &summaries, &order);
        odd = order.odd();
        if (!odd)
            order.sort(&summaries);
    }
    if (odd) {
        summaries.clear();
        SqliteStatement query(m_database, kAllSummariesSortedSql);
        readSummaries(query, &summaries);
    }
    return summaries;
}

QList<NoteSummary> NoteRepository::getSummariesByNotebook(const QString& notebookId) const
{
    if (!textIndexReady())
        return summariesOf(getByNotebook(notebookId));
    QList<NoteSummary> summaries;
    bool odd = false;
    {
        SqliteStatement query(m_database, kSummariesByNotebookSql);
        query.bind(1, notebookId);
        TimeOrder order(kSummaryUpdatedAt, kSummaryRowid);
        readSummaries(query, &summaries, &order);
        odd = order.odd();
        if (!odd)
            order.sort(&summaries);
    }
    if (odd) {
        summaries.clear();
        SqliteStatement query(m_database, kSummariesByNotebookSortedSql);
        query.bind(1, notebookId);
        readSummaries(query, &summaries);
    }
    return summaries;
}

QList<NoteSummary> NoteRepository::searchSummaries(const QString& query) const
{
    if (query.trimmed().isEmpty())
        return getAllSummaries();
    if (!textIndexReady())
        return summariesOf(search(query));
    QList<NoteSummary> found;
    runSearch(query, [this, &found](const QString& expression) {
        found.clear();
        SqliteStatement statement(m_database, kSearchSummariesSql);
        statement.bind(1, expression);
        std::vector<double> ranks;
        if (!readSummaries(statement, &found, nullptr, &ranks)) {
            found.clear();
            return false;
        }
        sortByRank(&found, ranks);
        return true;
    });
    return found;
}

void NoteRepository::runSearch(const QString& typed, const std::function<bool(const QString&)>& run) const
{
    // FTS5 reads its query as C text: a NUL would end it half-way (a quoted word left
    // open is an error, a bare one a different query), so it parts words like a space.
    QString query = typed;
    query.replace(QChar(u'\0'), QLatin1Char(' '));
    // The text as an FTS5 query with its last word as a prefix; then, for a valid
    // query that takes no trailing "*" (one ending in ")" or "*"), the text as it is;
    // and for text that is no valid query at all ("don't", "v1.2", an unbalanced
    // quote), its words one by one, each quoted. FTS5 reports a query it cannot read
    // as an error of the statement, which is never passed on.
    if (run(query + u'*') || (!query.trimmed().isEmpty() && run(query)))
        return;
    NoteTextIndex* index = m_database->textIndex();
    const auto hasTokens = [index](const QString& word) {
        return index ? index->hasTokens(word)
                     : std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    const QString words = FtsQuery::quotedWords(query, hasTokens);
    if (!words.isEmpty())
        run(words);
}

bool NoteRepository::textIndexReady() const
{
    NoteTextIndex* index = m_database->textIndex();
    return index && index->ensureReady();
}

QList<NoteSummary> NoteRepository::summariesOf(const QList<Note>& notes)
{
    QList<NoteSummary> summaries;
    summaries.reserve(notes.size());
    for (const Note& note : notes)
        summaries.append(NoteSummary::of(note));
    return summaries;
}

QHash<QString, int> NoteRepository::countByNotebook() const
{
    bool kept = false;
    QHash<QString, int> counts = NoteCounts::live(m_database, &kept);
    if (kept)
        return counts;
    QSqlQuery query(m_database->db());
    // Every note per notebook, from the notebook index alone, less the trashed ones,
    // found by the deletion index: no row but a trashed one is read.
    if (!query.exec(QStringLiteral(
            "SELECT notebook_id, SUM(c) AS c FROM ("
            "SELECT notebook_id, COUNT(*) AS c FROM notes GROUP BY notebook_id UNION ALL "
            "SELECT notebook_id, -COUNT(*) AS c FROM notes "
            "WHERE rowid IN (SELECT rowid FROM notes WHERE deleted_at IS NOT NULL) GROUP BY +notebook_id) "
            "GROUP BY notebook_id HAVING SUM(c) > 0")))
        return counts;
    int total = 0;
    while (query.next()) {
        const int count = query.value(QStringLiteral("c")).toInt();
        counts.insert(query.value(QStringLiteral("notebook_id")).toString(), count);
        total += count;
    }
    counts.insert(QString(), total);
    return counts;
}

int NoteRepository::countDeleted() const
{
    if (const int kept = NoteCounts::trashed(m_database); kept >= 0)
        return kept;
    QSqlQuery query(m_database->db());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL")) ||
        !query.next())
        return 0;
    return query.value(0).toInt();
}

bool NoteRepository::includeInTodos(const QString& noteId) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT include_in_todos FROM note_task_settings WHERE note_id = ?"));
    query.addBindValue(noteId);
    if (!query.exec() || !query.next())
        return true;
    return query.value(0).toLongLong() != 0;
}

bool NoteRepository::insert(const Note& note)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at, "
                       "deleted_at, version, op_version, sync_status, is_sample, owner_id, is_shared, "
                       "permission) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(note.id);
    query.addBindValue(nbBindValue(note.notebookId));
    query.addBindValue(note.body);
    query.addBindValue(DateUtil::toIso(note.createdAt));
    bindUpdatedAtToPermission(query, note);
    if (!query.exec()) {
        qWarning() << "NoteRepository::insert failed:" << query.lastError().text();
        m_lastError = errorText(query.lastError());
        return false;
    }
    emit notesChanged();
    return true;
}

bool NoteRepository::update(const Note& note)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("UPDATE notes SET notebook_id=?, body=?, updated_at=?, modified_at=?, deleted_at=?, "
                       "version=?, op_version=?, sync_status=?, is_sample=?, owner_id=?, is_shared=?, "
                       "permission=? WHERE id=?"));
    query.addBindValue(nbBindValue(note.notebookId));
    query.addBindValue(note.body);
    bindUpdatedAtToPermission(query, note);
    query.addBindValue(note.id);
    if (!query.exec()) {
        qWarning() << "NoteRepository::update failed:" << query.lastError().text();
        m_lastError = errorText(query.lastError());
        return false;
    }
    emit notesChanged();
    return true;
}

bool NoteRepository::softDelete(const QString& id)
{
    if (!exec(QStringLiteral("UPDATE notes SET deleted_at=?, sync_status='pending' WHERE id=?"),
              {DateUtil::toIso(QDateTime::currentDateTimeUtc()), id}))
        return false;
    emit noteDeleted(id);
    emit notesChanged();
    return true;
}

bool NoteRepository::hardDelete(const QString& id)
{
    // Foreign keys are enforced and have no delete action, so every row that refers
    // to the note goes first, in the same transaction: the purge happens whole or
    // not at all.
    static const char* const kPurge[] = {
        "DELETE FROM note_snapshots WHERE note_id=?", "DELETE FROM note_task_settings WHERE note_id=?",
        "DELETE FROM tasks WHERE note_id=?",          "DELETE FROM note_operations WHERE note_id=?",
        "DELETE FROM attachments WHERE note_id=?",    "DELETE FROM notes WHERE id=?",
    };
    // Read before the transaction: the tombstone is written from the note as it is.
    const std::optional<Note> purged = getById(id);
    QSqlDatabase& db = m_database->db();
    if (!db.transaction())
        return false;

    QStringList attachmentIds;
    bool ok = true;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM attachments WHERE note_id=?"));
        query.addBindValue(id);
        ok = query.exec();
        while (ok && query.next())
            attachmentIds << query.value(0).toString();
    }
    for (const char* sql : kPurge) {
        if (!ok)
            break;
        QSqlQuery query(db);
        query.prepare(QString::fromLatin1(sql));
        query.addBindValue(id);
        ok = query.exec();
    }
    if (ok && purged && purged->isKnownToServer())
        ok = writeTombstone(*purged);
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }

    // The records are gone for good; their files follow.
    const AttachmentRepository files(m_database);
    for (const QString& attachmentId : qAsConst(attachmentIds)) {
        const QString path = files.filePath(attachmentId);
        if (!path.isEmpty())
            QFile::remove(path);
    }
    emit notePurged(id);
    emit notesChanged();
    return true;
}

bool NoteRepository::restore(const QString& id)
{
    // An own note whose notebook was deleted meanwhile comes back into no notebook:
    // kept under that notebook's id it would be listed nowhere but All Notes and
    // counted under a row the sidebar does not show. Another's note keeps the owner's
    // notebook, which this installation may never have seen.
    if (!exec(QStringLiteral(
                  "UPDATE notes SET deleted_at=NULL, sync_status='pending', notebook_id = CASE "
                  "WHEN notebook_id = '' OR (owner_id IS NOT NULL AND owner_id != '') THEN notebook_id "
                  "WHEN EXISTS (SELECT 1 FROM notebooks b WHERE b.id = notes.notebook_id "
                  "AND b.deleted_at IS NULL) THEN notebook_id ELSE '' END WHERE id=?"),
              {id}))
        return false;
    emit notesChanged();
    return true;
}

bool NoteRepository::moveToNotebook(const QString& noteId, const QString& notebookId)
{
    if (!exec(
            QStringLiteral("UPDATE notes SET notebook_id=?, modified_at=?, sync_status='pending' WHERE id=?"),
            {nbBindValue(notebookId), DateUtil::toIso(QDateTime::currentDateTimeUtc()), noteId}))
        return false;
    emit notesChanged();
    return true;
}

bool NoteRepository::setIncludeInTodos(const QString& noteId, bool include)
{
    return exec(
        QStringLiteral("INSERT INTO note_task_settings (note_id, include_in_todos) VALUES (?, ?) "
                       "ON CONFLICT(note_id) DO UPDATE SET include_in_todos = excluded.include_in_todos"),
        {noteId, include ? 1 : 0});
}

bool NoteRepository::markSynced(const QString& id, int version)
{
    return exec(QStringLiteral("UPDATE notes SET sync_status='synced', version=?, op_version=? WHERE id=?"),
                {version, Note::heldByServerVersion(version), id});
}

bool NoteRepository::markHeldByServer(const QString& id, int version)
{
    return exec(QStringLiteral("UPDATE notes SET op_version=? WHERE id=?"),
                {Note::heldByServerVersion(version), id});
}

// Tombstones are rows of sync_queue (entity type "note"): action "delete" while the
// deletion is still to be sent, with the note's last fields as payload, and "deleted"
// once the service holds it, with the version alone.
namespace {

const char* const kTombstoneType = "note";
const char* const kDeletionToSend = "delete";
const char* const kDeletionHeld = "deleted";

QString tombstonePayload(const Note& note)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), note.version);
    o.insert(QStringLiteral("op_version"), note.opVersion);
    o.insert(QStringLiteral("body"), note.body);
    o.insert(QStringLiteral("notebook_id"), note.notebookId);
    o.insert(QStringLiteral("created_at"), DateUtil::toIso(note.createdAt));
    o.insert(QStringLiteral("updated_at"), DateUtil::toIso(note.updatedAt));
    o.insert(QStringLiteral("modified_at"), DateUtil::toIso(note.modifiedAt));
    o.insert(QStringLiteral("deleted_at"),
             DateUtil::toIso(note.deletedAt ? *note.deletedAt : QDateTime::currentDateTimeUtc()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

Note tombstoneNote(const QString& id, const QString& payload)
{
    const QJsonObject o = QJsonDocument::fromJson(payload.toUtf8()).object();
    Note note;
    note.id = id;
    note.version = o.value(QLatin1String("version")).toInt(1);
    note.opVersion = o.value(QLatin1String("op_version")).toInt(0);
    note.body = o.value(QLatin1String("body")).toString();
    note.notebookId = o.value(QLatin1String("notebook_id")).toString();
    note.createdAt = DateUtil::fromIso(o.value(QLatin1String("created_at")).toString());
    note.updatedAt = DateUtil::fromIso(o.value(QLatin1String("updated_at")).toString());
    note.modifiedAt = DateUtil::fromIso(o.value(QLatin1String("modified_at")).toString());
    const QDateTime deletedAt = DateUtil::fromIso(o.value(QLatin1String("deleted_at")).toString());
    note.deletedAt = deletedAt.isValid() ? deletedAt : QDateTime::currentDateTimeUtc();
    note.syncStatus = SyncStatus::Pending;
    return note;
}

} // namespace

bool NoteRepository::writeTombstone(const Note& note)
{
    // A trashing the service confirmed needs no sending: the service holds the deletion.
    const bool held = note.isDeleted() && note.syncStatus == SyncStatus::Synced;
    Note kept = note;
    if (held)
        kept.body.clear();
    if (!exec(QStringLiteral("DELETE FROM sync_queue WHERE entity_type=? AND entity_id=?"),
              {QLatin1String(kTombstoneType), note.id}))
        return false;
    return exec(QStringLiteral("INSERT INTO sync_queue (entity_type, entity_id, action, payload, created_at) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {QLatin1String(kTombstoneType), note.id,
                 QLatin1String(held ? kDeletionHeld : kDeletionToSend), tombstonePayload(kept),
                 DateUtil::toIso(QDateTime::currentDateTimeUtc())});
}

QList<Note> NoteRepository::pendingDeletions() const
{
    QList<Note> list;
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral(
        "SELECT entity_id, payload FROM sync_queue WHERE entity_type=? AND action=? ORDER BY id"));
    query.addBindValue(QLatin1String(kTombstoneType));
    query.addBindValue(QLatin1String(kDeletionToSend));
    if (!query.exec())
        return list;
    while (query.next())
        list.append(tombstoneNote(query.value(0).toString(), query.value(1).toString()));
    return list;
}

bool NoteRepository::hasPendingDeletions() const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type=? AND action=? LIMIT 1"));
    query.addBindValue(QLatin1String(kTombstoneType));
    query.addBindValue(QLatin1String(kDeletionToSend));
    return query.exec() && query.next();
}

bool NoteRepository::confirmDeletion(const QString& id, int version)
{
    Note held;
    held.id = id;
    held.version = version;
    held.deletedAt = QDateTime::currentDateTimeUtc();
    held.syncStatus = SyncStatus::Synced;
    return exec(
        QStringLiteral("UPDATE sync_queue SET action=?, payload=? WHERE entity_type=? AND entity_id=?"),
        {QLatin1String(kDeletionHeld), tombstonePayload(held), QLatin1String(kTombstoneType), id});
}

bool NoteRepository::rebaseDeletion(const QString& id, const Note& serviceCopy)
{
    Note rebased = serviceCopy;
    rebased.opVersion = Note::heldByServerVersion(serviceCopy.version);
    if (!rebased.deletedAt)
        rebased.deletedAt = QDateTime::currentDateTimeUtc();
    return exec(
        QStringLiteral("UPDATE sync_queue SET action=?, payload=? WHERE entity_type=? AND entity_id=?"),
        {QLatin1String(kDeletionToSend), tombstonePayload(rebased), QLatin1String(kTombstoneType), id});
}

std::optional<NoteRepository::Tombstone> NoteRepository::tombstone(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT action, payload FROM sync_queue WHERE entity_type=? AND entity_id=? "
                                 "ORDER BY id DESC LIMIT 1"));
    query.addBindValue(QLatin1String(kTombstoneType));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    Tombstone stone;
    stone.confirmed = query.value(0).toString() == QLatin1String(kDeletionHeld);
    stone.version = tombstoneNote(id, query.value(1).toString()).version;
    return stone;
}

bool NoteRepository::hasTombstones() const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type=? LIMIT 1"));
    query.addBindValue(QLatin1String(kTombstoneType));
    return query.exec() && query.next();
}

bool NoteRepository::forgetTombstone(const QString& id)
{
    return exec(QStringLiteral("DELETE FROM sync_queue WHERE entity_type=? AND entity_id=?"),
                {QLatin1String(kTombstoneType), id});
}

// The record of this computer's text is a note_operations row named after the note.
bool NoteRepository::recordOwnText(const QString& id, int baseVersion, int version)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO note_operations (id, note_id, base_version, "
                               "result_version, operation, created_at, synced) VALUES (?, ?, ?, ?, ?, ?, 1)"),
                {id, id, baseVersion, version, QStringLiteral("edit"),
                 DateUtil::toIso(QDateTime::currentDateTimeUtc())});
}

bool NoteRepository::hasOwnText(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT 1 FROM note_operations WHERE note_id=? LIMIT 1"));
    query.addBindValue(id);
    return query.exec() && query.next();
}

bool NoteRepository::forgetOwnText(const QString& id)
{
    return exec(QStringLiteral("DELETE FROM note_operations WHERE note_id=?"), {id});
}

int NoteRepository::forceResync()
{
    QSqlQuery query(m_database->db());
    if (!query.exec(QStringLiteral(
            "UPDATE notes SET sync_status='pending' WHERE deleted_at IS NULL AND sync_status != 'pending'")))
        return 0;
    return query.numRowsAffected();
}

void NoteRepository::emitNotesChanged()
{
    emit notesChanged();
}

QList<Note> NoteRepository::readNotes(SqliteStatement& query) const
{
    QList<Note> notes;
    readNotes(query, &notes);
    return notes;
}

bool NoteRepository::readNotes(SqliteStatement& query, QList<Note>* notes, TimeOrder* order,
                               std::vector<double>* ranks) const
{
    while (query.next()) {
        Note note;
        if (!readNote(query, &note) && !readThroughQt(query.integer(kRowid), &note))
            continue;
        notes->append(std::move(note));
        if (ranks)
            ranks->push_back(query.real(kRank));
        if (order && !order->add(query))
            return false;
    }
    return !query.failed();
}

bool NoteRepository::readSummaries(SqliteStatement& query, QList<NoteSummary>* summaries, TimeOrder* order,
                                   std::vector<double>* ranks) const
{
    while (query.next()) {
        bool plain = query.integer(kSummaryHasShown) != 0;
        for (const int column : {kSummaryId, kSummaryNotebookId, kSummaryUpdatedAt, kSummarySyncStatus})
            plain = plain && isTextOrNull(query, column);
        for (const int column : {kSummaryVersion, kSummaryIsShared})
            plain = plain && isIntOrNull(query, column);
        if (plain) {
            NoteSummary summary;
            summary.id = query.text(kSummaryId);
            summary.notebookId = query.text(kSummaryNotebookId);
            summary.updatedAt = dateOf(query, kSummaryUpdatedAt);
            summary.version = int(query.integer(kSummaryVersion));
            summary.syncStatus = syncStatusOf(query, kSummarySyncStatus);
            summary.isShared = query.integer(kSummaryIsShared) != 0;
            summary.title = query.utf16(kSummaryTitle);
            summary.preview = query.utf16(kSummaryPreview);
            summaries->append(std::move(summary));
        } else {
            // A body that is no text, or odd values: worked out from the note.
            Note note;
            if (!readThroughQt(query.integer(kSummaryRowid), &note))
                continue;
            summaries->append(NoteSummary::of(note));
        }
        if (ranks)
            ranks->push_back(query.real(kSummaryRank));
        if (order && !order->add(query))
            return false;
    }
    return !query.failed();
}

bool NoteRepository::readThroughQt(qint64 rowid, Note* note) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE rowid = ?"));
    query.addBindValue(rowid);
    if (!query.exec() || !query.next())
        return false;
    *note = NoteColumns(query.record()).read(query);
    return true;
}

bool NoteRepository::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_database->db());
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

bool NoteRepository::foldWriteAheadLogs()
{
    return m_database->foldWriteAheadLogs();
}

bool NoteRepository::beginTransaction()
{
    return m_database->db().transaction();
}

bool NoteRepository::commitTransaction()
{
    if (m_database->db().commit())
        return true;
    qWarning() << "NoteRepository::commitTransaction failed:" << m_database->db().lastError().text();
    return false;
}

void NoteRepository::rollbackTransaction()
{
    m_database->db().rollback();
}

namespace {

// The stamp of listStamps: every column but the body, and the body's length.
constexpr const char* kStampColumns =
    "id, updated_at || '|' || modified_at || '|' || ifnull(deleted_at, '') || '|' || version || '|' || "
    "op_version || '|' || sync_status || '|' || is_shared || '|' || ifnull(owner_id, '') || '|' || "
    "ifnull(permission, '') || '|' || notebook_id || '|' || is_sample || '|' || length(body)";

} // namespace

QSet<QString> NoteRepository::idsLeftOutOfTodos() const
{
    QSet<QString> ids;
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT note_id FROM note_task_settings WHERE include_in_todos = 0")))
        return ids;
    while (query.next())
        ids.insert(query.value(0).toString());
    return ids;
}

namespace {

// The same selection as getDeleted, getSharedWithMe and getSharedByMe, and their order.
QString listCondition(NoteRepository::ListKind kind)
{
    switch (kind) {
    case NoteRepository::ListKind::Trash:
        return QStringLiteral("deleted_at IS NOT NULL");
    case NoteRepository::ListKind::SharedWithMe:
        return QStringLiteral("owner_id IS NOT NULL AND owner_id != '' AND deleted_at IS NULL");
    case NoteRepository::ListKind::SharedByMe:
        return QStringLiteral("is_shared = 1 AND (owner_id IS NULL OR owner_id = '') AND deleted_at IS NULL");
    case NoteRepository::ListKind::Live:
        break;
    }
    return QStringLiteral("deleted_at IS NULL");
}

QString listOrder(NoteRepository::ListKind kind)
{
    return kind == NoteRepository::ListKind::Trash ? QStringLiteral("deleted_at DESC")
                                                   : QStringLiteral("updated_at DESC");
}

} // namespace

QList<NoteRepository::ListStamp> NoteRepository::listStamps(ListKind kind) const
{
    QList<ListStamp> stamps;
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1, rowid FROM notes WHERE %2 ORDER BY %3")
                        .arg(QLatin1String(kStampColumns), listCondition(kind), listOrder(kind))))
        return stamps;
    while (query.next())
        stamps.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()});
    return stamps;
}

bool NoteRepository::anyInList(ListKind kind, const QList<qint64>& rowids) const
{
    QSet<qint64> inList;
    // A question that cannot be answered counts as a yes: the list is read again.
    return !rowsInList(kind, rowids, &inList) || !inList.isEmpty();
}

bool NoteRepository::rowsInList(ListKind kind, const QList<qint64>& rowids, QSet<qint64>* inList) const
{
    inList->clear();
    if (rowids.isEmpty())
        return true;
    QJsonArray bound;
    for (const qint64 rowid : rowids)
        bound.append(rowid);
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT rowid FROM notes WHERE rowid IN (SELECT value FROM json_each(?)) AND (%1)")
            .arg(listCondition(kind)));
    query.addBindValue(QString::fromUtf8(QJsonDocument(bound).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        return false;
    while (query.next())
        inList->insert(query.value(0).toLongLong());
    return true;
}

bool NoteRepository::changedRowsSince(const NoteChangeLog::Point& since, QList<qint64>* rowids,
                                      NoteChangeLog::Point* now) const
{
    return NoteChangeLog::changedSince(m_database, since, rowids, now);
}

QList<Note> NoteRepository::getByIds(const QStringList& ids) const
{
    if (ids.isEmpty())
        return {};
    SqliteStatement query(m_database, kByIdsSql);
    query.bind(
        1, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    return readNotes(query);
}

NoteRepository::NoteChanges NoteRepository::changesSince(const NoteChangeLog::Point& since) const
{
    NoteChanges changes;
    changes.complete = NoteChangeLog::changedSince(m_database, since, &changes.rowids, &changes.now);
    if (changes.complete && changes.rowids.isEmpty())
        return changes;
    SqliteStatement query(m_database, changes.complete ? kChangedSinceSql : kAllLiveSql);
    if (changes.complete)
        query.bind(1, since.change);
    while (query.next()) {
        Note note;
        const qint64 rowid = query.integer(kRowid);
        if (!readNote(query, &note) && !readThroughQt(rowid, &note))
            continue;
        changes.notes.append({rowid, std::move(note)});
    }
    if (query.failed()) {
        // What could not be read is read again in full the next time.
        changes.complete = false;
        changes.now = NoteChangeLog::Point();
    }
    return changes;
}

QStringList NoteRepository::hardDeleteAll(const QStringList& ids)
{
    QStringList purged;
    QStringList failed;
    const bool wasBlocked = blockSignals(true);
    for (const QString& id : ids) {
        if (hardDelete(id))
            purged.append(id);
        else
            failed.append(id);
    }
    blockSignals(wasBlocked);
    for (const QString& id : qAsConst(purged))
        emit notePurged(id);
    if (!purged.isEmpty())
        emit notesChanged();
    return failed;
}
