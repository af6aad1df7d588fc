#include "sync/SyncEngine.h"

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/Ids.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "core/PrivateSaveFile.h"
#include "core/SnapshotRepository.h"
#include "sync/SyncJson.h"
#include "sync/SyncPaths.h"

#include "OmbrAccount/ApiClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace {

// The two cursors move separately: the one for notes as soon as the pulled changes are applied,
// the one for attachments only after the listed downloads have succeeded.
const QString PREF_SYNC_TIMESTAMP = QStringLiteral("lastSyncTimestampMs");
const QString PREF_ATTACHMENT_SYNC_TIMESTAMP = QStringLiteral("lastAttachmentSyncMs");

constexpr int kMutationDelayMs = 2000;
constexpr int kDefaultAutoSyncMs = 300000;
constexpr qint64 kProgressIntervalMs = 50;
// What a download may carry beyond its listed size.
constexpr qint64 kDownloadMarginBytes = 64 * 1024;
// After a failed run, while changes wait: soon at first, for an outage of moments,
// then less and less often.
const QList<int>& defaultRetryDelays()
{
    static const QList<int> delays{5000, 15000, 30000, 60000, 120000, 300000};
    return delays;
}
constexpr int kMaxReplacedNotices = 20;

// The fields a push sends: a note that still has them is the version the service saw.
bool sameSentContent(const Note& a, const Note& b)
{
    // Timestamps count too: a note whose text was changed and changed back still differs if its
    // updatedAt moved.
    return a.body == b.body && a.notebookId == b.notebookId && a.version == b.version &&
           a.updatedAt == b.updatedAt && a.modifiedAt == b.modifiedAt && a.deletedAt == b.deletedAt;
}

bool sameSentContent(const Notebook& a, const Notebook& b)
{
    return a.name == b.name && a.version == b.version && a.updatedAt == b.updatedAt &&
           a.deletedAt == b.deletedAt;
}

// Holds a store's signals back for a batch. Events are processed inside the batch,
// so unlike QSignalBlocker it must not touch a store that went away meanwhile.
class BatchSignalBlock
{
public:
    // The former blocking state is kept and restored, so a store that was already blocked stays
    // blocked afterwards.
    explicit BatchSignalBlock(QObject* object) : m_object(object), m_wasBlocked(object->blockSignals(true)) {}
    ~BatchSignalBlock()
    {
        if (m_object)
            m_object->blockSignals(m_wasBlocked);
    }
    BatchSignalBlock(const BatchSignalBlock&) = delete;
    BatchSignalBlock& operator=(const BatchSignalBlock&) = delete;

private:
    QPointer<QObject> m_object;
    bool m_wasBlocked;
};

QUrlQuery cursorQuery(const QString& cursor)
{
    QUrlQuery query;
    // Without a cursor the request carries no "since"; this is how the first run and the run after
    // forceResync start from scratch.
    if (!cursor.isEmpty())
        query.addQueryItem(QStringLiteral("since"), cursor);
    return query;
}

} // namespace

SyncEngine::SyncEngine(OmbrAccount::ApiClient* channel, NoteRepository* notes, NotebookRepository* notebooks,
                       AttachmentRepository* attachments, PreferencesRepository* preferences, QObject* parent)
    : QObject(parent), m_api(channel), m_noteRepo(notes), m_notebookRepo(notebooks),
      m_attachmentRepo(attachments), m_prefRepo(preferences), m_autoSyncTimer(new QTimer(this)),
      m_mutationTimer(new QTimer(this)), m_retryTimer(new QTimer(this)), m_retryDelays(defaultRetryDelays())
{
    m_autoSyncTimer->setSingleShot(false);
    m_autoSyncTimer->setInterval(kDefaultAutoSyncMs);
    connect(m_autoSyncTimer, &QTimer::timeout, this, &SyncEngine::syncNow);

    m_mutationTimer->setSingleShot(true);
    m_mutationTimer->setInterval(kMutationDelayMs);
    connect(m_mutationTimer, &QTimer::timeout, this, &SyncEngine::syncNow);

    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &SyncEngine::syncNow);

    if (channel)
        connect(channel, &OmbrAccount::ApiClient::authenticationRequired, this,
                &SyncEngine::onAuthenticationRequired);
}

void SyncEngine::setDatabase(Database* db)
{
    m_database = db;
}

void SyncEngine::setSnapshotRepository(SnapshotRepository* snapshots)
{
    m_snapshotRepo = snapshots;
}

void SyncEngine::setMutationSyncDelay(int milliseconds)
{
    m_mutationTimer->setInterval(milliseconds);
}

int SyncEngine::mutationSyncDelay() const
{
    return m_mutationTimer->interval();
}

void SyncEngine::setRetryDelays(const QList<int>& milliseconds)
{
    m_retryDelays = milliseconds.isEmpty() ? defaultRetryDelays() : milliseconds;
}

