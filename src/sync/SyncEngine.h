#pragma once

#include "core/Attachment.h"
#include "core/Note.h"
#include "core/Notebook.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class AttachmentRepository;
class Database;
class NoteRepository;
class NotebookRepository;
class PreferencesRepository;
class QJsonObject;
class QTimer;
class SnapshotRepository;

namespace OmbrAccount {
class ApiClient;
}

// Keeps the signed-in user's notebooks, notes and attachments in step with the
// sync service. A run is a chain of asynchronous requests on the GUI thread:
// notebooks, notes and attachments are pushed, then notes, the notebook list,
// attachment records and missing attachment files are pulled.
class SyncEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SyncState state READ state NOTIFY stateChanged)

public:
    enum SyncState { Idle = 0, Pending = 1, Syncing = 2, Error = 3, Offline = 4 };
    Q_ENUM(SyncState)

    SyncEngine(OmbrAccount::ApiClient* api, NoteRepository* notes, NotebookRepository* notebooks,
               AttachmentRepository* attachments, PreferencesRepository* preferences,
               QObject* parent = nullptr);

    // The connection whose transaction wraps each pulled batch; without one the
    // batch is written statement by statement.
    void setDatabase(Database* database);
    // Where a note's unsent text is kept before a pulled copy replaces it.
    void setSnapshotRepository(SnapshotRepository* snapshots);
    // The pause after the last change before its run, 2000 ms unless set; tests
    // shorten it so they need not sit on the real delay.
    void setMutationSyncDelay(int milliseconds);
    int mutationSyncDelay() const;
    // The pauses before the automatic runs that follow a failed one while changes wait,
    // one per failure in a row, the last repeating: seconds at first, then minutes.
    void setRetryDelays(const QList<int>& milliseconds);
    QList<int> retryDelays() const;
    bool isRetryScheduled() const;

    SyncState state() const;
    static QString stateDisplayName(SyncState state);

    // Runs at once and then every `intervalMs`.
    void startAutoSync(int intervalMs);
    // Stops the runs nobody asked for: the periodic one and the one a change scheduled.
    void stopAutoSync();
    bool isAutoSyncActive() const;
    // Re-times the periodic run; a running timer counts the new interval from now.
    void setAutoSyncInterval(int intervalMs);
    int autoSyncInterval() const;
    // The user is signed out: no timer starts a run any more, a further run asked for
    // is dropped, and a run in progress ends as failed ("Signed out"); what its
    // requests still deliver is ignored.
    void endSession();
    // A local change: one run follows the last of a quick series. Called for every
    // change of the notes; the changes the engine itself writes are told apart and
    // schedule nothing.
    void scheduleMutationSync();
    // A local change that waits for a sync the user starts: shown as unsynced, with no
    // run scheduled for it.
    void markPending();
    // Starts a run, or asks for another after the one in progress. Without a session
    // nothing is sent and syncFailed reports "Not signed in".
    void syncNow();
    int forceResync();
    bool hasPendingChanges() const;

    // Notes whose text here was replaced by the service's copy while the replaced text
    // was written on this computer: an unsent edit (a conflict), or one sent but since
    // overwritten elsewhere. The text is in the note's version history; the user is told.
    struct ReplacedNote {
        QString noteId;
        QString title;
    };
    QList<ReplacedNote> replacedNotes() const { return m_replacedNotes; }
    // What the user is told of one, by the note's name.
    static QString replacedNoteNotice(const ReplacedNote& note);
    // The user has seen the notice of this note.
    void dismissReplacedNote(const QString& noteId);

signals:
    void stateChanged(SyncState state);
    void syncCompleted();
    void syncFailed(const QString& error);
    void dataChanged();
    void syncProgress(const QString& label, int current, int total);
    void attachmentsChanged();
    void replacedNotesChanged();

