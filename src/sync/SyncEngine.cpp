#include "sync/SyncEngine.h"

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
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
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString PREF_SYNC_TIMESTAMP = QStringLiteral("lastSyncTimestampMs");
const QString PREF_ATTACHMENT_SYNC_TIMESTAMP = QStringLiteral("lastAttachmentSyncMs");

constexpr int kMutationDelayMs = 2000;
constexpr int kDefaultAutoSyncMs = 300000;
constexpr qint64 kProgressIntervalMs = 50;

// The fields a push sends: a note that still has them is the version the service saw.
bool sameSentContent(const Note& a, const Note& b)
{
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
    if (!cursor.isEmpty())
        query.addQueryItem(QStringLiteral("since"), cursor);
    return query;
}

} // namespace

SyncEngine::SyncEngine(OmbrAccount::ApiClient* api, NoteRepository* notes, NotebookRepository* notebooks,
                       AttachmentRepository* attachments, PreferencesRepository* preferences, QObject* parent)
    : QObject(parent), api(api), noteRepo(notes), notebookRepo(notebooks), attachmentRepo(attachments),
      prefRepo(preferences), autoSyncTimer(new QTimer(this)), mutationTimer(new QTimer(this))
{
    autoSyncTimer->setSingleShot(false);
    connect(autoSyncTimer, &QTimer::timeout, this, &SyncEngine::syncNow);

    mutationTimer->setSingleShot(true);
    mutationTimer->setInterval(kMutationDelayMs);
    connect(mutationTimer, &QTimer::timeout, this, &SyncEngine::syncNow);

    if (api)
        connect(api, &OmbrAccount::ApiClient::authenticationRequired, this,
                &SyncEngine::onAuthenticationRequired);
}

void SyncEngine::setDatabase(Database* db)
{
    database = db;
}

void SyncEngine::setSnapshotRepository(SnapshotRepository* snapshots)
{
    snapshotRepo = snapshots;
}

void SyncEngine::setMutationSyncDelay(int milliseconds)
{
    mutationTimer->setInterval(milliseconds);
}

int SyncEngine::mutationSyncDelay() const
{
    return mutationTimer->interval();
}

SyncEngine::SyncState SyncEngine::state() const
{
    return currentState;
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
    if (currentState == state)
        return;
    currentState = state;
    emit stateChanged(state);
}

void SyncEngine::startAutoSync(int intervalMs)
{
    autoSyncTimer->start(intervalMs);
    syncNow();
}

void SyncEngine::stopAutoSync()
{
    autoSyncTimer->stop();
}

void SyncEngine::scheduleMutationSync()
{
    if (currentState == Idle)
        setState(Pending);
    mutationTimer->start();
}

void SyncEngine::syncNow()
{
    if (currentState == Syncing) {
        resyncRequested = true;
        return;
    }
    ++runId;
    running = true;
    runCursorEpoch = cursorEpoch;
    hadChanges = false;
    sentNotes.clear();
    supersededPushes.clear();
    pendingAttachmentCursor.clear();
    downloadFailed = false;
    setState(Syncing);
    pushPendingNotebooks();
}

bool SyncEngine::isCurrentRun(int run) const
{
    return running && run == runId;
}

bool SyncEngine::RunTicket::isCurrent() const
{
    return engine && engine->isCurrentRun(run);
}

SyncEngine::RunTicket SyncEngine::currentRun()
{
    return RunTicket{QPointer<SyncEngine>(this), runId};
}

template <typename Handler> auto SyncEngine::forCurrentRun(Handler handler)
{
    return [ticket = currentRun(), handler = std::move(handler)](const auto&... answer) {
        if (ticket.isCurrent())
            handler(answer...);
    };
}

int SyncEngine::forceResync()
{
    const bool autoSyncActive = autoSyncTimer->isActive();
    stopAutoSync();
    // A run under way must not write a cursor back, so the run after it starts from scratch.
    ++cursorEpoch;
    prefRepo->remove(PREF_SYNC_TIMESTAMP);
    prefRepo->remove(PREF_ATTACHMENT_SYNC_TIMESTAMP);
    const int count = noteRepo->forceResync();
    notebookRepo->resetSyncStatus();
    if (autoSyncActive)
        startAutoSync(kDefaultAutoSyncMs);
    else
        syncNow();
    return count;
}

bool SyncEngine::hasPendingChanges() const
{
    if (!noteRepo->getPending().isEmpty())
        return true;
    return !attachmentRepo->getPending().isEmpty();
}

void SyncEngine::finishSync(bool changes)
{
    running = false;
    setState(hasPendingChanges() ? Pending : Idle);
    // Taken before the signals go out: a receiver of syncCompleted that starts a run
    // itself has already answered the request.
    const bool again = resyncRequested;
    resyncRequested = false;
    emit syncCompleted();
    if (changes)
        emit dataChanged();
    if (again && currentState != Syncing)
        syncNow();
}