QList<int> SyncEngine::retryDelays() const
{
    return m_retryDelays;
}

bool SyncEngine::isRetryScheduled() const
{
    return m_retryTimer->isActive();
}

QString SyncEngine::replacedNoteNotice(const ReplacedNote& note)
{
    const QString title = note.title.isEmpty() ? tr("Untitled") : note.title;
    return tr("%1: Changed on another computer; your version is in Version History").arg(title);
}

void SyncEngine::dismissReplacedNote(const QString& noteId)
{
    const auto removed = std::remove_if(m_replacedNotes.begin(), m_replacedNotes.end(),
                                        [&](const ReplacedNote& note) { return note.noteId == noteId; });
    if (removed == m_replacedNotes.end())
        return;
    m_replacedNotes.erase(removed, m_replacedNotes.end());
    emit replacedNotesChanged();
}

SyncEngine::SyncState SyncEngine::state() const
{
    return m_currentState;
}

QString SyncEngine::stateDisplayName(SyncState state)
{
    switch (state) {
    case Idle:
        return QStringLiteral("Synced");
    case Pending:
        return QStringLiteral("Unsynced changes");
    case Syncing:
        return QStringLiteral("Syncing...");
    case Error:
        return QStringLiteral("Sync error");
    case Offline:
        return QStringLiteral("Offline");
    }
    return QStringLiteral("Unknown");
}

void SyncEngine::setState(SyncState state)
{
    // An unchanged state sends no signal, so receivers see transitions only.
    if (m_currentState == state)
        return;
    m_currentState = state;
    emit stateChanged(state);
}

void SyncEngine::startAutoSync(int intervalMs)
{
    // The first run starts at once instead of one interval later.
    m_autoSyncTimer->start(intervalMs);
    syncNow();
}

void SyncEngine::stopAutoSync()
{
    m_autoSyncTimer->stop();
    m_mutationTimer->stop();
    m_retryTimer->stop();
}

bool SyncEngine::isAutoSyncActive() const
{
    return m_autoSyncTimer->isActive();
}

void SyncEngine::setAutoSyncInterval(int intervalMs)
{
    // An active timer starts counting afresh with the new interval; an inactive one only remembers
    // it, so this call does not switch auto sync on.
    if (m_autoSyncTimer->isActive())
        m_autoSyncTimer->start(intervalMs);
    else
        m_autoSyncTimer->setInterval(intervalMs);
}

int SyncEngine::autoSyncInterval() const
{
    return m_autoSyncTimer->interval();
}

void SyncEngine::endSession()
{
    // Without a session a run would go out with no token.
    stopAutoSync();
    // A follow-up asked for in this session must not trigger an extra run in the next one.
    m_resyncRequested = false;
    // failRun clears m_running, so answers still on their way are dropped.
    if (m_running)
        failRun(QStringLiteral("Signed out"));
}

void SyncEngine::scheduleMutationSync()
{
    // The engine's own writes come back here as store changes; a run for them would
    // only pull them again, and a service that keeps sending a note would never settle.
    if (m_announcingOwnWrites)
        return;
    markPending();
    m_mutationTimer->start();
}

void SyncEngine::markPending()
{
    if (m_announcingOwnWrites)
        return;
    if (m_currentState == Idle)
        setState(Pending);
}

void SyncEngine::announceOwnNoteWrites()
{
    const QScopedValueRollback<bool> own(m_announcingOwnWrites, true);
    m_noteRepo->emitNotesChanged();
}

void SyncEngine::syncNow()
{
    if (m_currentState == Syncing) {
        m_resyncRequested = true;
        return;
    }
    // Without a session every request would go out without a token. The failure is
    // still reported, so that whoever waits for the end of the run hears of it; the
    // state is left alone, since nothing ran.
    if (!m_api || !m_api->hasAccessToken()) {
        QTimer::singleShot(0, this, [this] {
            m_lastError = QStringLiteral("Not signed in");
            emit syncFailed(m_lastError);
        });
        return;
    }
    m_retryTimer->stop();
    ++m_runId;
    m_running = true;
    m_runCursorEpoch = m_cursorEpoch;
    m_hadChanges = false;
    m_sentNotes.clear();
    m_supersededPushes.clear();
    m_conflicts.clear();
    m_notebooksHeldThisRun.clear();
    m_pendingAttachmentCursor.clear();
    m_downloadFailed = false;
    setState(Syncing);
    pushPendingNotebooks();
}

bool SyncEngine::isCurrentRun(int run) const
{
    // Both tests are needed: m_running drops answers after a run has ended, and the id drops run
    // 7's late answers once run 8 is going.
    return m_running && run == m_runId;
}

bool SyncEngine::RunTicket::isCurrent() const
{
    // The QPointer is tested first, since a ticket may outlive the engine.
    return engine && engine->isCurrentRun(run);
}

SyncEngine::RunTicket SyncEngine::currentRun()
{
    return RunTicket{QPointer<SyncEngine>(this), m_runId};
}