private:
    void setState(SyncState state);
    void finishSync(bool hadChanges);
    void failRun(const QString& error);
    void scheduleRetry();
    // Announces the engine's own note writes: views refresh, but no run is scheduled
    // for them, since only the user's changes call for one.
    void announceOwnNoteWrites();
    // Every pending note with what a change to it alters, and the pending deletions.
    QHash<QString, QString> pendingStamps() const;
    bool applyPulledNote(Note pulled);
    void noteReplaced(const Note& before, const Note& after);
    void onAuthenticationRequired();
    // Answers are applied only while the run that sent them is still going.
    bool isCurrentRun(int run) const;
    // The run in progress as a request's answer later finds it: still current while
    // the engine lives and neither that run has ended nor another one begun.
    struct RunTicket {
        QPointer<SyncEngine> engine;
        int run = 0;
        bool isCurrent() const;
    };
    RunTicket currentRun();
    // The callback of a request sent for the current run: it hands the answer to
    // handler while that run is still current, and drops it otherwise.
    template <typename Handler> auto forCurrentRun(Handler handler);

    // Push.
    void pushPendingNotebooks();
    void pushNextNotebook();
    void createNotebookOnServer(const Notebook& notebook);
    // Records the answer for a notebook as it was sent: a notebook changed again
    // meanwhile keeps that change pending for the next run.
    void confirmNotebook(const Notebook& sent, int version);
    void markNotebookSynced(const QString& id, int version);
    void pushNotes();
    void onNotesPushed(const QJsonObject& body);
    void pushPendingAttachments();
    void pushNextAttachment();

    // Pull.
    void pullNotes();
    // False when the run ended, or the engine went away, while events ran.
    bool applyPulledNotes(const QJsonObject& body);
    void pullNotebooks();
    void applyPulledNotebooks(const QJsonObject& body);
    // A notebook the service no longer holds goes here too; the own notes filed in it
    // move to no notebook. True when a note moved.
    bool followNotebookDeletion(const Notebook& local);
    void pullAttachments();
    // Fills downloadQueue with the listed attachments whose file is missing; false
    // when the run ended while events ran.
    bool queueMissingAttachments(const QJsonObject& body);
    void downloadNextAttachment();

    QList<Notebook> pendingNotebooksForPush() const;
    bool beginBatch();
    void endBatch(bool began);

    OmbrAccount::ApiClient* const m_api;
    NoteRepository* const m_noteRepo;
    NotebookRepository* const m_notebookRepo;
    AttachmentRepository* const m_attachmentRepo;
    PreferencesRepository* const m_prefRepo;
    QPointer<Database> m_database;
    QPointer<SnapshotRepository> m_snapshotRepo;
    QTimer* const m_autoSyncTimer;
    QTimer* const m_mutationTimer;
    QTimer* const m_retryTimer;
    QList<int> m_retryDelays;
    int m_failuresInARow = 0;
    bool m_announcingOwnWrites = false;
    QList<ReplacedNote> m_replacedNotes;
    int m_noticeSerial = 0;

    SyncState m_currentState = Idle;
    QString m_lastError;
    QList<Notebook> m_pendingNotebooks;
    QList<Attachment> m_uploadQueue;
    QList<Attachment> m_downloadQueue;
    int m_uploadTotal = 0;
    int m_uploadDone = 0;
    int m_downloadTotal = 0;
    int m_downloadDone = 0;
    bool m_attachmentsDownloaded = false;
    bool m_resyncRequested = false;
    bool m_hadChanges = false;

    // Each run has a number; answers that arrive for an ended run are dropped.
    int m_runId = 0;
    bool m_running = false;
    // Raised by forceResync: a run that began before it writes no cursor.
    int m_cursorEpoch = 0;
    int m_runCursorEpoch = 0;
    // The notes of the batch in flight, as sent.
    QHash<QString, Note> m_sentNotes;
    // Notes changed locally while their push was in flight, with the version the
    // service accepted: this run's pull brings that copy back and must not apply it.
    QHash<QString, int> m_supersededPushes;
    // The notes the service answered as conflicting in this run.
    QSet<QString> m_conflicts;
    bool m_batchHasTombstones = false;
    // The notebooks the service confirmed holding in this run.
    QSet<QString> m_notebooksHeldThisRun;
    // The attachment cursor waits until every listed file is stored.
    QString m_pendingAttachmentCursor;
    bool m_downloadFailed = false;
};