void SyncEngine::failRun(const QString& error)
{
    running = false;
    lastError = error;
    setState(Error);
    emit syncFailed(lastError);
}

void SyncEngine::onAuthenticationRequired()
{
    // The run in flight is over: whatever its requests still deliver is dropped, and
    // the next trigger starts a fresh run.
    running = false;
    lastError = QStringLiteral("Authentication required");
    setState(Error);
    emit syncFailed(lastError);
}

// ---------------------------------------------------------------------------
// Push

QList<Notebook> SyncEngine::pendingNotebooksForPush() const
{
    QList<Notebook> list;
    for (const Notebook& notebook : notebookRepo->getAll()) {
        if (notebook.syncStatus == SyncStatus::Pending)
            list.append(notebook);
    }
    // Deleted notebooks are not listed by getAll; their deletion still has to go out.
    // Whether one is pending is the store's reading of its status text, as for live ones.
    for (const Notebook& notebook : notebookRepo->getDeleted()) {
        if (notebook.syncStatus == SyncStatus::Pending)
            list.append(notebook);
    }
    std::stable_sort(list.begin(), list.end(), [](const Notebook& a, const Notebook& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return a.name < b.name;
    });
    return list;
}

void SyncEngine::pushPendingNotebooks()
{
    pendingNotebooks = pendingNotebooksForPush();
    if (!pendingNotebooks.isEmpty())
        emit syncProgress(tr("Uploading notebooks"), 0, int(pendingNotebooks.size()));
    pushNextNotebook();
}

void SyncEngine::pushNextNotebook()
{
    if (pendingNotebooks.isEmpty()) {
        pushNotes();
        return;
    }
    const Notebook notebook = pendingNotebooks.takeFirst();
    const QString path = QStringLiteral("/notebooks/") + SyncPaths::segment(notebook.id);

    if (notebook.isDeleted()) {
        api->del(path, forCurrentRun([this, notebook](bool ok, int status, const QJsonObject&) {
                     if (ok || status == 404)
                         confirmNotebook(notebook, notebook.version);
                     else
                         qWarning() << "notebook delete failed" << notebook.id << status;
                     pushNextNotebook();
                 }));
        return;
    }

    api->put(path, SyncJson::notebookUpdate(notebook),
             forCurrentRun([this, notebook](bool ok, int status, const QJsonObject& answer) {
                 if (ok) {
                     confirmNotebook(notebook, SyncJson::answerVersion(answer, notebook.version));
                     hadChanges = true;
                 } else if (status == 404) {
                     createNotebookOnServer(notebook);
                     return;
                 } else if (status == 409) {
                     confirmNotebook(notebook, notebook.version);
                 } else {
                     qWarning() << "notebook put failed" << notebook.id << status;
                 }
                 pushNextNotebook();
             }));
}

void SyncEngine::createNotebookOnServer(const Notebook& notebook)
{
    api->post(QStringLiteral("/notebooks"), SyncJson::notebookCreation(notebook),
              forCurrentRun([this, notebook](bool ok, int status, const QJsonObject& answer) {
                  if (ok) {
                      confirmNotebook(notebook, SyncJson::answerVersion(answer, 1));
                      hadChanges = true;
                  } else {
                      qWarning() << "notebook post failed" << notebook.id << status;
                  }
                  pushNextNotebook();
              }));
}

void SyncEngine::confirmNotebook(const Notebook& sent, int version)
{
    const std::optional<Notebook> current = notebookRepo->getById(sent.id);
    if (current && !sameSentContent(*current, sent))
        return;
    markNotebookSynced(sent.id, version);
}

void SyncEngine::markNotebookSynced(const QString& id, int version)
{
    std::optional<Notebook> notebook = notebookRepo->getById(id);
    if (!notebook)
        return;
    notebook->syncStatus = SyncStatus::Synced;
    notebook->version = version;
    notebookRepo->update(*notebook);
}