template <typename Handler> auto SyncEngine::forCurrentRun(Handler handler)
{
    // The ticket is taken when the handler is wrapped, so this has to be called inside the run
    // that sends the request. The lambda is not mutable, so the handler must be callable as const.
    // A stale answer is dropped silently, and with it the rest of that run's chain.
    return [ticket = currentRun(), handler = std::move(handler)](const auto&... answer) {
        if (ticket.isCurrent())
            handler(answer...);
    };
}

int SyncEngine::forceResync()
{
    // Read before stopAutoSync, which would make the timer look inactive.
    const bool autoSyncActive = m_autoSyncTimer->isActive();
    const int interval = m_autoSyncTimer->interval();
    stopAutoSync();
    // A run under way must not write a cursor back, so the run after it starts from scratch.
    ++m_cursorEpoch;
    // For example, a run begun at epoch 4 finds 5 when it wants to store a cursor and leaves it
    // unset. During such a run the syncNow below only asks for a follow-up, which then begins at
    // epoch 5 without cursors.
    m_prefRepo->remove(PREF_SYNC_TIMESTAMP);
    m_prefRepo->remove(PREF_ATTACHMENT_SYNC_TIMESTAMP);
    const int count = m_noteRepo->forceResync();
    m_notebookRepo->resetSyncStatus();
    if (autoSyncActive)
        startAutoSync(interval);
    else
        syncNow();
    return count;
}

bool SyncEngine::hasPendingChanges() const
{
    if (!m_noteRepo->getPending().isEmpty() || m_noteRepo->hasPendingDeletions())
        return true;
    return !m_attachmentRepo->getPending().isEmpty();
}

void SyncEngine::finishSync(bool changes)
{
    m_running = false;
    m_failuresInARow = 0;
    setState(hasPendingChanges() ? Pending : Idle);
    // Taken before the signals go out: a receiver of syncCompleted that starts a run
    // itself has already answered the request.
    const bool again = m_resyncRequested;
    m_resyncRequested = false;
    emit syncCompleted();
    if (changes)
        emit dataChanged();
    if (again && m_currentState != Syncing)
        syncNow();
}

void SyncEngine::failRun(const QString& error)
{
    m_running = false;
    m_lastError = error;
    setState(Error);
    emit syncFailed(m_lastError);
    scheduleRetry();
}

void SyncEngine::scheduleRetry()
{
    // Only while runs come by themselves (the user may have chosen to sync by hand) and
    // something waits to be sent; a pull alone can wait for the next periodic run.
    if (!m_autoSyncTimer->isActive() || m_currentState != Error || !hasPendingChanges())
        return;
    const int delay = m_retryDelays.value(std::min<int>(m_failuresInARow, int(m_retryDelays.size()) - 1));
    ++m_failuresInARow;
    m_retryTimer->start(delay);
}

void SyncEngine::onAuthenticationRequired()
{
    // The run in flight is over: whatever its requests still deliver is dropped, and
    // the next trigger starts a fresh run.
    m_running = false;
    // Unlike endSession, this does not ask whether a run is under way; the error is reported
    // either way.
    m_lastError = QStringLiteral("Authentication required");
    setState(Error);
    emit syncFailed(m_lastError);
}

// ---------------------------------------------------------------------------
// Push

QList<Notebook> SyncEngine::pendingNotebooksForPush() const
{
    QList<Notebook> list;
    for (const Notebook& notebook : m_notebookRepo->getAll()) {
        if (notebook.syncStatus == SyncStatus::Pending)
            list.append(notebook);
    }
    // Deleted notebooks are not listed by getAll; their deletion still has to go out.
    // Whether one is pending is the store's reading of its status text, as for live ones.
    for (const Notebook& notebook : m_notebookRepo->getDeleted()) {
        if (notebook.syncStatus == SyncStatus::Pending)
            list.append(notebook);
    }
    // The default notebook goes first, the others follow by name; between equal ones the stable
    // sort keeps live notebooks ahead of deleted ones.
    std::stable_sort(list.begin(), list.end(), [](const Notebook& a, const Notebook& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return a.name < b.name;
    });
    return list;
}

void SyncEngine::pushPendingNotebooks()
{
    m_pendingNotebooks = pendingNotebooksForPush();
    if (!m_pendingNotebooks.isEmpty())
        emit syncProgress(tr("Uploading notebooks"), 0, int(m_pendingNotebooks.size()));
    pushNextNotebook();
}

