/*
 * Keeps copies of note bodies by version in the note_snapshots table and reads them back. New
 * copies go through saveVersion, which fills in a NoteSnapshot and hands it to insert; reads turn
 * each row into a NoteSnapshot with fromQuery. Failures come back as false, nullopt or an empty
 * list, and no signal is emitted, so callers refresh any view themselves.
 */
#include "core/SnapshotRepository.h"

#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/UuidGenerator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

SnapshotRepository::SnapshotRepository(Database* database, QObject* parent)
    : QObject(parent), m_database(database)
{
}

// An empty list stands for a note without history as well as for a failed query.
QList<NoteSnapshot> SnapshotRepository::getByNoteId(const QString& noteId) const
{
    QList<NoteSnapshot> snapshots;
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT * FROM note_snapshots WHERE note_id=? ORDER BY version DESC"));
    query.addBindValue(noteId);
    if (!query.exec())
        return snapshots;
    while (query.next())
        snapshots.append(fromQuery(query));
    return snapshots;
}

std::optional<NoteSnapshot> SnapshotRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT * FROM note_snapshots WHERE id=?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return fromQuery(query);
}

bool SnapshotRepository::insert(const NoteSnapshot& snapshot)
{
    QSqlQuery query(m_database->db());
    // REPLACE removes the conflicting row and inserts a new one instead of updating it, so an id
    // held from the replaced snapshot may no longer be found by getById.
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO note_snapshots (id, note_id, version, body, created_at) "
                       "VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(snapshot.id);
    query.addBindValue(snapshot.noteId);
    query.addBindValue(snapshot.version);
    query.addBindValue(snapshot.body);
    query.addBindValue(DateUtil::toIso(snapshot.createdAt));
    if (!query.exec()) {
        qWarning() << "SnapshotRepository::insert failed:" << query.lastError().text();
        return false;
    }
    return true;
}

// Saving version 3 of a note twice leaves one snapshot, with the second body, time and id, because
// insert replaces the first.
bool SnapshotRepository::saveVersion(const QString& noteId, int version, const QString& body)
{
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return insert(snapshot);
}

// Removes the note's whole history at once. True also when there was nothing to delete, since only
// a failed statement counts as failure.
bool SnapshotRepository::deleteByNoteId(const QString& noteId)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM note_snapshots WHERE note_id=?"));
    query.addBindValue(noteId);
    return query.exec();
}

// The query must already stand on a row, and its result must include all five columns by name, as
// SELECT * gives them.
NoteSnapshot SnapshotRepository::fromQuery(const QSqlQuery& query) const
{
    NoteSnapshot snapshot;
    snapshot.id = query.value(QStringLiteral("id")).toString();
    snapshot.noteId = query.value(QStringLiteral("note_id")).toString();
    snapshot.version = query.value(QStringLiteral("version")).toInt();
    snapshot.body = query.value(QStringLiteral("body")).toString();
    snapshot.createdAt = DateUtil::fromIso(query.value(QStringLiteral("created_at")).toString());
    return snapshot;
}
