#pragma once

#include "core/Attachment.h"
#include "core/Note.h"
#include "core/NoteSnapshot.h"
#include "core/Notebook.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON records of a backup archive: one object per notebook and per note, and one
// per attachment in the attachments list. What is read back comes from outside (an
// archive may come from anywhere), so every reader takes any object.
namespace BackupRecords {

// What a note record leaves out and a restore must keep: the "Include in To-Dos"
// choice and the note's standing (a sample, a note shared with or by the user).
struct NoteSettings {
    QString noteId;
    bool includeInTodos = true;
    bool isSample = false;
    QString ownerId;
    bool isShared = false;
    QString permission;

    // Gives `note` the standing these settings record.
    void applyTo(Note* note) const;
};

QJsonObject toJson(const Notebook& notebook);
QJsonObject toJson(const Note& note);
QJsonObject toJson(const Attachment& attachment);
QJsonObject toJson(const NoteSnapshot& snapshot);
QJsonObject settingsToJson(const Note& note, bool includeInTodos);

// A missing or mistyped value reads as empty, false, an invalid time or version 1; a
// version beyond what an int holds reads as the largest one. A note without
// "modifiedAt" was last modified when it was last updated.
Notebook notebookFromJson(const QJsonObject& object);
Note noteFromJson(const QJsonObject& object);
// Nothing for a record whose ids are not well-formed.
std::optional<NoteSnapshot> snapshotFromJson(const QJsonObject& object);
std::optional<NoteSettings> settingsFromJson(const QJsonObject& object);

// A version as an archive gives it: a whole number held to 1 .. the largest int.
int versionFromJson(const QJsonValue& value);
// Nothing for a record whose id could not name its file in the store or that names no
// note. The size is left 0: only the stored file can tell it.
std::optional<Attachment> attachmentFromJson(const QJsonObject& object);

// The file name of a record in the archive: the id itself when it is well-formed, else
// its digest, so no id can point a file outside its folder.
QString recordFileName(const QString& id);
} // namespace BackupRecords
