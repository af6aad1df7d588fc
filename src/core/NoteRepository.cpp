#include "core/NoteRepository.h"

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/FtsQuery.h"
#include "core/NoteText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QtDebug>

namespace
{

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

// Whether the note's own text (not the JSON around it) matches the query.
bool textMatches(const FtsQuery::Matcher& matcher, const QString& body)
{
    if (matcher.readsInPieces()) {
        FtsQuery::Matcher::Reader reader(matcher);
        switch (NoteText::readInserts(body, [&reader](QStringView piece) { return reader.feed(piece); })) {
        case NoteText::Reading::Stopped:
            return true;
        case NoteText::Reading::Finished:
            return reader.finish();
        case NoteText::Reading::Unreadable:
            break;
        }
    }
    return matcher.matches(NoteText::extract(body).text);
}

// The database's message alone reads best to a user; the driver's text adds its own.
QString errorText(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

} // namespace

NoteRepository::NoteRepository(Database* database, QObject* parent) : QObject(parent), m_database(database) {}

QList<Note> NoteRepository::getAll() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC"));
    return readNotes(query);
}

QList<Note> NoteRepository::getByNotebook(const QString& notebookId) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT * FROM notes WHERE notebook_id=? AND deleted_at IS NULL ORDER BY updated_at DESC"));
    query.addBindValue(notebookId);
    return readNotes(query);
}

QList<Note> NoteRepository::getDeleted() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC"));
    return readNotes(query);
}

QList<Note> NoteRepository::getSharedWithMe() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE owner_id IS NOT NULL AND owner_id != '' "
                                 "AND deleted_at IS NULL ORDER BY updated_at DESC"));
    return readNotes(query);
}

QList<Note> NoteRepository::getSharedByMe() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT * FROM notes WHERE is_shared = 1 AND (owner_id IS NULL OR owner_id = '') "
                       "AND deleted_at IS NULL ORDER BY updated_at DESC"));
    return readNotes(query);
}

std::optional<Note> NoteRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE id = ?"));
    query.addBindValue(id);
    QList<Note> notes = readNotes(query);
    if (notes.isEmpty())
        return std::nullopt;
    return notes.takeFirst();
}

QList<Note> NoteRepository::getPending() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE sync_status = 'pending'"));
    return readNotes(query);
}

QList<Note> NoteRepository::search(const QString& query) const
{
    if (query.trimmed().isEmpty())
        return getAll();

    // The text as an FTS5 query with its last word as a prefix; then, for a valid
    // query that takes no trailing "*" (one ending in ")" or "*"), the text as it is;
    // and for text that is no valid query at all ("don't", "v1.2", an unbalanced
    // quote), its words one by one, each quoted.
    const QString expressions[] = {query + u'*', query, FtsQuery::quotedWords(query)};
    for (const QString& expression : expressions) {
        if (expression.trimmed().isEmpty())
            continue;
        QList<Note> found;
        if (!runMatch(expression, &found))
            continue;
        // The index holds the JSON around the text too ("insert", "attributes",
        // attribute names, attachment URLs): keep only notes whose own text matches.
        const FtsQuery::Matcher matcher(expression);
        if (matcher.isValid()) {
            found.erase(
                std::remove_if(found.begin(), found.end(),
                               [&matcher](const Note& note) { return !textMatches(matcher, note.body); }),
                found.end());
        }
        return found;
    }
    return {};
}

bool NoteRepository::runMatch(const QString& expression, QList<Note>* notes) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                 "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank"));
    query.addBindValue(expression);
    if (!query.exec())
        return false;
    const NoteColumns columns(query.record());
    while (query.next())
        notes->append(columns.read(query));
    // FTS5 may report a bad expression only while stepping.
    return !query.lastError().isValid();
}

QHash<QString, int> NoteRepository::countByNotebook() const
{
    QHash<QString, int> counts;
    QSqlQuery query(m_database->db());
    if (!query.exec(QStringLiteral(
            "SELECT notebook_id, COUNT(*) AS c FROM notes WHERE deleted_at IS NULL GROUP BY notebook_id")))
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
    QSqlQuery query(m_database->db());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL")) || !query.next())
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
    return exec(QStringLiteral("UPDATE notes SET sync_status='synced', version=? WHERE id=?"), {version, id});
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

QList<Note> NoteRepository::readNotes(QSqlQuery& query) const
{
    QList<Note> notes;
    if (!query.exec())
        return notes;
    const NoteColumns columns(query.record());
    while (query.next())
        notes.append(columns.read(query));
    return notes;
}

bool NoteRepository::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_database->db());
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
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

QList<NoteRepository::ListStamp> NoteRepository::listStamps(ListKind kind) const
{
    // The same selection and order as getDeleted, getSharedWithMe and getSharedByMe.
    QString where;
    switch (kind) {
    case ListKind::Trash:
        where = QStringLiteral("deleted_at IS NOT NULL ORDER BY deleted_at DESC");
        break;
    case ListKind::SharedWithMe:
        where = QStringLiteral(
            "owner_id IS NOT NULL AND owner_id != '' AND deleted_at IS NULL ORDER BY updated_at DESC");
        break;
    case ListKind::SharedByMe:
        where = QStringLiteral("is_shared = 1 AND (owner_id IS NULL OR owner_id = '') AND deleted_at IS NULL "
                               "ORDER BY updated_at DESC");
        break;
    case ListKind::Live:
        where = QStringLiteral("deleted_at IS NULL ORDER BY updated_at DESC");
        break;
    }
    QList<ListStamp> stamps;
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM notes WHERE %2").arg(QLatin1String(kStampColumns), where)))
        return stamps;
    while (query.next())
        stamps.append({query.value(0).toString(), query.value(1).toString()});
    return stamps;
}

QList<Note> NoteRepository::getByIds(const QStringList& ids) const
{
    if (ids.isEmpty())
        return {};
    // One bound JSON array of ids, however many there are.
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notes WHERE id IN (SELECT value FROM json_each(?))"));
    query.addBindValue(
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    return readNotes(query);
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
