#pragma once

#include "core/Note.h"
#include "core/NoteChangeLog.h"
#include "core/NoteSummary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class Database;
class SqliteStatement;

// The one place notes are read from and written to: the `notes` table, its
// full-text index and the per-note to-do setting. Every successful change is
// announced through the signals, which is how views and sync learn of it.
class NoteRepository : public QObject
{
    Q_OBJECT

public:
    NoteRepository(Database* database, QObject* parent = nullptr);

    // Live notes, most recently updated first.
    QList<Note> getAll() const;
    // Live notes of one notebook; "" gives the notes in no notebook.
    QList<Note> getByNotebook(const QString& notebookId) const;
    // The trash, most recently deleted first.
    QList<Note> getDeleted() const;
    QList<Note> getSharedWithMe() const;
    QList<Note> getSharedByMe() const;
    std::optional<Note> getById(const QString& id) const;
    // Every pending note, trashed ones included.
    QList<Note> getPending() const;
    // Full-text search of live notes, best match first. The text is an FTS5 query
    // whose last word matches as a prefix; text that is no valid query is searched
    // for word by word. A note matches on its own text, never on the JSON around it.
    // Never fails: a query that cannot run finds nothing.
    QList<Note> search(const QString& query) const;

    // The same lists as getAll, getByNotebook and search, without the bodies: what
    // the note lists show.
    QList<NoteSummary> getAllSummaries() const;
    QList<NoteSummary> getSummariesByNotebook(const QString& notebookId) const;
    QList<NoteSummary> searchSummaries(const QString& query) const;

    // Live notes per notebook id; the empty key holds the number of all live notes.
    QHash<QString, int> countByNotebook() const;
    // The number of notes in the trash: the size of getDeleted(), without reading them.
    int countDeleted() const;
    bool includeInTodos(const QString& noteId) const;
    // The notes whose "Include in To-Dos" setting is off.
    QSet<QString> idsLeftOutOfTodos() const;

    // The trash and the two shared lists without their bodies, for windows that keep
    // their notes between refreshes: each note's id in the list's order, with a stamp
    // made of every stored field but the body, and the body's length, so that a write
    // of the row changes it. A window then reads again only the notes whose stamp moved.
    // Live holds every note out of the trash, ordered as getAll orders them.
    enum class ListKind { Trash, SharedWithMe, SharedByMe, Live };
    struct ListStamp {
        QString id;
        QString stamp;
        qint64 rowid = 0;
    };
    QList<ListStamp> listStamps(ListKind kind) const;
    // Whether a note stored in one of these rows belongs to the list now.
    bool anyInList(ListKind kind, const QList<qint64>& rowids) const;
    // Which of these rows hold a note that belongs to the list now; false when the
    // question could not be answered.
    bool rowsInList(ListKind kind, const QList<qint64>& rowids, QSet<qint64>* inList) const;
    // The rows written since a point of the change log, without reading them; false
    // when the log cannot tell.
    bool changedRowsSince(const NoteChangeLog::Point& since, QList<qint64>* rowids,
                          NoteChangeLog::Point* now) const;
    // The notes with these ids, trashed ones included, in no particular order.
    QList<Note> getByIds(const QStringList& ids) const;

    // What was written since a point of the notes file's change log, for views that
    // keep what they took from each note: after a save they read that one note again,
    // not a stamp of every note. Notes are given with the row they are stored in.
    struct NoteChanges {
        // Where the log stands now; hand it back as `since` next time.
        NoteChangeLog::Point now;
        // False when `since` was of no use (the first read, a log started again):
        // `notes` then holds every live note and whatever was kept must go.
        bool complete = false;
        // Every row written since, whether a note is stored in it now or not.
        QList<qint64> rowids;
        // The notes stored in those rows now, trashed ones included.
        QList<QPair<qint64, Note>> notes;
    };
    NoteChanges changesSince(const NoteChangeLog::Point& since) const;

