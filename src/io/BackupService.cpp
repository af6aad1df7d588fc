#include "io/BackupService.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/DateUtil.h"
#include "core/Ids.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/Platform.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/ArchiveFiles.h"
#include "io/BackupRecords.h"
#include "io/StoreBatch.h"
#include "io/ZipDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

namespace {

constexpr QLatin1String kManifest("manifest.json");
constexpr QLatin1String kNotebooksFolder("notebooks");
constexpr QLatin1String kNotesFolder("notes");
constexpr QLatin1String kAttachmentsFolder("attachments");
constexpr QLatin1String kAttachmentRecords("attachments.json");
// Kept beside the files older writers made, which older readers pass over and whose
// absence leaves a restore as it was: notebooks in the trash, each note's settings
// (its "Include in To-Dos" choice and standing), and the notes' version history.
constexpr QLatin1String kTrashedNotebooksFolder("trashed-notebooks");
constexpr QLatin1String kNoteSettingsFolder("note-settings");
constexpr QLatin1String kSnapshotsFolder("snapshots");

// The folders whose "<name>.json" records a restore reads.
const QLatin1String kRecordFolders[] = {kNotebooksFolder, kTrashedNotebooksFolder, kNotesFolder,
                                        kNoteSettingsFolder, kSnapshotsFolder};

// What a restore unpacks: the top-level records, the "*.json" files directly in the
// record folders and the files directly in "attachments". Nothing else of an
// archive reaches the disk.
enum class Selected { No, Record, File };

Selected selectionOf(const QString& name)
{
    if (name == kManifest || name == kAttachmentRecords)
        return Selected::Record;
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == name.size() - 1 || name.indexOf(QLatin1Char('/'), slash + 1) >= 0)
        return Selected::No;
    const QStringView folder = QStringView(name).left(slash);
    if (folder == kAttachmentsFolder)
        return Selected::File;
    for (const QLatin1String records : kRecordFolders) {
        if (folder == records && name.endsWith(QLatin1String(".json")))
            return Selected::Record;
    }
    return Selected::No;
}

qint64 capOf(const ZipMember& member)
{
    return selectionOf(member.name) == Selected::File ? ArchiveFiles::kMaxFileMemberBytes
                                                      : ArchiveFiles::kMaxRecordMemberBytes;
}

// Unpacks the members a restore reads into `target`, after judging them by the sizes
// they declare; empty on success, else why not.
QString unpackBackup(const QString& archive, const QString& target, bool* toolFailed)
{
    *toolFailed = false;
    const ZipListing listing = ZipDirectory::read(archive);
    if (!listing.ok()) {
        *toolFailed = true;
        return listing.error;
    }
    const QString unsafe = ArchiveFiles::unsafeMemberName(listing);
    if (!unsafe.isEmpty()) {
        *toolFailed = true; // as unzip refuses it
        return unsafe;
    }
    QList<ZipMember> selected;
    QSet<QString> folders;
    for (const ZipMember& member : listing.members) {
        if (member.encrypted) // whether it would be read or not: no password is asked
            return ArchiveFiles::refusal({member}, capOf, target);
        if (member.isFolder)
            continue;
        switch (selectionOf(member.name)) {
        case Selected::No:
            continue;
        case Selected::Record:
        case Selected::File:
            break;
        }
        selected.append(member);
        const qsizetype slash = member.name.indexOf(QLatin1Char('/'));
        if (slash > 0)
            folders.insert(member.name.left(slash));
    }
    const QString problem = ArchiveFiles::refusal(selected, capOf, target);
    if (!problem.isEmpty())
        return problem;
    // Each pattern must match a member: only those of the parts the archive holds.
    QStringList patterns;
    for (const ZipMember& member : qAsConst(selected)) {
        if (!member.name.contains(QLatin1Char('/')) && !patterns.contains(member.name))
            patterns.append(member.name);
    }
    for (const QString& folder : qAsConst(folders))
        patterns.append(folder +
                        (folder == kAttachmentsFolder ? QStringLiteral("/*") : QStringLiteral("/*.json")));
    if (patterns.isEmpty())
        return QString();
    if (!ArchiveFiles::unzipMembers(archive, patterns, target, BackupService::kToolTimeoutMs,
                                    ArchiveFiles::kMaxFileMemberBytes, nullptr)) {
        *toolFailed = true;
        return QStringLiteral("unzip failed");
    }
    return QString();
}