void SyncEngine::pushNotes()
{
    const QList<Note> pending = noteRepo->getPending();
    if (pending.isEmpty()) {
        pushPendingAttachments();
        return;
    }
    emit syncProgress(tr("Uploading notes"), 0, int(pending.size()));

    QJsonArray changes;
    sentNotes.clear();
    for (const Note& note : pending) {
        changes.append(SyncJson::noteChange(note));
        sentNotes.insert(note.id, note);
    }
    api->post(QStringLiteral("/sync/push"), QJsonObject{{QStringLiteral("changes"), changes}},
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
            const auto sent = sentNotes.constFind(result.entityId);
            if (sent == sentNotes.constEnd())
                continue; // only what this batch sent can be confirmed
            hadChanges = true;
            const std::optional<Note> current = noteRepo->getById(result.entityId);
            if (current && !sameSentContent(*current, *sent)) {
                // Edited while the batch was out: the edit stays pending, and this
                // run's pull must not bring the older copy back over it.
                supersededPushes.insert(result.entityId, result.version);
                continue;
            }
            noteRepo->markSynced(result.entityId, result.version);
        } else if (result.status == QLatin1String("conflict")) {
            qWarning() << "note conflict" << result.entityId << result.message;
        }
    }
    sentNotes.clear();
}

void SyncEngine::pushPendingAttachments()
{
    uploadQueue = attachmentRepo->getPending();
    uploadTotal = int(uploadQueue.size());
    uploadDone = 0;
    if (uploadTotal > 0)
        emit syncProgress(tr("Uploading attachments"), 0, uploadTotal);
    pushNextAttachment();
}

void SyncEngine::pushNextAttachment()
{
    if (uploadQueue.isEmpty()) {
        pullNotes();
        return;
    }
    const Attachment attachment = uploadQueue.takeFirst();
    const QString path = attachmentRepo->filePath(attachment.id);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "attachment upload skipped, file missing:" << path;
        attachmentRepo->markSynced(attachment.id);
        ++uploadDone;
        emit syncProgress(tr("Uploading attachments"), uploadDone, uploadTotal);
        pushNextAttachment();
        return;
    }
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
    api->postMultipart(QStringLiteral("/attachments"), multiPart,
                       forCurrentRun([this, id](bool ok, int status, const QJsonObject&) {
                           ++uploadDone;
                           emit syncProgress(tr("Uploading attachments"), uploadDone, uploadTotal);
                           // Refused sign-in, missing rights, a time-out or throttling can
                           // pass; every other refusal would only be repeated, so the
                           // upload is given up.
                           const bool transient =
                               status == 401 || status == 403 || status == 408 || status == 429;
                           if (ok) {
                               attachmentRepo->markSynced(id);
                               hadChanges = true;
                           } else if (status >= 400 && status <= 499 && !transient) {
                               qWarning() << "attachment upload failed, marking synced to stop retry" << id
                                          << status;
                               attachmentRepo->markSynced(id);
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
    return database && database->db().transaction();
}

void SyncEngine::endBatch(bool began)
{
    if (began && database)
        database->db().commit();
}

void SyncEngine::pullNotes()
{
    emit syncProgress(tr("Downloading notes"), 0, 0);
    api->get(QStringLiteral("/sync/pull"),
             forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                 if (!ok) {
                     failRun(QStringLiteral("Pull failed (HTTP %1)").arg(status));
                     return;
                 }
                 if (!applyPulledNotes(body))
                     return;
                 const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
                 if (timestamp > 0 && runCursorEpoch == cursorEpoch)
                     prefRepo->set(PREF_SYNC_TIMESTAMP, QString::number(timestamp));
                 pullNotebooks();
             }),
             cursorQuery(prefRepo->get(PREF_SYNC_TIMESTAMP, QString())));
}

bool SyncEngine::applyPulledNotes(const QJsonObject& body)
{
    const QJsonArray changes = body.value(QLatin1String("changes")).toArray();
    if (changes.isEmpty())
        return true;

    const RunTicket run = currentRun();
    const QPointer<NoteRepository> notes(noteRepo);
    const QPointer<Database> db(database);
    const bool began = beginBatch();
    int written = 0;
    {
        const BatchSignalBlock blocker(noteRepo);
        int records = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QJsonValue& value : changes) {
            const Note pulled = SyncJson::noteFromJson(value.toObject());
            if (!SyncPaths::isWellFormedId(pulled.id)) {
                qWarning() << "pulled note skipped, malformed id:" << pulled.id.left(80);
            } else if (const std::optional<Note> local = noteRepo->getById(pulled.id)) {
                const auto superseded = supersededPushes.constFind(pulled.id);
                const bool ownEcho =
                    superseded != supersededPushes.constEnd() && pulled.version <= *superseded;
                if (!ownEcho && pulled.version >= local->version) {
                    // The service's copy wins, but text that never reached it is kept in
                    // the note's history rather than lost.
                    if (local->syncStatus != SyncStatus::Synced && local->body != pulled.body &&
                        !local->isEmpty() && snapshotRepo)
                        snapshotRepo->saveVersion(local->id, local->version, local->body);
                    noteRepo->update(pulled);
                    ++written;
                }
            } else {
                noteRepo->insert(pulled);
                ++written;
            }

            ++records;
            if (timer.elapsed() > kProgressIntervalMs) {
                emit syncProgress(tr("Downloading notes"), records, int(changes.size()));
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
    if (written > 0) {
        hadChanges = true;
        noteRepo->emitNotesChanged();
    }
    return run.isCurrent();
}

void SyncEngine::pullNotebooks()
{
    emit syncProgress(tr("Downloading notebooks"), 0, 0);
    api->get(QStringLiteral("/notebooks"),
             forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                 if (!ok) {
                     failRun(QStringLiteral("Notebook list failed (HTTP %1)").arg(status));
                     return;
                 }
                 applyPulledNotebooks(body);
                 pullAttachments();
             }));
}

void SyncEngine::applyPulledNotebooks(const QJsonObject& body)
{
    const QJsonArray list = body.value(QLatin1String("notebooks")).toArray();
    if (list.isEmpty())
        return;
    const bool began = beginBatch();
    int written = 0;
    {
        const BatchSignalBlock blocker(notebookRepo);
        for (const QJsonValue& value : list) {
            const Notebook pulled = SyncJson::notebookFromJson(value.toObject());
            if (!SyncPaths::isWellFormedId(pulled.id)) {
                qWarning() << "pulled notebook skipped, malformed id:" << pulled.id.left(80);
                continue;
            }
            const std::optional<Notebook> local = notebookRepo->getById(pulled.id);
            if (!local) {
                notebookRepo->insert(pulled);
                ++written;
            } else if (local->syncStatus == SyncStatus::Synced) {
                notebookRepo->update(pulled);
                ++written;
            }
        }
    }
    endBatch(began);
    if (written > 0) {
        hadChanges = true;
        notebookRepo->emitNotebooksChanged();
    }
}

void SyncEngine::pullAttachments()
{
    emit syncProgress(tr("Checking attachments"), 0, 0);
    api->get(QStringLiteral("/attachments"),
             forCurrentRun([this](bool ok, int status, const QJsonObject& body) {
                 if (!ok) {
                     qWarning() << "attachment list failed" << status;
                     finishSync(hadChanges);
                     return;
                 }
                 if (!queueMissingAttachments(body))
                     return;
                 // The cursor moves only once every listed file is stored, so a failed
                 // download is listed, and tried, again by a later run.
                 const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
                 pendingAttachmentCursor = timestamp > 0 ? QString::number(timestamp) : QString();
                 downloadFailed = false;

                 downloadTotal = int(downloadQueue.size());
                 downloadDone = 0;
                 attachmentsDownloaded = false;
                 if (downloadTotal > 0)
                     emit syncProgress(tr("Downloading attachments"), 0, downloadTotal);
                 downloadNextAttachment();
             }),
             cursorQuery(prefRepo->get(PREF_ATTACHMENT_SYNC_TIMESTAMP, QString())));
}

bool SyncEngine::queueMissingAttachments(const QJsonObject& body)
{
    const RunTicket run = currentRun();
    downloadQueue.clear();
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
        if (!SyncPaths::isWellFormedId(listed.id)) {
            qWarning() << "listed attachment skipped, malformed id:" << listed.id.left(80);
            continue;
        }
        if (!attachmentRepo->getById(listed.id) || !QFile::exists(attachmentRepo->filePath(listed.id)))
            downloadQueue.append(listed);
    }
    return true;
}

