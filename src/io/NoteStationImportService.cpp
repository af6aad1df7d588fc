#include "io/NoteStationImportService.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "hub/AppState.h"
#include "io/ArchiveFiles.h"
#include "io/NoteStationReader.h"
#include "io/StoreBatch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSignalBlocker>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int kExtractTimeoutMs = 30000;

// The member `name` of the extracted archive in `dir`. Names come from the archive's
// own index, so only a name that is the path of a regular file inside the folder is
// read: no absolute name, no "..", and no symbolic link anywhere on the way, not even
// one that unzip restored pointing back inside. Anything else reads as empty.
QByteArray readZipEntry(const QDir& dir, const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(u'\0')) ||
        name.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return {};
    const QString root = dir.canonicalPath();
    if (root.isEmpty())
        return {};
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    if (QFileInfo(path).canonicalFilePath() != path)
        return {};
    QByteArray bytes;
    if (!ArchiveFiles::readPlainFile(path, root, &bytes))
        return {};
    return bytes;
}

// Runs unzip on `archive` into `target`, waiting at most kExtractTimeoutMs; false, with
// what it wrote to its standard error, when that failed.
bool extractArchive(const QString& archive, const QString& workFolder, const QString& target, QString* errors)
{
    // An absolute path never reads as one of unzip's options; a file that is there is
    // handed over by a link of a plain name, so no wildcard in its name is read.
    const QString absolute = QFileInfo(archive).absoluteFilePath();
    const QString link =
        QFileInfo(absolute).isFile()
            ? ArchiveFiles::plainArchiveName(absolute, workFolder, QStringLiteral("archive.nsx"))
            : QString();
    const bool ran = ArchiveFiles::runTool(
        QStringLiteral("unzip"),
        {QStringLiteral("-o"), link.isEmpty() ? absolute : link, QStringLiteral("-d"), target}, QString(),
        kExtractTimeoutMs, errors);
    if (!link.isEmpty()) // the user knows the file by the name they chose
        errors->replace(link, absolute);
    return ran;
}

} // namespace

ImportResult NoteStationImportService::import(const QString& path, AppState* appState,
                                              ProgressCallback progress)
{
    reportProgress(progress, 0, 0, tr("Extracting archive..."));

    NoteRepository* const notes = appState ? appState->notes() : nullptr;
    NotebookRepository* const notebooks = appState ? appState->notebooks() : nullptr;
    AttachmentRepository* const attachments = appState ? appState->attachments() : nullptr;
    if (!notes || !notebooks || !attachments)
        return importFailure(QStringLiteral("The note store is not open"));

    QTemporaryDir work;
    if (!work.isValid())
        return importFailure(QStringLiteral("Failed to create temp directory"));
    // The archive's members land in a folder of their own, apart from the link to the
    // archive, so that no member can take the link's place.
    const QString extracted = work.filePath(QStringLiteral("extracted"));
    if (!QDir().mkdir(extracted))
        return importFailure(QStringLiteral("Failed to create temp directory"));

    QString toolErrors;
    if (!extractArchive(path, work.path(), extracted, &toolErrors))
        return importFailure(QStringLiteral("Failed to extract archive: %1").arg(toolErrors));

    const QDir dir(extracted);
    const QByteArray config = readZipEntry(dir, QStringLiteral("config.json"));
    if (config.isEmpty())
        return importFailure(QStringLiteral("No config.json found in archive"));
    const NoteStationIndex index = NoteStationReader::readIndex(config);

    ImportResult result;
    // Views and the sync hear of the import once, at its end, not once per row.
    bool wroteNotebooks = false;
    {
        const QSignalBlocker blockNotes(notes);
        const QSignalBlocker blockNotebooks(notebooks);
        const QSignalBlocker blockAttachments(attachments);

        QHash<QString, QString> notebookIds; // member name -> new notebook id
        {
            ImportResult notebookCounts; // notebooks are not counted in the result
            StoreBatch batch(notes, &notebookCounts, int(index.notebooks.size()) + 1);
            batch.begin();
            for (const QString& member : index.notebooks) {
                const QByteArray bytes = readZipEntry(dir, member);
                if (bytes.isEmpty())
                    continue;
                const NoteStationNotebook read =
                    NoteStationReader::readNotebook(bytes, QDateTime::currentDateTimeUtc());
                Notebook notebook;
                notebook.id = UuidGenerator::create();
                notebook.name = read.name;
                notebook.createdAt = read.createdAt;
                notebook.updatedAt = read.updatedAt;
                if (notebooks->insert(notebook))
                    notebookIds.insert(member, notebook.id);
            }
            // Notebooks whose rows were lost with their transaction cannot hold notes.
            if (!batch.commit())
                notebookIds.clear();
            wroteNotebooks = !notebookIds.isEmpty();
        }

        const int total = int(index.notes.size());
        reportProgress(progress, 0, total, tr("Importing %1 notes...").arg(total));

        StoreBatch batch(notes, &result);
        int current = 0;
        for (const QString& member : index.notes) {
            ++current;
            const QByteArray bytes = readZipEntry(dir, member);
            if (bytes.isEmpty()) {
                ++result.errors;
                continue;
            }
            const NoteStationNote item = NoteStationReader::readNote(bytes, QDateTime::currentDateTimeUtc());
            reportProgress(progress, current, total,
                           tr("Importing: %1").arg(item.title.isEmpty() ? tr("(untitled)") : item.title));

            const QString noteId = UuidGenerator::create();
            QList<StagedAttachment> staged;
            QMap<QString, QString> attachmentIds; // ref -> attachment id, in ref order
            for (const NoteStationAttachment& described : item.attachments) {
                const QByteArray data = readZipEntry(dir, described.dataMember);
                if (data.isEmpty())
                    continue;
                StagedAttachment attachment;
                attachment.attachment.id = UuidGenerator::create();
                attachment.attachment.noteId = noteId;
                attachment.attachment.filename = described.filename;
                attachment.attachment.mimeType = described.mimeType;
                attachment.attachment.sizeBytes = data.size();
                attachment.attachment.createdAt = QDateTime::currentDateTimeUtc();
                attachment.data = data;
                if (!described.ref.isEmpty())
                    attachmentIds.insert(described.ref, attachment.attachment.id);
                staged.append(attachment);
            }

            Note note;
            note.id = noteId;
            note.notebookId = notebookIds.value(item.parentId);
            note.body = NoteStationReader::noteBody(item, attachmentIds);
            note.createdAt = item.createdAt;
            note.updatedAt = item.updatedAt;
            note.modifiedAt = note.updatedAt;

            batch.storeNote(note, staged, attachments);
        }
        batch.commit();
    }

    if (result.imported > 0)
        notes->emitNotesChanged();
    if (wroteNotebooks)
        notebooks->emitNotebooksChanged();
    return result;
}