// Empty on success, else why the file could not be written.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // write may only fill a buffer, so a full disk can show up as late as flush. Both are checked
    // while the file is open, and the reason is taken from it then.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    file.close();
    return QString();
}

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Only a plain file inside the unpacked archive is read: an entry that unzip turned
// into a link to anywhere is passed over.
QJsonObject readObject(const QString& path, const QString& canonicalRoot, bool* readable)
{
    QByteArray bytes;
    *readable = ArchiveFiles::readPlainFile(path, canonicalRoot, &bytes, ArchiveFiles::kMaxRecordMemberBytes);
    return QJsonDocument::fromJson(bytes).object();
}

// Restoring notebooks and notes: what to do with an archive item, by the rules of the
// mode and, for a restore, of bringing everything back.
enum class Action { Insert, Update, Skip };

// Decides for a plain import, not a restore. An item that is not in the store is inserted in every
// mode, before the times are looked at, so callers may pass an invalid localUpdated for it.
Action plainImportAction(bool exists, ImportMode mode, const QDateTime& localUpdated,
                         const QDateTime& archiveUpdated)
{
    if (!exists)
        return Action::Insert;
    switch (mode) {
    case SkipExisting:
        return Action::Skip;
    case Overwrite:
        return Action::Update;
    case KeepNewer:
        // Equal times keep the local item: with both at 10:00 the result is Skip, and only an
        // archive time of 10:01 or later, say, leads to Update.
        return localUpdated >= archiveUpdated ? Action::Skip : Action::Update;
    }
    // Reached only by a mode value outside the three named ones; the local item is then left
    // alone.
    return Action::Skip;
}

// Which of the records of one id a restore takes: the one updated last (on a tie the
// higher version, then the later file name), so that the outcome never depends on the
// order in which a folder lists its files.
struct Candidate {
    QString fileName;
    QDateTime updatedAt;
    int version = 0;

    bool beats(const Candidate& other) const
    {
        if (updatedAt != other.updatedAt)
            return updatedAt > other.updatedAt;
        if (version != other.version)
            return version > other.version;
        return fileName > other.fileName;
    }
};

// The next version of a restored note: above both, never past the largest int.
int versionAbove(int local, int archived)
{
    const int highest = std::max(local, archived);
    return highest == std::numeric_limits<int>::max() ? highest : highest + 1;
}

class Restorer
{
public:
    Restorer(AppState* state, const QString& root, ImportMode mode, bool restore, ImportResult* result)
        : m_notes(state->notes()), m_notebooks(state->notebooks()), m_attachments(state->attachments()),
          m_snapshots(state->snapshots()), m_root(root), m_canonicalRoot(QFileInfo(root).canonicalFilePath()),
          m_mode(mode), m_restore(restore), m_result(result), m_batch(m_notes, result)
    {
    }

    void run()
    {
        {
            // The views and the sync hear of the whole restore once, at its end.
            const QSignalBlocker blockNotes(m_notes);
            const QSignalBlocker blockNotebooks(m_notebooks);
            const QSignalBlocker blockAttachments(m_attachments);
            forEachRecord<Notebook>({kNotebooksFolder, kTrashedNotebooksFolder},
                                    BackupRecords::notebookFromJson,
                                    [this](Notebook& notebook) { restoreNotebook(notebook); });
            m_batch.commit();
            for (const Notebook& notebook : m_notebooks->getAll() + m_notebooks->getDeleted())
                m_notebookIds.insert(notebook.id);
            forEachRecord<Note>({kNotesFolder}, BackupRecords::noteFromJson,
                                [this](Note& note) { restoreNote(note); });
            m_batch.commit();
            restoreSnapshots();
            m_batch.commit();
            const QSet<QString> stored = restoreAttachments();
            m_batch.commit();
            copyAttachmentFiles(stored);
        }
        if (m_result->imported > 0) {
            m_notes->emitNotesChanged();
            m_notebooks->emitNotebooksChanged();
        }
    }

private:
    QString folderPath(QLatin1String folderName) const { return m_root + QLatin1Char('/') + folderName; }

