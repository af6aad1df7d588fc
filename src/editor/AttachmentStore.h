#pragma once

#include "core/Attachment.h"

#include <QObject>
#include <QString>

#include <optional>

class AttachmentRepository;

// The file work behind the editor's attachments: a chosen or dropped file stored as an
// attachment of a note, an attachment's file saved elsewhere, and the temporary copies
// the desktop's handler opens and the clipboard carries. Record and file are stored
// together: a file whose record the database refuses is removed again, so the
// attachment folder keeps no file that no record names. Every failure is reported
// through `failed`, in words for the user; the window shows them.
class AttachmentStore : public QObject
{
    Q_OBJECT

public:
    explicit AttachmentStore(AttachmentRepository* repository, QObject* parent = nullptr);

    AttachmentRepository* repository() const { return m_repository; }

    // Stores the file at `path` as a new attachment of note `noteId`: its bytes in the
    // attachment folder, then its record. The new record; none after `failed`.
    std::optional<Attachment> addFile(const QString& noteId, const QString& path);
    // The same for bytes that come from no file (a pasted image), stored under
    // `fileName`.
    std::optional<Attachment> addBytes(const QString& noteId, const QString& fileName,
                                       const QByteArray& bytes);
    // Writes the attachment's bytes to `target`, replacing that file; false after
    // `failed`.
    bool saveCopy(const QString& attachmentId, const QString& target);
    // A private temporary copy of the attachment under its stored name (see
    // AttachmentTempCopy), logged under `logLabel`; "" after `failed`.
    QString temporaryCopy(const QString& attachmentId, const QString& fileName, const char* logLabel);

signals:
    void failed(const QString& reason);

private:
    // The bytes in the attachment folder, then the record; `shownPath` names the source
    // in the failure messages.
    std::optional<Attachment> store(const QString& noteId, const QString& fileName, const QString& mimeType,
                                    const QByteArray& bytes, const QString& shownPath);

    AttachmentRepository* const m_repository;
};
