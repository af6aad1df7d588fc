#pragma once

#include "core/SyncStatus.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// The record of one attached file. The bytes live in the attachments folder in a
// file named by `id` (see AttachmentRepository::filePath).
struct Attachment {
    QString id;
    QString noteId;
    QString filename;
    QString mimeType;
    qint64 sizeBytes = 0;
    QDateTime createdAt;
    SyncStatus syncStatus = SyncStatus::Pending;

    bool isImage() const { return mimeType.startsWith(QLatin1String("image/")); }
};

Q_DECLARE_METATYPE(Attachment)