    // The records of the folders, one per id: a record whose id breaks the id rule is an
    // error, and of the records sharing an id only the winner is restored, counted once.
    template <typename Record, typename Read, typename Handle>
    void forEachRecord(std::initializer_list<QLatin1String> folderNames, Read read, Handle handle)
    {
        QHash<QString, Candidate> winners; // id -> the record restored
        QStringList order;
        for (const QLatin1String folderName : folderNames) {
            const QString folder = folderPath(folderName);
            for (const QString& name : ArchiveFiles::plainFileNames(folder, {QStringLiteral("*.json")})) {
                const QString path = folder + QLatin1Char('/') + name;
                bool readable = false;
                const Record record = read(readObject(path, m_canonicalRoot, &readable));
                if (!readable)
                    continue;
                if (!Ids::isWellFormed(record.id)) {
                    ++m_result->errors;
                    continue;
                }
                const Candidate candidate{path, record.updatedAt, record.version};
                const auto it = winners.find(record.id);
                if (it == winners.end()) {
                    winners.insert(record.id, candidate);
                    order.append(record.id);
                } else if (candidate.beats(*it)) {
                    *it = candidate;
                }
            }
        }
        for (const QString& id : qAsConst(order)) {
            const QString path = winners.value(id).fileName;
            bool readable = false;
            Record record = read(readObject(path, m_canonicalRoot, &readable));
            if (!readable || record.id != id)
                continue;
            m_batch.begin();
            handle(record);
            m_batch.itemDone();
        }
    }

    // Takes the outcome of an insert or update: a success is reported to the batch, a failure goes
    // straight to the error count.
    void counted(bool written)
    {
        if (written)
            m_batch.wroteItem();
        else
            ++m_result->errors;
    }

    void restoreNotebook(Notebook& notebook)
    {
        const std::optional<Notebook> local = m_notebooks->getById(notebook.id);
        Action action;
        if (m_restore) {
            if (!local) {
                action = Action::Insert;
            } else if (local->name == notebook.name && local->isDeleted() == notebook.isDeleted()) {
                action = Action::Skip;
            } else {
                action = Action::Update;
                notebook.version = local->version;
            }
        } else {
            action = plainImportAction(local.has_value(), m_mode, local ? local->updatedAt : QDateTime(),
                                       notebook.updatedAt);
        }
        notebook.syncStatus = SyncStatus::Pending;
        switch (action) {
        case Action::Insert:
            counted(m_notebooks->insert(notebook));
            break;
        case Action::Update:
            counted(m_notebooks->update(notebook));
            break;
        case Action::Skip:
            ++m_result->skipped;
            break;
        }
    }

    // The settings an archive keeps for the note, when it keeps any.
    std::optional<BackupRecords::NoteSettings> settingsOf(const QString& noteId) const
    {
        bool readable = false;
        const QJsonObject object =
            readObject(folderPath(kNoteSettingsFolder) + QLatin1Char('/') +
                           BackupRecords::recordFileName(noteId) + QStringLiteral(".json"),
                       m_canonicalRoot, &readable);
        if (!readable)
            return std::nullopt;
        std::optional<BackupRecords::NoteSettings> settings = BackupRecords::settingsFromJson(object);
        if (!settings || settings->noteId != noteId)
            return std::nullopt;
        return settings;
    }

    void restoreNote(Note& note)
    {
        // A notebook neither the archive nor the store holds cannot hold the note.
        if (!note.notebookId.isEmpty() && !m_notebookIds.contains(note.notebookId))
            note.notebookId.clear();
        const std::optional<BackupRecords::NoteSettings> settings = settingsOf(note.id);
        if (settings)
            settings->applyTo(&note);
        const std::optional<Note> local = m_notes->getById(note.id);
        Action action;
        if (m_restore) {
            action = local ? Action::Update : Action::Insert;
            note.version = versionAbove(local ? local->version : 0, note.version);
        } else {
            action = plainImportAction(local.has_value(), m_mode, local ? local->updatedAt : QDateTime(),
                                       note.updatedAt);
        }
        note.syncStatus = SyncStatus::Pending;
        bool written = false;
        switch (action) {
        case Action::Insert:
            written = m_notes->insert(note);
            counted(written);
            break;
        case Action::Update:
            written = m_notes->update(note);
            counted(written);
            break;
        case Action::Skip:
            ++m_result->skipped;
            break;
        }
        if (!written)
            return;
        m_written.insert(note.id, action == Action::Insert);
        if (settings)
            m_notes->setIncludeInTodos(note.id, settings->includeInTodos);
    }