void SyncEngine::pushNextNotebook()
{
    // The queue is worked off one request at a time: the answer handler calls this method again,
    // and the empty queue hands over to the notes. A notebook whose request fails is logged and
    // stays pending, without holding up the others.
    if (m_pendingNotebooks.isEmpty()) {
        pushNotes();
        return;
    }
    const Notebook notebook = m_pendingNotebooks.takeFirst();
    const QString path = QStringLiteral("/notebooks/") + SyncPaths::segment(notebook.id);

    if (notebook.isDeleted()) {
        m_api->del(path, forCurrentRun([this, notebook](bool ok, int status, const QJsonObject&) {
                       // A 404 means the service does not have the notebook, which is all the
                       // deletion wants.
                       if (ok || status == 404)
                           confirmNotebook(notebook, notebook.version);
                       else
                           qWarning() << "notebook delete failed" << notebook.id << status;
                       pushNextNotebook();
                   }));
        return;
    }

    m_api->put(path, SyncJson::notebookUpdate(notebook),
               forCurrentRun([this, notebook](bool ok, int status, const QJsonObject& answer) {
                   if (ok) {
                       confirmNotebook(notebook, SyncJson::answerVersion(answer, notebook.version));
                       m_hadChanges = true;
                   } else if (status == 404) {
                       // The return is needed: createNotebookOnServer continues the queue itself,
                       // and going on here as well would run the chain twice.
                       createNotebookOnServer(notebook);
                       return;
                   } else if (status == 409) {
                       // On a conflict the notebook is marked as synced with its own version. That
                       // ends the resending and lets applyPulledNotebooks put the service's copy
                       // in its place later in this run, since it overwrites synced notebooks
                       // only.
                       confirmNotebook(notebook, notebook.version);
                   } else {
                       qWarning() << "notebook put failed" << notebook.id << status;
                   }
                   pushNextNotebook();
               }));
}

void SyncEngine::createNotebookOnServer(const Notebook& notebook)
{
    m_api->post(QStringLiteral("/notebooks"), SyncJson::notebookCreation(notebook),
                forCurrentRun([this, notebook](bool ok, int status, const QJsonObject& answer) {
                    if (ok) {
                        confirmNotebook(notebook, SyncJson::answerVersion(answer, 1));
                        m_hadChanges = true;
                    } else {
                        qWarning() << "notebook post failed" << notebook.id << status;
                    }
                    pushNextNotebook();
                }));
}

void SyncEngine::confirmNotebook(const Notebook& sent, int version)
{
    if (!sent.isDeleted())
        m_notebooksHeldThisRun.insert(sent.id);
    const std::optional<Notebook> current = m_notebookRepo->getById(sent.id);
    if (current && !sameSentContent(*current, sent))
        return;
    markNotebookSynced(sent.id, version);
}

void SyncEngine::markNotebookSynced(const QString& id, int version)
{
    std::optional<Notebook> notebook = m_notebookRepo->getById(id);
    if (!notebook)
        return;
    notebook->syncStatus = SyncStatus::Synced;
    notebook->version = version;
    m_notebookRepo->update(*notebook);
}

void SyncEngine::pushNotes()
{
    // Purged notes go out as deletions, from their tombstones; a note stored here again
    // since (from a backup, say) is no longer deleted.
    QList<Note> pending = m_noteRepo->getPending();
    for (const Note& gone : m_noteRepo->pendingDeletions()) {
        if (m_noteRepo->getById(gone.id))
            m_noteRepo->forgetTombstone(gone.id);
        else
            pending.append(gone);
    }
    if (pending.isEmpty()) {
        pushPendingAttachments();
        return;
    }
    emit syncProgress(tr("Uploading notes"), 0, int(pending.size()));

    QJsonArray changes;
    m_sentNotes.clear();
    for (const Note& note : pending) {
        changes.append(SyncJson::noteChange(note));
        m_sentNotes.insert(note.id, note);
    }
    m_api->post(QStringLiteral("/sync/push"), QJsonObject{{QStringLiteral("changes"), changes}},
                forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                    if (!ok) {
                        failRun(QStringLiteral("Note push failed (HTTP %1)").arg(status));
                        return;
                    }
                    onNotesPushed(body);
                    pushPendingAttachments();
                }));
}

void SyncEngine::onNotesPushed(const QJsonObject& body)
{
    for (const SyncJson::PushResult& result : SyncJson::pushResults(body)) {
        if (result.status == QLatin1String("ok")) {
            const auto sent = m_sentNotes.constFind(result.entityId);
            if (sent == m_sentNotes.constEnd())
                continue; // only what this batch sent can be confirmed
            m_hadChanges = true;
            const std::optional<Note> current = m_noteRepo->getById(result.entityId);
            if (!current) {
                // Purged here: a deletion that was sent is now the service's.
                if (sent->isDeleted())
                    m_noteRepo->confirmDeletion(result.entityId, result.version);
                continue;
            }
            // Text saved here since the service's copy: it came from this computer.
            if (sent->opVersion == 0 || sent->version > sent->opVersion)
                m_noteRepo->recordOwnText(result.entityId, sent->opVersion, result.version);
            if (!sameSentContent(*current, *sent)) {
                // Edited while the batch was out: the edit stays pending, and this
                // run's pull must not bring the older copy back over it.
                m_supersededPushes.insert(result.entityId, result.version);
                m_noteRepo->markHeldByServer(result.entityId, result.version);
                continue;
            }
            m_noteRepo->markSynced(result.entityId, result.version);
        } else if (result.status == QLatin1String("conflict")) {
            qWarning() << "note conflict" << result.entityId << result.message;
            m_conflicts.insert(result.entityId);
        }
    }
    m_sentNotes.clear();
}

