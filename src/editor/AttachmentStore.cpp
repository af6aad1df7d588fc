/*
 * Moves attachment bytes between the outside world and the repository, which holds both the files
 * and their records. Incoming bytes, whether read from a path or handed over directly, are checked
 * for emptiness, given a MIME type and passed to one shared routine that builds the record.
 * Outgoing bytes are loaded by attachment id and written to a chosen target or a temporary copy.
 * Each failing path emits `failed` before it returns an empty result, so directly connected slots
 * run before the caller sees that result.
 */
#include "editor/AttachmentStore.h"

#include "core/AttachmentRepository.h"
#include "core/UuidGenerator.h"
#include "editor/AttachmentTempCopy.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

AttachmentStore::AttachmentStore(AttachmentRepository* repository, QObject* parent)
    : QObject(parent), m_repository(repository)
{
}

std::optional<Attachment> AttachmentStore::addFile(const QString& noteId, const QString& path)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "insertAttachmentFromPath: can't open" << path;
        // Both values go into one arg() call, so a path such as "a%2.txt" keeps its "%2" instead
        // of having the error text put there.
        emit failed(tr("%1 could not be read: %2").arg(shownPath, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        emit failed(tr("%1 is empty: there is nothing to attach.").arg(shownPath));
        return std::nullopt;
    }

    // Only the last path component becomes the stored name: "/tmp/x/photo.png" is kept as
    // "photo.png", while the messages still show the full path.
    return store(noteId, QFileInfo(path).fileName(), QMimeDatabase().mimeTypeForFile(path).name(), bytes,
                 shownPath);
}

std::optional<Attachment> AttachmentStore::addBytes(const QString& noteId, const QString& fileName,
                                                    const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        emit failed(tr("%1 is empty: there is nothing to attach.").arg(fileName));
        return std::nullopt;
    }
    // There is no file on disk to inspect here, so the type is worked out from the name and the
    // bytes together.
    return store(noteId, fileName, QMimeDatabase().mimeTypeForFileNameAndData(fileName, bytes).name(), bytes,
                 fileName);
}

std::optional<Attachment> AttachmentStore::store(const QString& noteId, const QString& fileName,
                                                 const QString& mimeType, const QByteArray& bytes,
                                                 const QString& shownPath)
{
    Attachment record;
    record.id = UuidGenerator::create();
    record.noteId = noteId;
    record.filename = fileName;
    record.mimeType = mimeType;
    record.sizeBytes = bytes.size();
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.syncStatus = SyncStatus::Pending;

    // The id is new, so whatever lies under its name afterwards is this file's doing.
    switch (m_repository->store(record, bytes)) {
    case AttachmentRepository::StoreResult::Stored:
        return record;
    case AttachmentRepository::StoreResult::FileRefused:
        qWarning() << "insertAttachmentFromPath: saveFile failed";
        emit failed(tr("%1 could not be stored with the note: %2").arg(shownPath, m_repository->lastError()));
        break;
    case AttachmentRepository::StoreResult::RecordRefused:
        qWarning() << "insertAttachmentFromPath: insert failed";
        emit failed(tr("%1 could not be added to the note: %2").arg(shownPath, m_repository->lastError()));
        break;
    }
    return std::nullopt;
}

bool AttachmentStore::saveCopy(const QString& attachmentId, const QString& target)
{
    // Loading comes before the target is opened, because opening truncates it: a missing
    // attachment must leave an existing target file untouched.
    const QByteArray bytes = m_repository->loadFile(attachmentId);
    // Missing and zero-length files are treated alike; both add methods refuse empty input, so an
    // attachment stored through this class has at least one byte.
    if (bytes.isEmpty()) {
        qWarning() << "saveAttachmentAs: empty/missing file for" << attachmentId;
        emit failed(tr("The attachment's file is missing."));
        return false;
    }

    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "saveAttachmentAs: open failed" << file.errorString();
        emit failed(tr("Could not write %1:\n%2").arg(QDir::toNativeSeparators(target), file.errorString()));
        return false;
    }
    const qint64 written = file.write(bytes);
    // A full count from write() only shows that the bytes were accepted, possibly into a buffer;
    // the flush tells whether they could be handed to the system.
    const bool flushed = file.flush();
    file.close();
    if (written != bytes.size() || !flushed || file.error() != QFileDevice::NoError) {
        // A disk that filled up leaves a truncated copy; the user must not trust it.
        qWarning() << "saveAttachmentAs: short write for" << target << written << "/" << bytes.size();
        emit failed(tr("The attachment was not saved completely to %1:\n%2")
                        .arg(QDir::toNativeSeparators(target), file.errorString()));
        return false;
    }
    return true;
}

QString AttachmentStore::temporaryCopy(const QString& attachmentId, const QString& fileName,
                                       const char* logLabel)
{
    const QByteArray bytes = m_repository->loadFile(attachmentId);
    if (bytes.isEmpty()) {
        emit failed(tr("The attachment's file is missing."));
        return QString();
    }
    const QString path = AttachmentTempCopy::write(attachmentId, fileName, bytes, logLabel);
    // An empty path is the failure value of the copy step and is passed on to the caller
    // unchanged, after the signal.
    if (path.isEmpty())
        emit failed(tr("The attachment could not be copied to the temporary folder."));
    return path;
}