    // The version history of the notes this restore wrote. A note that was here before
    // keeps the snapshots it has: only versions it lacks are added.
    void restoreSnapshots()
    {
        QHash<QString, QSet<int>> localVersions;
        const QString folder = folderPath(kSnapshotsFolder);
        for (const QString& name : ArchiveFiles::plainFileNames(folder, {QStringLiteral("*.json")})) {
            bool readable = false;
            const QJsonObject object =
                readObject(folder + QLatin1Char('/') + name, m_canonicalRoot, &readable);
            if (!readable)
                continue;
            const std::optional<NoteSnapshot> snapshot = BackupRecords::snapshotFromJson(object);
            if (!snapshot || !m_written.contains(snapshot->noteId))
                continue;
            if (!m_written.value(snapshot->noteId)) {
                auto versions = localVersions.find(snapshot->noteId);
                if (versions == localVersions.end()) {
                    QSet<int> held;
                    for (const NoteSnapshot& kept : m_snapshots->getByNoteId(snapshot->noteId))
                        held.insert(kept.version);
                    versions = localVersions.insert(snapshot->noteId, held);
                }
                if (versions->contains(snapshot->version))
                    continue;
                versions->insert(snapshot->version);
            }
            // An id the store gives another snapshot is not taken over.
            if (m_snapshots->getById(snapshot->id))
                continue;
            m_batch.begin();
            m_snapshots->insert(*snapshot);
            m_batch.itemDone();
        }
    }

