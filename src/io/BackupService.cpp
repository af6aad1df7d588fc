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
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/ArchiveFiles.h"
#include "io/BackupRecords.h"
#include "io/StoreBatch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr QLatin1String kManifest("manifest.json");
constexpr QLatin1String kNotebooksFolder("notebooks");
constexpr QLatin1String kNotesFolder("notes");
constexpr QLatin1String kAttachmentsFolder("attachments");
constexpr QLatin1String kAttachmentRecords("attachments.json");

// Empty on success, else why the file could not be written.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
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
    *readable = ArchiveFiles::readPlainFile(path, canonicalRoot, &bytes);
    return QJsonDocument::fromJson(bytes).object();
}

// Restoring notebooks and notes: what to do with an archive item, by the rules of the
// mode and, for a restore, of bringing everything back.
enum class Action { Insert, Update, Skip };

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
        return localUpdated >= archiveUpdated ? Action::Skip : Action::Update;
    }
    return Action::Skip;
}

class Restorer
{
public:
    Restorer(AppState* state, const QString& root, ImportMode mode, bool restore, ImportResult* result)
        : m_notes(state->notes()), m_notebooks(state->notebooks()), m_attachments(state->attachments()),
          m_root(root), m_canonicalRoot(QFileInfo(root).canonicalFilePath()), m_mode(mode),
          m_restore(restore), m_result(result), m_batch(m_notes, result)
    {
    }

    void run()
    {
        {
            // The views and the sync hear of the whole restore once, at its end.
            const QSignalBlocker blockNotes(m_notes);
            const QSignalBlocker blockNotebooks(m_notebooks);
            const QSignalBlocker blockAttachments(m_attachments);
            forEachObject(kNotebooksFolder, [this](const QJsonObject& object) { restoreNotebook(object); });
            forEachObject(kNotesFolder, [this](const QJsonObject& object) { restoreNote(object); });
            m_batch.commit();
            copyAttachmentFiles();
            restoreAttachmentRecords();
            m_batch.commit();
        }
        if (m_result->imported > 0) {
            m_notes->emitNotesChanged();
            m_notebooks->emitNotebooksChanged();
        }
    }

private:
    template <typename Handle> void forEachObject(QLatin1String folderName, Handle handle)
    {
        const QString folder = m_root + QLatin1Char('/') + folderName;
        for (const QString& name : ArchiveFiles::plainFileNames(folder, {QStringLiteral("*.json")})) {
            bool readable = false;
            const QJsonObject object =
                readObject(folder + QLatin1Char('/') + name, m_canonicalRoot, &readable);
            if (!readable)
                continue;
            m_batch.begin();
            handle(object);
            m_batch.itemDone();
        }
    }

    void counted(bool written)
    {
        if (written)
            m_batch.wroteItem();
        else
            ++m_result->errors;
    }

    void restoreNotebook(const QJsonObject& object)
    {
        Notebook notebook = BackupRecords::notebookFromJson(object);
        if (notebook.id.isEmpty()) {
            ++m_result->errors;
            return;
        }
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

    void restoreNote(const QJsonObject& object)
    {
        Note note = BackupRecords::noteFromJson(object);
        if (note.id.isEmpty()) {
            ++m_result->errors;
            return;
        }
        const std::optional<Note> local = m_notes->getById(note.id);
        Action action;
        if (m_restore) {
            action = local ? Action::Update : Action::Insert;
            note.version = std::max(local ? local->version : 0, note.version) + 1;
        } else {
            action = plainImportAction(local.has_value(), m_mode, local ? local->updatedAt : QDateTime(),
                                       note.updatedAt);
        }
        note.syncStatus = SyncStatus::Pending;
        switch (action) {
        case Action::Insert:
            counted(m_notes->insert(note));
            break;
        case Action::Update:
            counted(m_notes->update(note));
            break;
        case Action::Skip:
            ++m_result->skipped;
            break;
        }
    }

    // Files are named by attachment ids; only well-formed ids are taken, so no name can
    // leave the attachments folder. A file the store already has keeps its bytes.
    void copyAttachmentFiles()
    {
        const QString folder = m_root + QLatin1Char('/') + kAttachmentsFolder;
        for (const QString& name : ArchiveFiles::plainFileNames(folder, {})) {
            if (!Ids::isWellFormed(name))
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

    // The records make the copied files attachments of their notes again; an archive
    // without them (one written before they were kept) brings back the files alone.
    void restoreAttachmentRecords()
    {
        bool readable = false;
        const QJsonObject records =
            readObject(m_root + QLatin1Char('/') + kAttachmentRecords, m_canonicalRoot, &readable);
        if (!readable)
            return;
        for (const QJsonValue& value : records.value(QLatin1String("attachments")).toArray()) {
            std::optional<Attachment> attachment = BackupRecords::attachmentFromJson(value.toObject());
            if (!attachment || m_attachments->getById(attachment->id) ||
                !m_notes->getById(attachment->noteId))
                continue;
            const QFileInfo file(m_attachments->filePath(attachment->id));
            if (!file.isFile())
                continue;
            // The size of the file as stored, whatever the record says.
            attachment->sizeBytes = file.size();
            m_batch.begin();
            if (m_attachments->insert(*attachment))
                m_batch.wroteAttachment(QString());
            m_batch.itemDone();
        }
    }

    NoteRepository* const m_notes;
    NotebookRepository* const m_notebooks;
    AttachmentRepository* const m_attachments;
    const QString m_root;
    const QString m_canonicalRoot;
    const ImportMode m_mode;
    const bool m_restore;
    ImportResult* const m_result;
    StoreBatch m_batch;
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
         {QString(kNotebooksFolder), QString(kNotesFolder), QString(kAttachmentsFolder)}) {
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
    QList<Note> notes = state->notes()->getAll();
    notes += state->notes()->getDeleted();
    for (const Note& note : qAsConst(notes)) {
        const QString entry = QStringLiteral("notes/%1.json").arg(BackupRecords::recordFileName(note.id));
        const QString problem = write(entry, indented(BackupRecords::toJson(note)));
        if (!problem.isEmpty())
            return importFailure(problem);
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
    // otherwise update that archive, keeping notes purged since).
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
    if (target.exists())
        QFile::setPermissions(partPath, QFile::permissions(finalPath));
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
    if (archive.isEmpty() ||
        !ArchiveFiles::runTool(QStringLiteral("unzip"),
                               {QStringLiteral("-o"), archive, QStringLiteral("-d"), extracted}, QString(),
                               kToolTimeoutMs, nullptr))
        return importFailure(QStringLiteral("Failed to extract backup"));

    QByteArray manifest;
    if (!ArchiveFiles::readPlainFile(extracted + QLatin1Char('/') + kManifest,
                                     QFileInfo(extracted).canonicalFilePath(), &manifest))
        return importFailure(QStringLiteral("No manifest.json found"));

    ImportResult result;
    Restorer(state, extracted, mode, restore, &result).run();
    return result;
}
