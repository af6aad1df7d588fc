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
#include "io/ZipDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int kExtractTimeoutMs = 30000;

// The member `name` of the extracted archive in `dir`. Names come from the archive's
// own index, so only a name that is the path of a regular file inside the folder is
// read: no absolute name, no "..", and no symbolic link anywhere on the way, not even
// one that unzip restored pointing back inside. Anything else, or a file above
// `maxBytes`, reads as empty.
QByteArray readZipEntry(const QDir& dir, const QString& name, qint64 maxBytes)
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
    if (!ArchiveFiles::readPlainFile(path, root, &bytes, maxBytes))
        return {};
    return bytes;
}

qint64 textCap(const ZipMember&)
{
    return ArchiveFiles::kMaxTextMemberBytes;
}

qint64 fileCap(const ZipMember&)
{
    return ArchiveFiles::kMaxFileMemberBytes;
}

// The archive as its directory lists it, unpacked only a part at a time: the index,
// then the notebooks and notes it names, then the attachments those notes name. No
// member the import does not read reaches the disk, and each part is judged by the
// sizes it declares before it is unpacked.
class NsxArchive
{
public:
    NsxArchive(const QString& path, const QString& workFolder, const QString& target)
        : m_path(QFileInfo(path).absoluteFilePath()), m_target(target)
    {
        m_deadline.start();
        const ZipListing listing = ZipDirectory::read(m_path);
        if (!listing.ok()) {
            m_error = QStringLiteral("%1 (%2)").arg(listing.error, m_path);
            return;
        }
        m_error = ArchiveFiles::unsafeMemberName(listing);
        if (!m_error.isEmpty())
            return;
        for (const ZipMember& member : listing.members) {
            if (member.isFolder)
                continue;
            // A name listed twice is unpacked once, as large as the larger of the two.
            auto it = m_members.find(member.name);
            if (it == m_members.end() || it->size < member.size)
                m_members.insert(member.name, member);
        }
        for (const ZipMember& member : listing.members) {
            if (member.encrypted) {
                m_error = ArchiveFiles::refusal({member}, textCap, m_target);
                return;
            }
        }
        // An absolute path never reads as one of unzip's options; the file is handed
        // over by a link of a plain name, so no wildcard in its name is read.
        m_link = ArchiveFiles::plainArchiveName(m_path, workFolder, QStringLiteral("archive.nsx"));
        if (m_link.isEmpty())
            m_error = QStringLiteral("The archive cannot be read from the temporary folder");
    }

    // Why the archive cannot be read at all; empty when it can.
    QString error() const { return m_error; }

    // The listed member a name of the index stands for ("./a" is "a"); empty for none.
    QString memberFor(const QString& name) const
    {
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
            return QString();
        const QString cleaned = QDir::cleanPath(name);
        return m_members.contains(cleaned) ? cleaned : QString();
    }

    // Unpacks those of `names` that are listed and not unpacked yet, each judged by
    // `capOf`. False, with why, when they are refused or unzip failed.
    bool unpack(const QStringList& names, qint64 (*capOf)(const ZipMember&), QString* error)
    {
        QList<ZipMember> selected;
        QStringList patterns;
        for (const QString& name : names) {
            const QString member = memberFor(name);
            if (member.isEmpty() || m_unpacked.contains(member))
                continue;
            m_unpacked.insert(member);
            selected.append(m_members.value(member));
            patterns.append(ArchiveFiles::literalPattern(member));
        }
        if (patterns.isEmpty())
            return true;
        *error = ArchiveFiles::refusal(selected, capOf, m_target, m_unpackedBytes);
        if (!error->isEmpty())
            return false;
        for (const ZipMember& member : qAsConst(selected))
            m_unpackedBytes += qint64(member.size);
        const int left = int(std::max<qint64>(1, kExtractTimeoutMs - m_deadline.elapsed()));
        const bool ran = ArchiveFiles::unzipMembers(m_link, patterns, m_target, left,
                                                    ArchiveFiles::kMaxFileMemberBytes, error);
        error->replace(m_link, m_path); // the user knows the file by the name they chose
        return ran;
    }

private:
    const QString m_path;
    const QString m_target;
    QString m_link;
    QString m_error;
    QHash<QString, ZipMember> m_members;
    QSet<QString> m_unpacked;
    qint64 m_unpackedBytes = 0;
    QElapsedTimer m_deadline;
};

// The names of `names` without repeats, in their first order: an index that names a
// member twice stands for one item.
QStringList once(const QStringList& names)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& name : names) {
        const QString key = QDir::cleanPath(name);
        if (!name.isEmpty() && seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(name);
    }
    return unique;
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

    NsxArchive archive(path, work.path(), extracted);
    if (!archive.error().isEmpty())
        return importFailure(QStringLiteral("Failed to extract archive: %1").arg(archive.error()));
    QString toolErrors;
    if (!archive.unpack({QStringLiteral("config.json")}, textCap, &toolErrors))
        return importFailure(QStringLiteral("Failed to extract archive: %1").arg(toolErrors));

    const QDir dir(extracted);
    const QByteArray config =
        readZipEntry(dir, QStringLiteral("config.json"), ArchiveFiles::kMaxTextMemberBytes);
    if (config.isEmpty())
        return importFailure(QStringLiteral("No config.json found in archive"));
    NoteStationIndex index = NoteStationReader::readIndex(config);
    index.notebooks = once(index.notebooks);
    index.notes = once(index.notes);
    if (!archive.unpack(index.notebooks + index.notes, textCap, &toolErrors))
        return importFailure(QStringLiteral("Failed to extract archive: %1").arg(toolErrors));

    // The attachments the notes name, and no other member.
    QStringList dataMembers;
    for (const QString& member : qAsConst(index.notes)) {
        const QByteArray bytes = readZipEntry(dir, member, ArchiveFiles::kMaxTextMemberBytes);
        if (bytes.isEmpty())
            continue;
        for (const NoteStationAttachment& described :
             NoteStationReader::readNote(bytes, QDateTime::currentDateTimeUtc()).attachments)
            dataMembers.append(described.dataMember);
    }
    if (!archive.unpack(dataMembers, fileCap, &toolErrors))
        return importFailure(QStringLiteral("Failed to extract archive: %1").arg(toolErrors));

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
                const QByteArray bytes = readZipEntry(dir, member, ArchiveFiles::kMaxTextMemberBytes);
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
            const QByteArray bytes = readZipEntry(dir, member, ArchiveFiles::kMaxTextMemberBytes);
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
                const QByteArray data =
                    readZipEntry(dir, described.dataMember, ArchiveFiles::kMaxFileMemberBytes);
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