    // Files are named by attachment ids; only well-formed ids are taken, so no name can
    // leave the attachments folder. A file the store already has keeps its bytes.
    // An archive written before the records were kept brings back its files alone, as do
    // files whose record the archive lacks; a file the store already has keeps its bytes.
    void copyAttachmentFiles(const QSet<QString>& stored)
    {
        const QString folder = folderPath(kAttachmentsFolder);
        for (const QString& name : ArchiveFiles::plainFileNames(folder, {})) {
            if (!Ids::isWellFormed(name) || stored.contains(name))
                continue;
            const QString source = folder + QLatin1Char('/') + name;
            if (!ArchiveFiles::isPlainFileInside(source, m_canonicalRoot))
                continue;
            const QString target = m_attachments->filePath(name);
            if (target.isEmpty() || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                continue;
            // The copy is the store's own file, private like the folder, whatever
            // mode the archive gave its entry.
            if (QFile::copy(source, target))
                QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
    }

    // Each attachment record with its file in the archive is stored as the editor and the
    // imports store one, file then record, and a half-done one is undone. A file the store
    // already has under that id (left without its record) keeps its bytes and gets the
    // record back. The ids whose files are handled here.
    QSet<QString> restoreAttachments()
    {
        QSet<QString> handled;
        bool readable = false;
        const QJsonObject records =
            readObject(m_root + QLatin1Char('/') + kAttachmentRecords, m_canonicalRoot, &readable);
        if (!readable)
            return handled;
        const QString folder = folderPath(kAttachmentsFolder);
        for (const QJsonValue& value : records.value(QLatin1String("attachments")).toArray()) {
            std::optional<Attachment> attachment = BackupRecords::attachmentFromJson(value.toObject());
            if (!attachment || m_attachments->getById(attachment->id) ||
                !m_notes->getById(attachment->noteId))
                continue;
            const QString target = m_attachments->filePath(attachment->id);
            if (target.isEmpty() || QFileInfo(target).isSymLink())
                continue;
            handled.insert(attachment->id);
            m_batch.begin();
            if (const QFileInfo kept(target); kept.isFile()) {
                // The size of the file as stored, whatever the record says.
                attachment->sizeBytes = kept.size();
                if (m_attachments->insert(*attachment))
                    m_batch.wroteAttachment(QString());
            } else {
                const QString source = folder + QLatin1Char('/') + attachment->id;
                if (ArchiveFiles::isPlainFileInside(source, m_canonicalRoot)) {
                    attachment->sizeBytes = QFileInfo(source).size();
                    if (m_attachments->storeCopy(*attachment, source) ==
                        AttachmentRepository::StoreResult::Stored)
                        m_batch.wroteAttachment(target);
                }
            }
            m_batch.itemDone();
        }
        return handled;
    }

    NoteRepository* const m_notes;
    NotebookRepository* const m_notebooks;
    AttachmentRepository* const m_attachments;
    SnapshotRepository* const m_snapshots;
    const QString m_root;
    const QString m_canonicalRoot;
    const ImportMode m_mode;
    const bool m_restore;
    ImportResult* const m_result;
    StoreBatch m_batch;
    QSet<QString> m_notebookIds;    // every notebook the store holds once notebooks are restored
    QHash<QString, bool> m_written; // note id -> it was new to the store
};

} // namespace

ImportResult BackupService::exportBackup(const QString& destination, AppState* state)
{
    if (!state || !state->notes() || !state->notebooks() || !state->attachments())
        return importFailure(QStringLiteral("The note store is not open"));

    QTemporaryDir folder;
    if (!folder.isValid())
        return importFailure(QStringLiteral("Failed to create temp directory"));
    const QDir root(folder.path());
    for (const QString& name :
         {QString(kNotebooksFolder), QString(kNotesFolder), QString(kAttachmentsFolder),
          QString(kTrashedNotebooksFolder), QString(kNoteSettingsFolder), QString(kSnapshotsFolder)}) {
        if (!root.mkdir(name))
            return importFailure(QStringLiteral("Failed to create temp directory"));
    }

    // Every file belongs to the snapshot: a backup that silently lacks a note or an
    // attachment would only be found out when it is needed.
    auto write = [&root](const QString& entry, const QByteArray& bytes) {
        const QString problem = writeFile(root.filePath(entry), bytes);
        return problem.isEmpty() ? QString() : QStringLiteral("Failed to write %1: %2").arg(entry, problem);
    };

    const QList<Notebook> notebooks = state->notebooks()->getAll();
    for (const Notebook& notebook : notebooks) {
        const QString entry =
            QStringLiteral("notebooks/%1.json").arg(BackupRecords::recordFileName(notebook.id));
        const QString problem = write(entry, indented(BackupRecords::toJson(notebook)));
        if (!problem.isEmpty())
            return importFailure(problem);
    }
    for (const Notebook& notebook : state->notebooks()->getDeleted()) {
        const QString entry = QStringLiteral("%1/%2.json")
                                  .arg(kTrashedNotebooksFolder, BackupRecords::recordFileName(notebook.id));
        const QString problem = write(entry, indented(BackupRecords::toJson(notebook)));
        if (!problem.isEmpty())
            return importFailure(problem);
    }
    QList<Note> notes = state->notes()->getAll();
    notes += state->notes()->getDeleted();
    const QSet<QString> leftOutOfTodos = state->notes()->idsLeftOutOfTodos();
    for (const Note& note : qAsConst(notes)) {
        const QString fileName = BackupRecords::recordFileName(note.id) + QStringLiteral(".json");
        QString problem = write(QStringLiteral("notes/") + fileName, indented(BackupRecords::toJson(note)));
        if (problem.isEmpty())
            problem = write(QStringLiteral("%1/%2").arg(kNoteSettingsFolder, fileName),
                            indented(BackupRecords::settingsToJson(note, !leftOutOfTodos.contains(note.id))));
        if (!problem.isEmpty())
            return importFailure(problem);
        if (!state->snapshots())
            continue;
        for (const NoteSnapshot& snapshot : state->snapshots()->getByNoteId(note.id)) {
            problem = write(QStringLiteral("%1/%2.json")
                                .arg(kSnapshotsFolder, BackupRecords::recordFileName(snapshot.id)),
                            indented(BackupRecords::toJson(snapshot)));
            if (!problem.isEmpty())
                return importFailure(problem);
        }
    }

    const QString attachmentsDir = Platform::attachmentsDir();
    if (QFileInfo(attachmentsDir).isDir()) {
        for (const QString& name : ArchiveFiles::plainFileNames(attachmentsDir, {})) {
            QFile source(attachmentsDir + QLatin1Char('/') + name);
            if (!source.copy(root.filePath(QStringLiteral("attachments/") + name)))
                return importFailure(
                    QStringLiteral("Failed to copy attachment %1: %2").arg(name, source.errorString()));
        }
    }
    QJsonArray records;
    for (const Attachment& attachment : state->attachments()->getAll())
        records.append(BackupRecords::toJson(attachment));
    QString problem =
        write(kAttachmentRecords, indented(QJsonObject{{QLatin1String("attachments"), records}}));
    if (!problem.isEmpty())
        return importFailure(problem);

    QJsonObject manifest;
    manifest.insert(QLatin1String("version"), kBackupVersion);
    manifest.insert(QLatin1String("exportedAt"), DateUtil::toIso(QDateTime::currentDateTimeUtc()));
    manifest.insert(QLatin1String("noteCount"), int(notes.size()));
    manifest.insert(QLatin1String("notebookCount"), int(notebooks.size()));
    problem = write(kManifest, indented(manifest));
    if (!problem.isEmpty())
        return importFailure(problem);

    // The archive is made under a name of its own beside the destination and renamed
    // over it once complete: a failed run leaves the earlier backup as it was, and a
    // new backup holds nothing an older archive at the same path held (zip would
    // otherwise update that archive, keeping notes purged since). It holds every note,
    // so zip creates it readable by the user alone (see runTool).
    const QFileInfo target(destination);
    const QString finalPath = target.absoluteFilePath();
    const QString partPath =
        target.absolutePath() + QStringLiteral("/.ombrel-backup-%1.part").arg(UuidGenerator::create());
    QString zipErrors;
    if (!ArchiveFiles::runTool(QStringLiteral("zip"), {QStringLiteral("-r"), partPath, QStringLiteral(".")},
                               folder.path(), kToolTimeoutMs, &zipErrors)) {
        QFile::remove(partPath);
        return importFailure(QStringLiteral("Failed to create ZIP: %1").arg(zipErrors));
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partPath);
        return importFailure(QStringLiteral("Failed to save the backup as %1: %2").arg(finalPath, reason));
    }

