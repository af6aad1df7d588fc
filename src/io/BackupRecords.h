#pragma once

#include "core/Attachment.h"
#include "core/Note.h"
#include "core/Notebook.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON records of a backup archive: one object per notebook and per note, and one
// per attachment in the attachments list. What is read back comes from outside (an
// archive may come from anywhere), so every reader takes any object.
namespace BackupRecords {
QJsonObject toJson(const Notebook& notebook);
QJsonObject toJson(const Note& note);
QJsonObject toJson(const Attachment& attachment);

// A missing or mistyped value reads as empty, false, an invalid time or version 1.
Notebook notebookFromJson(const QJsonObject& object);
Note noteFromJson(const QJsonObject& object);
// Nothing for a record whose id could not name its file in the store or that names no
// note. The size is left 0: only the stored file can tell it.
std::optional<Attachment> attachmentFromJson(const QJsonObject& object);

// The file name of a record in the archive: the id itself when it is well-formed, else
// its digest, so no id can point a file outside its folder.
QString recordFileName(const QString& id);
} // namespace BackupRecords