void SyncEngine::pushPendingAttachments()
{
    // The queue is fixed here; an attachment added during the run waits for the next one.
    m_uploadQueue = m_attachmentRepo->getPending();
    m_uploadTotal = int(m_uploadQueue.size());
    m_uploadDone = 0;
    if (m_uploadTotal > 0)
        emit syncProgress(tr("Uploading attachments"), 0, m_uploadTotal);
    pushNextAttachment();
}

void SyncEngine::pushNextAttachment()
{
    if (m_uploadQueue.isEmpty()) {
        pullNotes();
        return;
    }
    const Attachment attachment = m_uploadQueue.takeFirst();
    const QString path = m_attachmentRepo->filePath(attachment.id);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "attachment upload skipped, file missing:" << path;
        // With no file there is nothing to send, and an entry left pending would come up again in
        // every run, so it is marked as synced and the queue goes on.
        m_attachmentRepo->markSynced(attachment.id);
        ++m_uploadDone;
        emit syncProgress(tr("Uploading attachments"), m_uploadDone, m_uploadTotal);
        pushNextAttachment();
        return;
    }
    // The request carries the bytes themselves, so the file can be closed before it is sent; the
    // whole attachment is held in memory meanwhile.
    const QByteArray content = file.readAll();
    file.close();

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart notePart;
    notePart.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"note_id\""));
    notePart.setBody(attachment.noteId.toUtf8());
    multiPart->append(notePart);
    QHttpPart idPart;
    idPart.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"id\""));
    idPart.setBody(attachment.id.toUtf8());
    multiPart->append(idPart);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"file\"; filename=\"") +
                           SyncPaths::dispositionFilename(attachment.filename) + '"');
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, attachment.mimeType.isEmpty()
                                                               ? QByteArray("application/octet-stream")
                                                               : attachment.mimeType.toUtf8());
    filePart.setBody(content);
    multiPart->append(filePart);

    const QString id = attachment.id;
    m_api->postMultipart(QStringLiteral("/attachments"), multiPart,
                         forCurrentRun([this, id](bool ok, int status, const QJsonObject&) {
                             ++m_uploadDone;
                             emit syncProgress(tr("Uploading attachments"), m_uploadDone, m_uploadTotal);
                             // Refused sign-in, missing rights, a time-out or throttling can
                             // pass; every other refusal would only be repeated, so the
                             // upload is given up.
                             const bool transient =
                                 status == 401 || status == 403 || status == 408 || status == 429;
                             // So a 413 marks the attachment as synced and it is not sent again,
                             // while a 429 or 503 leaves it pending for a later run. In each case
                             // the queue goes on.
                             if (ok) {
                                 m_attachmentRepo->markSynced(id);
                                 m_hadChanges = true;
                             } else if (status >= 400 && status <= 499 && !transient) {
                                 qWarning() << "attachment upload failed, marking synced to stop retry" << id
                                            << status;
                                 m_attachmentRepo->markSynced(id);
                             } else {
                                 qWarning() << "attachment upload failed" << id << status;
                             }
                             pushNextAttachment();
                         }));
}

// ---------------------------------------------------------------------------
// Pull

bool SyncEngine::beginBatch()
{
    // False when no database is set or the transaction does not begin; the callers' writes then
    // still go ahead, just not as one batch.
    return m_database && m_database->db().transaction();
}

void SyncEngine::endBatch(bool began)
{
    // `began` must be what beginBatch returned, so that only a transaction opened there is
    // committed.
    if (began && m_database)
        m_database->db().commit();
}

void SyncEngine::pullNotes()
{
    emit syncProgress(tr("Downloading notes"), 0, 0);
    m_api->get(QStringLiteral("/sync/pull"),
               forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                   if (!ok) {
                       failRun(QStringLiteral("Pull failed (HTTP %1)").arg(status));
                       return;
                   }
                   // False means the run is over or the engine itself is gone, so the handler must
                   // leave without touching a member or storing a cursor.
                   if (!applyPulledNotes(body))
                       return;
                   const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
                   // The cursor is stored only after the changes are applied; stored earlier, an
                   // interruption would make the next run skip them. A missing or zero timestamp
                   // leaves the old cursor in place.
                   if (timestamp > 0 && m_runCursorEpoch == m_cursorEpoch)
                       m_prefRepo->set(PREF_SYNC_TIMESTAMP, QString::number(timestamp));
                   pullNotebooks();
               }),
               cursorQuery(m_prefRepo->get(PREF_SYNC_TIMESTAMP, QString())));
}