void SyncEngine::downloadNextAttachment()
{
    if (downloadQueue.isEmpty()) {
        if (!downloadFailed && !pendingAttachmentCursor.isEmpty() && runCursorEpoch == cursorEpoch)
            prefRepo->set(PREF_ATTACHMENT_SYNC_TIMESTAMP, pendingAttachmentCursor);
        pendingAttachmentCursor.clear();
        if (attachmentsDownloaded) {
            emit attachmentsChanged();
            hadChanges = true;
        }
        finishSync(hadChanges);
        return;
    }
    const Attachment attachment = downloadQueue.takeFirst();
    api->getBinary(QStringLiteral("/attachments/") + SyncPaths::segment(attachment.id),
                   forCurrentRun([this, attachment](bool ok, int status, const QByteArray& bytes) {
                       ++downloadDone;
                       emit syncProgress(tr("Downloading attachments"), downloadDone, downloadTotal);
                       if (!ok || bytes.isEmpty()) {
                           qWarning() << "attachment download failed" << attachment.id << status;
                           downloadFailed = true;
                       } else if (!attachmentRepo->saveFile(attachment.id, bytes)) {
                           qWarning() << "attachment save failed" << attachment.id;
                           downloadFailed = true;
                       } else {
                           if (!attachmentRepo->getById(attachment.id))
                               attachmentRepo->insert(attachment);
                           attachmentsDownloaded = true;
                       }
                       downloadNextAttachment();
                   }));
}
