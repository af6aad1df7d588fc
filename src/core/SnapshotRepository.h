#pragma once

#include "core/NoteSnapshot.h"

#include <QList>
#include <QObject>

#include <optional>

class Database;
class QSqlQuery;

// The version history of notes: at most one snapshot per note and version.
class SnapshotRepository : public QObject
{
    Q_OBJECT

public:
    SnapshotRepository(Database* database, QObject* parent = nullptr);

    // Highest version first.
    QList<NoteSnapshot> getByNoteId(const QString& noteId) const;
    std::optional<NoteSnapshot> getById(const QString& id) const;
    // Replaces any snapshot of the same note and version (or of the same id).
    bool insert(const NoteSnapshot& snapshot);
    // Keeps body as the note's snapshot at version, with a fresh id and the current
    // time: the one way a snapshot is made, so every caller stamps it alike.
    bool saveVersion(const QString& noteId, int version, const QString& body);
    bool deleteByNoteId(const QString& noteId);

    NoteSnapshot fromQuery(const QSqlQuery& query) const;

private:
    Database* const m_database;
};