bool SyncEngine::applyPulledNotes(const QJsonObject& body)
{
    const QJsonArray changes = body.value(QLatin1String("changes")).toArray();
    if (changes.isEmpty())
        return true;

    const RunTicket run = currentRun();
    const QPointer<NoteRepository> notes(m_noteRepo);
    const QPointer<Database> db(m_database);
    const int noticesBefore = m_noticeSerial;
    const bool began = beginBatch();
    int written = 0;
    // The store's signals are held during the batch, so an edit saved while events run
    // would go unannounced: what was pending before events first ran is compared with
    // what is pending after the batch.
    std::optional<QHash<QString, QString>> pendingBeforeEvents;
    // Most stores have no purged note to look up for every new one.
    m_batchHasTombstones = m_noteRepo->hasTombstones();
    {
        const BatchSignalBlock blocker(m_noteRepo);
        int records = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QJsonValue& value : changes) {
            Note pulled = SyncJson::noteFromJson(value.toObject());
            pulled.opVersion = Note::heldByServerVersion(pulled.version);
            if (!Ids::isWellFormed(pulled.id))
                qWarning() << "pulled note skipped, malformed id:" << pulled.id.left(80);
            else if (applyPulledNote(pulled))
                ++written;

            ++records;
            if (timer.elapsed() > kProgressIntervalMs) {
                emit syncProgress(tr("Downloading notes"), records, int(changes.size()));
                if (!pendingBeforeEvents)
                    pendingBeforeEvents = pendingStamps();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (!run.engine || !notes) {
                    // Torn down while events ran: keep what was written so far.
                    if (began && db)
                        db->db().commit();
                    return false;
                }
                timer.restart();
            }
        }
    }
    endBatch(began);
    bool editedMeanwhile = false;
    if (pendingBeforeEvents) {
        const QHash<QString, QString> after = pendingStamps();
        for (auto it = after.cbegin(); it != after.cend() && !editedMeanwhile; ++it)
            editedMeanwhile = pendingBeforeEvents->value(it.key()) != it.value();
    }
    if (written > 0) {
        m_hadChanges = true;
        announceOwnNoteWrites();
    }
    if (editedMeanwhile)
        scheduleMutationSync();
    if (m_noticeSerial != noticesBefore)
        emit replacedNotesChanged();
    return run.isCurrent();
}

QHash<QString, QString> SyncEngine::pendingStamps() const
{
    QHash<QString, QString> stamps;
    for (const Note& note : m_noteRepo->getPending()) {
        stamps.insert(note.id, QString::number(note.version) + QLatin1Char('|') + note.notebookId +
                                   QLatin1Char('|') + note.modifiedAt.toString(Qt::ISODateWithMs) +
                                   QLatin1Char('|') + QString::number(note.body.size()) + QLatin1Char('|') +
                                   (note.deletedAt ? QStringLiteral("d") : QString()));
    }
    for (const Note& gone : m_noteRepo->pendingDeletions())
        stamps.insert(gone.id, QStringLiteral("purged"));
    return stamps;
}

bool SyncEngine::applyPulledNote(Note pulled)
{
    const std::optional<Note> local = m_noteRepo->getById(pulled.id);
    if (!local) {
        const std::optional<NoteRepository::Tombstone> stone =
            m_batchHasTombstones ? m_noteRepo->tombstone(pulled.id) : std::nullopt;
        if (!stone) {
            m_noteRepo->insert(pulled);
            return true;
        }
        // Purged here: nothing the service still holds of it comes back, unless it was
        // taken out of the trash elsewhere after the deletion reached the service.
        if (stone->confirmed) {
            if (pulled.isDeleted() || pulled.version <= stone->version)
                return false;
            m_noteRepo->forgetTombstone(pulled.id);
            m_noteRepo->insert(pulled);
            return true;
        }
        if (pulled.isDeleted()) {
            m_noteRepo->confirmDeletion(pulled.id, pulled.version);
        } else {
            // Changed elsewhere before the deletion arrived: the deletion is sent again,
            // based on that copy, by a run of its own right after this one.
            m_noteRepo->rebaseDeletion(pulled.id, pulled);
            if (m_conflicts.contains(pulled.id))
                m_resyncRequested = true;
        }
        return false;
    }

    const auto superseded = m_supersededPushes.constFind(pulled.id);
    if (superseded != m_supersededPushes.constEnd() && pulled.version <= *superseded)
        return false; // this computer's own push coming back, older than its edit since
    // A note changed here but not yet held by the service gives way to a copy the
    // service holds at a version this computer never saw, whatever the version numbers
    // say: that is a change made elsewhere meanwhile.
    const bool changedHere = local->syncStatus != SyncStatus::Synced;
    const bool beyondBase = changedHere && local->opVersion > 0 && pulled.version > local->opVersion;
    if (pulled.version < local->version && !beyondBase)
        return false;
    if (changedHere && local->isDeleted() && !pulled.isDeleted()) {
        // Moved to the trash here before the copy arrived: the trashing stands, on the
        // copy the service holds, and goes out again based on it.
        pulled.deletedAt = local->deletedAt;
        pulled.syncStatus = SyncStatus::Pending;
        if (m_conflicts.contains(pulled.id))
            m_resyncRequested = true;
    }
    noteReplaced(*local, pulled);
    m_noteRepo->update(pulled);
    return true;
}