    ImportResult result;
    result.imported = int(notes.size());
    return result;
}

ImportResult BackupService::importBackup(const QString& path, AppState* state, ImportMode mode, bool restore)
{
    if (!state || !state->notes() || !state->notebooks() || !state->attachments())
        return importFailure(QStringLiteral("The note store is not open"));

    QTemporaryDir work;
    if (!work.isValid())
        return importFailure(QStringLiteral("Failed to create temp directory"));
    const QString extracted = work.filePath(QStringLiteral("extracted"));
    if (!QDir().mkdir(extracted))
        return importFailure(QStringLiteral("Failed to create temp directory"));

    // unzip keeps every entry inside the folder it extracts to (it drops "../" and a
    // leading "/", and ends with a warning code, which counts as a failure here).
    const QString archive = ArchiveFiles::plainArchiveName(path, work.path(), QStringLiteral("backup.zip"));
    if (archive.isEmpty())
        return importFailure(QStringLiteral("Failed to extract backup"));
    bool toolFailed = false;
    const QString refused = unpackBackup(archive, extracted, &toolFailed);
    if (toolFailed)
        return importFailure(QStringLiteral("Failed to extract backup"));
    if (!refused.isEmpty())
        return importFailure(QStringLiteral("Failed to extract backup: %1").arg(refused));

    QByteArray manifest;
    if (!ArchiveFiles::readPlainFile(extracted + QLatin1Char('/') + kManifest,
                                     QFileInfo(extracted).canonicalFilePath(), &manifest))
        return importFailure(QStringLiteral("No manifest.json found"));

    ImportResult result;
    Restorer(state, extracted, mode, restore, &result).run();
    return result;
}