    bool insert(const Note& note);
    bool update(const Note& note);
    // The database's own words for why the last refused insert or update failed.
    QString lastError() const { return m_lastError; }
    bool softDelete(const QString& id);
    // Removes the note with its snapshots, to-do setting, attachments and the other
    // rows that refer to it, all or nothing; the attachment files go after that.
    bool hardDelete(const QString& id);
    // Purges each note as hardDelete does, but announces them together: notePurged for
    // every purged note, then one notesChanged, so that emptying a large trash reloads
    // the views once. Returns the ids that could not be purged.
    QStringList hardDeleteAll(const QStringList& ids);
    bool restore(const QString& id);
    bool moveToNotebook(const QString& noteId, const QString& notebookId);
    bool setIncludeInTodos(const QString& noteId, bool include);
    // The service accepted the note at `version`: it is synced, and op_version keeps
    // that the service holds it (see Note::opVersion).
    bool markSynced(const QString& id, int version);
    // The service accepted the note at `version` while it changed here again: it stays
    // pending, but op_version keeps that the service holds it.
    bool markHeldByServer(const QString& id, int version);
    // A purge of a note the service holds leaves a tombstone, so that the deletion
    // reaches the service and no copy from elsewhere brings the note back.
    // The purged notes whose deletion the service has not confirmed, as they were when
    // purged (in the trash, with their last text): what the next push sends.
    QList<Note> pendingDeletions() const;
    bool hasPendingDeletions() const;
    // The service holds the deletion: the text goes, the id stays known as purged.
    bool confirmDeletion(const QString& id, int version);
    // The service moved on since the purge: the deletion still goes out, based on the
    // copy the service now holds.
    bool rebaseDeletion(const QString& id, const Note& serviceCopy);
    // The tombstone of a purged note: its version, and whether the service holds the
    // deletion; nothing for a note that was not purged here.
    struct Tombstone {
        int version = 0;
        bool confirmed = false;
    };
    std::optional<Tombstone> tombstone(const QString& id) const;
    bool hasTombstones() const;
    // The note was taken back into the store (restored elsewhere): no tombstone any more.
    bool forgetTombstone(const QString& id);

    // This computer's text of the note reached the service: until a pull brings other
    // text, what the note says was written here.
    bool recordOwnText(const QString& id, int baseVersion, int version);
    bool hasOwnText(const QString& id) const;
    bool forgetOwnText(const QString& id);

    // Marks every live note that is not pending as pending; the number changed.
    int forceResync();
    // For writers that block this repository's signals during a batch.
    void emitNotesChanged();
    // Many writes as one transaction on the connection that every repository shares, so
    // that a large import commits once per batch rather than once per row. begin is
    // false when no transaction could be started (one is open already, for example);
    // the writes then stand on their own.
    bool beginTransaction();
    // See Database::foldWriteAheadLogs.
    bool foldWriteAheadLogs();
    bool commitTransaction();
    void rollbackTransaction();

signals:
    void notesChanged();
    void noteDeleted(const QString& id);
    void notePurged(const QString& id);

private:
    class TimeOrder;
    QList<Note> readNotes(SqliteStatement& query) const;
    bool readNotes(SqliteStatement& query, QList<Note>* notes, TimeOrder* order = nullptr,
                   std::vector<double>* ranks = nullptr) const;
    bool readSummaries(SqliteStatement& query, QList<NoteSummary>* summaries, TimeOrder* order = nullptr,
                       std::vector<double>* ranks = nullptr) const;
    bool readLiveByTime(const char* sql, const QString* notebookId, QList<Note>* notes) const;
    bool readThroughQt(qint64 rowid, Note* note) const;
    // Runs the search expressions made of `query` in turn until one of them runs.
    void runSearch(const QString& typed, const std::function<bool(const QString&)>& run) const;
    bool textIndexReady() const;
    static QList<NoteSummary> summariesOf(const QList<Note>& notes);
    bool exec(const QString& sql, const QVariantList& values);
    bool writeTombstone(const Note& note);

    Database* const m_database;
    QString m_lastError;
};