void SyncEngine::noteReplaced(const Note& before, const Note& after)
{
    if (before.body == after.body)
        return;
    const bool writtenHere =
        m_noteRepo->hasOwnText(before.id) || (before.syncStatus != SyncStatus::Synced &&
                                              (before.opVersion == 0 || before.version > before.opVersion));
    m_noteRepo->forgetOwnText(before.id);
    if (before.isEmpty())
        return;
    // No text is replaced without a trace.
    if (m_snapshotRepo)
        m_snapshotRepo->saveVersion(before.id, before.version, before.body);
    if (!writtenHere)
        return;
    qInfo() << "note text replaced by the service's copy, kept in its history:" << before.id;
    QString title = after.title();
    if (title.isEmpty())
        title = before.title();
    m_replacedNotes.erase(std::remove_if(m_replacedNotes.begin(), m_replacedNotes.end(),
                                         [&](const ReplacedNote& note) { return note.noteId == before.id; }),
                          m_replacedNotes.end());
    m_replacedNotes.append({before.id, title});
    ++m_noticeSerial;
    while (m_replacedNotes.size() > kMaxReplacedNotices)
        m_replacedNotes.removeFirst();
}

void SyncEngine::pullNotebooks()
{
    emit syncProgress(tr("Downloading notebooks"), 0, 0);
    m_api->get(QStringLiteral("/notebooks"),
               forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                   if (!ok) {
                       // The notes pulled before this stay stored, and so does their cursor.
                       failRun(QStringLiteral("Notebook list failed (HTTP %1)").arg(status));
                       return;
                   }
                   applyPulledNotebooks(body);
                   pullAttachments();
               }));
}

void SyncEngine::applyPulledNotebooks(const QJsonObject& body)
{
    // Only a whole list tells which notebooks the service no longer holds.
    const QJsonValue listValue = body.value(QLatin1String("notebooks"));
    if (!listValue.isArray())
        return;
    const QJsonArray list = listValue.toArray();
    QSet<QString> listed;
    const bool began = beginBatch();
    int written = 0;
    bool notesMoved = false;
    {
        const BatchSignalBlock blocker(m_notebookRepo);
        for (const QJsonValue& value : list) {
            const QJsonObject object = value.toObject();
            const Notebook pulled = SyncJson::notebookFromJson(object);
            if (!Ids::isWellFormed(pulled.id)) {
                qWarning() << "pulled notebook skipped, malformed id:" << pulled.id.left(80);
                continue;
            }
            const QJsonValue deletedAt = object.value(QLatin1String("deleted_at"));
            const bool deletedThere = (!deletedAt.isUndefined() && !deletedAt.isNull()) ||
                                      object.value(QLatin1String("deleted")).toBool(false);
            if (deletedThere)
                continue; // as good as not listed
            listed.insert(pulled.id);
            const std::optional<Notebook> local = m_notebookRepo->getById(pulled.id);
            if (!local) {
                m_notebookRepo->insert(pulled);
                ++written;
            } else if (local->syncStatus == SyncStatus::Synced) {
                m_notebookRepo->update(pulled);
                ++written;
            }
        }
        // A notebook this computer has not changed since the service confirmed it, and
        // that the service no longer lists, was deleted elsewhere.
        for (const Notebook& local : m_notebookRepo->getAll()) {
            // One the service answered for in this very run holds there, whatever a list
            // that missed it says.
            if (local.syncStatus != SyncStatus::Synced || listed.contains(local.id) ||
                m_notebooksHeldThisRun.contains(local.id))
                continue;
            notesMoved = followNotebookDeletion(local) || notesMoved;
            ++written;
        }
    }
    endBatch(began);
    if (written > 0) {
        m_hadChanges = true;
        m_notebookRepo->emitNotebooksChanged();
    }
    if (notesMoved) {
        announceOwnNoteWrites();
        // The notes that left the notebook go out with a run of their own right after
        // this one.
        m_resyncRequested = true;
    }
}

bool SyncEngine::followNotebookDeletion(const Notebook& local)
{
    Notebook gone = local;
    gone.deletedAt = QDateTime::currentDateTimeUtc();
    gone.syncStatus = SyncStatus::Synced;
    m_notebookRepo->update(gone);
    bool moved = false;
    const BatchSignalBlock blocker(m_noteRepo);
    for (const Note& note : m_noteRepo->getByNotebook(local.id)) {
        // Another's note stays in its owner's notebook, which this computer may never see.
        if (!note.ownerId.isEmpty())
            continue;
        moved = m_noteRepo->moveToNotebook(note.id, QString()) || moved;
    }
    return moved;
}

