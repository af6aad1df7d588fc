#include "sync/SyncEngine.h"

#include "core/AttachmentRepository.h"
#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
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
#include <QSqlQuery>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace
{

const QString PREF_SYNC_TIMESTAMP = QStringLiteral("lastSyncTimestampMs");
const QString PREF_ATTACHMENT_SYNC_TIMESTAMP = QStringLiteral("lastAttachmentSyncMs");

constexpr int kMutationDelayMs = 2000;
constexpr int kDefaultAutoSyncMs = 300000;
constexpr qint64 kProgressIntervalMs = 50;

qint64 toMs(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Times arrive as milliseconds since the epoch or as ISO-8601 text.
QDateTime readTime(const QJsonValue& value)
{
    if (value.isDouble())
        return QDateTime::fromMSecsSinceEpoch(value.toInteger(), Qt::UTC);
    const QString text = value.toString();
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QString readString(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

Note noteFromJson(const QJsonObject& o)
{
    Note note;
    note.id = readString(o, "id");
    note.notebookId = readString(o, "notebook_id");
    note.body = readString(o, "body");
    note.version =
        o.value(QLatin1String("version")).isDouble() ? int(o.value(QLatin1String("version")).toInteger()) : 0;
    note.createdAt = readTime(o.value(QLatin1String("created_at")));
    note.updatedAt = readTime(o.value(QLatin1String("updated_at")));
    note.modifiedAt = readTime(o.value(QLatin1String("modified_at")));
    const QJsonValue deletedAt = o.value(QLatin1String("deleted_at"));
    if (!deletedAt.isUndefined() && !deletedAt.isNull())
        note.deletedAt = readTime(deletedAt);
    note.ownerId = readString(o, "owner_id");
    note.isShared = o.value(QLatin1String("is_shared")).toBool(false);
    note.permission = readString(o, "permission");
    note.syncStatus = SyncStatus::Synced;
    return note;
}

Notebook notebookFromJson(const QJsonObject& o)
{
    Notebook notebook;
    notebook.id = readString(o, "id");
    notebook.name = readString(o, "name");
    notebook.isDefault = o.value(QLatin1String("is_default")).toBool(false);
    notebook.isShared = o.value(QLatin1String("is_shared")).toBool(false);
    notebook.version = int(o.value(QLatin1String("version")).toInteger(0));
    notebook.createdAt =
        QDateTime::fromMSecsSinceEpoch(o.value(QLatin1String("created_at")).toInteger(0), Qt::UTC);
    notebook.updatedAt =
        QDateTime::fromMSecsSinceEpoch(o.value(QLatin1String("updated_at")).toInteger(0), Qt::UTC);
    notebook.syncStatus = SyncStatus::Synced;
    return notebook;
}

Attachment attachmentFromJson(const QJsonObject& o)
{
    Attachment attachment;
    attachment.id = readString(o, "id");
    attachment.noteId = readString(o, "note_id");
    attachment.filename = readString(o, "filename");
    attachment.mimeType = readString(o, "mime_type");
    attachment.sizeBytes = o.value(QLatin1String("size_bytes")).toInteger(0);
    attachment.createdAt = readTime(o.value(QLatin1String("created_at")));
    attachment.syncStatus = SyncStatus::Synced;
    return attachment;
}

QJsonObject noteChange(const Note& note)
{
    QJsonObject data;
    data.insert(QStringLiteral("body"), note.body);
    if (!note.notebookId.isEmpty())
        data.insert(QStringLiteral("notebook_id"), note.notebookId);
    data.insert(QStringLiteral("created_at"), toMs(note.createdAt));
    data.insert(QStringLiteral("updated_at"), toMs(note.updatedAt));
    data.insert(QStringLiteral("modified_at"), toMs(note.modifiedAt));
    if (note.deletedAt)
        data.insert(QStringLiteral("deleted_at"), toMs(*note.deletedAt));

    QJsonObject change;
    change.insert(QStringLiteral("entity_type"), QStringLiteral("note"));
    change.insert(QStringLiteral("entity_id"), note.id);
    change.insert(QStringLiteral("action"),
                  note.deletedAt ? QStringLiteral("delete") : QStringLiteral("update"));
    change.insert(QStringLiteral("version"), note.version);
    change.insert(QStringLiteral("data"), data);
    return change;
}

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
    // Deleted notebooks are not listed by the store; their deletion still has to go out.
    // Whether one is pending is the store's reading of its status text, as for live ones.
    if (database) {
        QSqlQuery query(database->db());
        if (query.exec(QStringLiteral("SELECT id FROM notebooks WHERE deleted_at IS NOT NULL"))) {
            while (query.next()) {
                const auto notebook = notebookRepo->getById(query.value(0).toString());
                if (notebook && notebook->syncStatus == SyncStatus::Pending)
                    list.append(*notebook);
            }
        }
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
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    const QString path = QStringLiteral("/notebooks/") + SyncPaths::segment(notebook.id);

    if (notebook.isDeleted()) {
        api->del(path, [self, run, notebook](bool ok, int status, const QJsonObject&) {
            if (!self || !self->isCurrentRun(run))
                return;
            if (ok || status == 404)
                self->confirmNotebook(notebook, notebook.version);
            else
                qWarning() << "notebook delete failed" << notebook.id << status;
            self->pushNextNotebook();
        });
        return;
    }

    const QJsonObject body{{QStringLiteral("name"), notebook.name},
                           {QStringLiteral("version"), notebook.version}};
    api->put(path, body, [self, run, notebook](bool ok, int status, const QJsonObject& answer) {
        if (!self || !self->isCurrentRun(run))
            return;
        if (ok) {
            const QJsonValue version = answer.value(QLatin1String("version"));
            self->confirmNotebook(notebook, version.isDouble() ? int(version.toInteger()) : notebook.version);
            self->hadChanges = true;
        } else if (status == 404) {
            self->createNotebookOnServer(notebook);
            return;
        } else if (status == 409) {
            self->confirmNotebook(notebook, notebook.version);
        } else {
            qWarning() << "notebook put failed" << notebook.id << status;
        }
        self->pushNextNotebook();
    });
}

void SyncEngine::createNotebookOnServer(const Notebook& notebook)
{
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    const QJsonObject body{{QStringLiteral("id"), notebook.id}, {QStringLiteral("name"), notebook.name}};
    api->post(QStringLiteral("/notebooks"), body,
              [self, run, notebook](bool ok, int status, const QJsonObject& answer) {
                  if (!self || !self->isCurrentRun(run))
                      return;
                  if (ok) {
                      const QJsonValue version = answer.value(QLatin1String("version"));
                      self->confirmNotebook(notebook, version.isDouble() ? int(version.toInteger()) : 1);
                      self->hadChanges = true;
                  } else {
                      qWarning() << "notebook post failed" << notebook.id << status;
                  }
                  self->pushNextNotebook();
              });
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
        changes.append(noteChange(note));
        sentNotes.insert(note.id, note);
    }
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    api->post(QStringLiteral("/sync/push"), QJsonObject{{QStringLiteral("changes"), changes}},
              [self, run](bool ok, int status, const QJsonObject& body) {
                  if (!self || !self->isCurrentRun(run))
                      return;
                  if (!ok) {
                      self->failRun(QStringLiteral("Note push failed (HTTP %1)").arg(status));
                      return;
                  }
                  self->onNotesPushed(body);
                  self->pushPendingAttachments();
              });
}

void SyncEngine::onNotesPushed(const QJsonObject& body)
{
    const QJsonArray results = body.value(QLatin1String("results")).toArray();
    for (const QJsonValue& value : results) {
        const QJsonObject result = value.toObject();
        const QString id = result.value(QLatin1String("entity_id")).toString();
        const QString status = result.value(QLatin1String("status")).toString();
        if (status == QLatin1String("ok")) {
            const auto sent = sentNotes.constFind(id);
            if (sent == sentNotes.constEnd())
                continue; // only what this batch sent can be confirmed
            const int version = int(result.value(QLatin1String("version")).toInteger(0));
            hadChanges = true;
            const std::optional<Note> current = noteRepo->getById(id);
            if (current && !sameSentContent(*current, *sent)) {
                // Edited while the batch was out: the edit stays pending, and this
                // run's pull must not bring the older copy back over it.
                supersededPushes.insert(id, version);
                continue;
            }
            noteRepo->markSynced(id, version);
        } else if (status == QLatin1String("conflict")) {
            qWarning() << "note conflict" << id << result.value(QLatin1String("message")).toString();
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

    const QPointer<SyncEngine> self(this);
    const int run = runId;
    const QString id = attachment.id;
    api->postMultipart(
        QStringLiteral("/attachments"), multiPart, [self, run, id](bool ok, int status, const QJsonObject&) {
            if (!self || !self->isCurrentRun(run))
                return;
            ++self->uploadDone;
            emit self->syncProgress(tr("Uploading attachments"), self->uploadDone, self->uploadTotal);
            // Refused sign-in, missing rights, a time-out or throttling can pass; every
            // other refusal would only be repeated, so the upload is given up.
            const bool transient = status == 401 || status == 403 || status == 408 || status == 429;
            if (ok) {
                self->attachmentRepo->markSynced(id);
                self->hadChanges = true;
            } else if (status >= 400 && status <= 499 && !transient) {
                qWarning() << "attachment upload failed, marking synced to stop retry" << id << status;
                self->attachmentRepo->markSynced(id);
            } else {
                qWarning() << "attachment upload failed" << id << status;
            }
            self->pushNextAttachment();
        });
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
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    api->get(
        QStringLiteral("/sync/pull"),
        [self, run](bool ok, int status, const QJsonObject& body) {
            if (!self || !self->isCurrentRun(run))
                return;
            if (!ok) {
                self->failRun(QStringLiteral("Pull failed (HTTP %1)").arg(status));
                return;
            }
            self->applyPulledNotes(body);
            if (!self || !self->isCurrentRun(run))
                return;
            const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
            if (timestamp > 0 && self->runCursorEpoch == self->cursorEpoch)
                self->prefRepo->set(PREF_SYNC_TIMESTAMP, QString::number(timestamp));
            self->pullNotebooks();
        },
        cursorQuery(prefRepo->get(PREF_SYNC_TIMESTAMP, QString())));
}

void SyncEngine::applyPulledNotes(const QJsonObject& body)
{
    const QJsonArray changes = body.value(QLatin1String("changes")).toArray();
    if (changes.isEmpty())
        return;

    const QPointer<SyncEngine> self(this);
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
            const Note pulled = noteFromJson(value.toObject());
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
                        !local->isEmpty() && snapshotRepo) {
                        NoteSnapshot snapshot;
                        snapshot.id = UuidGenerator::create();
                        snapshot.noteId = local->id;
                        snapshot.version = local->version;
                        snapshot.body = local->body;
                        snapshot.createdAt = QDateTime::currentDateTimeUtc();
                        snapshotRepo->insert(snapshot);
                    }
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
                if (!self || !notes) {
                    // Torn down while events ran: keep what was written so far.
                    if (began && db)
                        db->db().commit();
                    return;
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
}

void SyncEngine::pullNotebooks()
{
    emit syncProgress(tr("Downloading notebooks"), 0, 0);
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    api->get(QStringLiteral("/notebooks"), [self, run](bool ok, int status, const QJsonObject& body) {
        if (!self || !self->isCurrentRun(run))
            return;
        if (!ok) {
            self->failRun(QStringLiteral("Notebook list failed (HTTP %1)").arg(status));
            return;
        }
        self->applyPulledNotebooks(body);
        self->pullAttachments();
    });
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
            const Notebook pulled = notebookFromJson(value.toObject());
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
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    api->get(
        QStringLiteral("/attachments"),
        [self, run](bool ok, int status, const QJsonObject& body) {
            if (!self || !self->isCurrentRun(run))
                return;
            if (!ok) {
                qWarning() << "attachment list failed" << status;
                self->finishSync(self->hadChanges);
                return;
            }
            self->downloadQueue.clear();
            const QJsonArray list = body.value(QLatin1String("attachments")).toArray();
            int scanned = 0;
            QElapsedTimer timer;
            timer.start();
            for (const QJsonValue& value : list) {
                ++scanned;
                if (timer.elapsed() > kProgressIntervalMs) {
                    emit self->syncProgress(tr("Checking attachments"), scanned, int(list.size()));
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    if (!self || !self->isCurrentRun(run))
                        return;
                    timer.restart();
                }
                const Attachment listed = attachmentFromJson(value.toObject());
                if (!SyncPaths::isWellFormedId(listed.id)) {
                    qWarning() << "listed attachment skipped, malformed id:" << listed.id.left(80);
                    continue;
                }
                if (!self->attachmentRepo->getById(listed.id) ||
                    !QFile::exists(self->attachmentRepo->filePath(listed.id)))
                    self->downloadQueue.append(listed);
            }
            // The cursor moves only once every listed file is stored, so a failed
            // download is listed, and tried, again by a later run.
            const qint64 timestamp = body.value(QLatin1String("timestamp")).toInteger(0);
            self->pendingAttachmentCursor = timestamp > 0 ? QString::number(timestamp) : QString();
            self->downloadFailed = false;

            self->downloadTotal = int(self->downloadQueue.size());
            self->downloadDone = 0;
            self->attachmentsDownloaded = false;
            if (self->downloadTotal > 0)
                emit self->syncProgress(tr("Downloading attachments"), 0, self->downloadTotal);
            self->downloadNextAttachment();
        },
        cursorQuery(prefRepo->get(PREF_ATTACHMENT_SYNC_TIMESTAMP, QString())));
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
    const QPointer<SyncEngine> self(this);
    const int run = runId;
    api->getBinary(QStringLiteral("/attachments/") + SyncPaths::segment(attachment.id),
                   [self, run, attachment](bool ok, int status, const QByteArray& bytes) {
                       if (!self || !self->isCurrentRun(run))
                           return;
                       ++self->downloadDone;
                       emit self->syncProgress(tr("Downloading attachments"), self->downloadDone,
                                               self->downloadTotal);
                       if (!ok || bytes.isEmpty()) {
                           qWarning() << "attachment download failed" << attachment.id << status;
                           self->downloadFailed = true;
                       } else if (!self->attachmentRepo->saveFile(attachment.id, bytes)) {
                           qWarning() << "attachment save failed" << attachment.id;
                           self->downloadFailed = true;
                       } else {
                           if (!self->attachmentRepo->getById(attachment.id))
                               self->attachmentRepo->insert(attachment);
                           self->attachmentsDownloaded = true;
                       }
                       self->downloadNextAttachment();
                   });
}