void SyncEngine::pullAttachments()
{
    emit syncProgress(tr("Checking attachments"), 0, 0);
    m_api->get(QStringLiteral("/attachments"),
               forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                   if (!ok) {
                       qWarning() << "attachment list failed" << status;
                       // A failed attachment list does not fail the run: notes and notebooks are
                       // already done, so it ends normally and the attachment cursor stays where
                       // it was.
                       finishSync(m_hadChanges);
                       return;
                   }
                   if (!queueMissingAttachments(body))
                       return;
                   // The cursor moves only once every listed file is stored, so a failed
                   // download is listed, and tried, again by a later run.
                   const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
                   m_pendingAttachmentCursor = timestamp > 0 ? QString::number(timestamp) : QString();
                   m_downloadFailed = false;

                   m_downloadTotal = int(m_downloadQueue.size());
                   m_downloadDone = 0;
                   m_attachmentsDownloaded = false;
                   if (m_downloadTotal > 0)
                       emit syncProgress(tr("Downloading attachments"), 0, m_downloadTotal);
                   downloadNextAttachment();
               }),
               cursorQuery(m_prefRepo->get(PREF_ATTACHMENT_SYNC_TIMESTAMP, QString())));
}

bool SyncEngine::queueMissingAttachments(const QJsonObject& body)
{
    const RunTicket run = currentRun();
    m_downloadQueue.clear();
    const QJsonArray list = body.value(QLatin1String("attachments")).toArray();
    int scanned = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QJsonValue& value : list) {
        ++scanned;
        if (timer.elapsed() > kProgressIntervalMs) {
            emit syncProgress(tr("Checking attachments"), scanned, int(list.size()));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!run.isCurrent())
                return false;
            timer.restart();
        }
        const Attachment listed = SyncJson::attachmentFromJson(value.toObject());
        if (!Ids::isWellFormed(listed.id)) {
            qWarning() << "listed attachment skipped, malformed id:" << listed.id.left(80);
            continue;
        }
        if (!m_attachmentRepo->getById(listed.id) || !QFile::exists(m_attachmentRepo->filePath(listed.id)))
            m_downloadQueue.append(listed);
    }
    return true;
}

void SyncEngine::downloadNextAttachment()
{
    if (m_downloadQueue.isEmpty()) {
        if (!m_downloadFailed && !m_pendingAttachmentCursor.isEmpty() && m_runCursorEpoch == m_cursorEpoch)
            m_prefRepo->set(PREF_ATTACHMENT_SYNC_TIMESTAMP, m_pendingAttachmentCursor);
        m_pendingAttachmentCursor.clear();
        if (m_attachmentsDownloaded) {
            emit attachmentsChanged();
            m_hadChanges = true;
        }
        finishSync(m_hadChanges);
        return;
    }
    const Attachment attachment = m_downloadQueue.takeFirst();
    // The file is written beside its place and moved there only once it is whole, so
    // an interrupted or refused download leaves nothing behind.
    const QString target = m_attachmentRepo->filePath(attachment.id);
    auto file = std::make_shared<PrivateSaveFile>(target);
    if (target.isEmpty() || !file->open(QIODevice::WriteOnly)) {
        qWarning() << "attachment save failed" << attachment.id << file->errorString();
        ++m_downloadDone;
        emit syncProgress(tr("Downloading attachments"), m_downloadDone, m_downloadTotal);
        m_downloadFailed = true;
        downloadNextAttachment();
        return;
    }
    // The listed size bounds what is stored: a server cannot fill the disk with a file
    // it announced as small.
    const qint64 limit = qMax<qint64>(0, attachment.sizeBytes) + kDownloadMarginBytes;
    m_api->download(QStringLiteral("/attachments/") + SyncPaths::segment(attachment.id), file.get(), limit,
                    forCurrentRun([this, attachment, file](bool ok, int status, qint64 bytes) {
                        ++m_downloadDone;
                        emit syncProgress(tr("Downloading attachments"), m_downloadDone, m_downloadTotal);
                        if (!ok && file->error() != QFileDevice::NoError) {
                            qWarning() << "attachment save failed" << attachment.id << file->errorString();
                            file->cancelWriting();
                            m_downloadFailed = true;
                        } else if (!ok || bytes == 0) {
                            qWarning() << "attachment download failed" << attachment.id << status;
                            file->cancelWriting();
                            m_downloadFailed = true;
                        } else if (!file->commit()) {
                            qWarning() << "attachment save failed" << attachment.id << file->errorString();
                            m_downloadFailed = true;
                        } else {
                            if (!m_attachmentRepo->getById(attachment.id))
                                m_attachmentRepo->insert(attachment);
                            m_attachmentsDownloaded = true;
                        }
                        downloadNextAttachment();
                    }));
}
