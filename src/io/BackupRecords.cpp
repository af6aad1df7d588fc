/*
 * Turns notebooks, notes, attachments, snapshots and note settings into JSON objects for a backup,
 * and such objects back into values for a restore. Writers and readers meet only in the key names,
 * so a key changed on one side must change on the other, and archives already written keep the old
 * one. Notebook and note readers always return a value and leave checking the id to the caller,
 * while the other record readers return nothing when the ids will not do. Settings travel in a
 * record of their own and reach a note through applyTo. No files are touched here.
 */
#include "io/BackupRecords.h"

#include "core/DateUtil.h"
#include "core/Ids.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

QString text(const QJsonObject& object, QLatin1String key)
{
    // A missing key and a value of another type both give an empty string: an id written as the
    // number 5 reads as empty.
    return object.value(key).toString();
}

// An item the archive calls deleted stays deleted; when its time cannot be read it
// goes to the trash as of now, so the trash shows and empties it like any other.
std::optional<QDateTime> deletedFromJson(const QJsonObject& object)
{
    // A `deletedAt` that is missing, empty or not a string means the item is not deleted.
    const QString deleted = text(object, QLatin1String("deletedAt"));
    if (deleted.isEmpty())
        return std::nullopt;
    const QDateTime time = DateUtil::fromIso(deleted);
    return time.isValid() ? time : QDateTime::currentDateTimeUtc();
}

} // namespace

namespace BackupRecords {

QJsonObject toJson(const Notebook& notebook)
{
    QJsonObject object;
    object.insert(QLatin1String("id"), notebook.id);
    object.insert(QLatin1String("name"), notebook.name);
    object.insert(QLatin1String("isDefault"), notebook.isDefault);
    object.insert(QLatin1String("isShared"), notebook.isShared);
    object.insert(QLatin1String("ownerId"), notebook.ownerId);
    object.insert(QLatin1String("createdAt"), DateUtil::toIso(notebook.createdAt));
    object.insert(QLatin1String("updatedAt"), DateUtil::toIso(notebook.updatedAt));
    // The key is left out for a live notebook, because its presence with any text marks the item
    // as deleted when read back.
    if (notebook.deletedAt)
        object.insert(QLatin1String("deletedAt"), DateUtil::toIso(*notebook.deletedAt));
    object.insert(QLatin1String("version"), notebook.version);
    return object;
}

QJsonObject toJson(const Note& note)
{
    QJsonObject object;
    object.insert(QLatin1String("id"), note.id);
    object.insert(QLatin1String("notebookId"), note.notebookId);
    object.insert(QLatin1String("body"), note.body);
    object.insert(QLatin1String("createdAt"), DateUtil::toIso(note.createdAt));
    object.insert(QLatin1String("updatedAt"), DateUtil::toIso(note.updatedAt));
    object.insert(QLatin1String("modifiedAt"), DateUtil::toIso(note.modifiedAt));
    if (note.deletedAt)
        object.insert(QLatin1String("deletedAt"), DateUtil::toIso(*note.deletedAt));
    object.insert(QLatin1String("version"), note.version);
    return object;
}

QJsonObject toJson(const Attachment& attachment)
{
    QJsonObject object;
    object.insert(QLatin1String("id"), attachment.id);
    object.insert(QLatin1String("noteId"), attachment.noteId);
    object.insert(QLatin1String("filename"), attachment.filename);
    object.insert(QLatin1String("mimeType"), attachment.mimeType);
    // A double holds whole numbers exactly up to 2^53. attachmentFromJson does not read this value
    // back.
    object.insert(QLatin1String("sizeBytes"), double(attachment.sizeBytes));
    object.insert(QLatin1String("createdAt"), DateUtil::toIso(attachment.createdAt));
    return object;
}

Notebook notebookFromJson(const QJsonObject& object)
{
    Notebook notebook;
    notebook.id = text(object, QLatin1String("id"));
    notebook.name = text(object, QLatin1String("name"));
    notebook.isDefault = object.value(QLatin1String("isDefault")).toBool(false);
    notebook.isShared = object.value(QLatin1String("isShared")).toBool(false);
    notebook.ownerId = text(object, QLatin1String("ownerId"));
    notebook.createdAt = DateUtil::fromIso(text(object, QLatin1String("createdAt")));
    notebook.updatedAt = DateUtil::fromIso(text(object, QLatin1String("updatedAt")));
    // This alone decides whether the notebook is in the trash; the archive folder its record came
    // from is not known here.
    notebook.deletedAt = deletedFromJson(object);
    notebook.version = versionFromJson(object.value(QLatin1String("version")));
    return notebook;
}

Note noteFromJson(const QJsonObject& object)
{
    Note note;
    note.id = text(object, QLatin1String("id"));
    note.notebookId = text(object, QLatin1String("notebookId"));
    note.body = text(object, QLatin1String("body"));
    note.createdAt = DateUtil::fromIso(text(object, QLatin1String("createdAt")));
    note.updatedAt = DateUtil::fromIso(text(object, QLatin1String("updatedAt")));
    note.modifiedAt = DateUtil::fromIso(text(object, QLatin1String("modifiedAt")));
    // Also covers a time that cannot be read. `updatedAt` must be set before this, and if it is
    // invalid too, `modifiedAt` stays invalid.
    if (!note.modifiedAt.isValid())
        note.modifiedAt = note.updatedAt;
    note.deletedAt = deletedFromJson(object);
    note.version = versionFromJson(object.value(QLatin1String("version")));
    return note;
}

QJsonObject toJson(const NoteSnapshot& snapshot)
{
    QJsonObject object;
    object.insert(QLatin1String("id"), snapshot.id);
    object.insert(QLatin1String("noteId"), snapshot.noteId);
    object.insert(QLatin1String("version"), snapshot.version);
    object.insert(QLatin1String("body"), snapshot.body);
    object.insert(QLatin1String("createdAt"), DateUtil::toIso(snapshot.createdAt));
    return object;
}

// The to-do choice comes as an argument because the export works it out from the repository's list
// of left-out ids, not from the note. The note's id goes inside the record so that a restore can
// check that the settings belong to the note it looked them up for.
QJsonObject settingsToJson(const Note& note, bool includeInTodos)
{
    QJsonObject object;
    object.insert(QLatin1String("noteId"), note.id);
    object.insert(QLatin1String("includeInTodos"), includeInTodos);
    object.insert(QLatin1String("isSample"), note.isSample);
    object.insert(QLatin1String("ownerId"), note.ownerId);
    object.insert(QLatin1String("isShared"), note.isShared);
    object.insert(QLatin1String("permission"), note.permission);
    return object;
}

std::optional<NoteSnapshot> snapshotFromJson(const QJsonObject& object)
{
    NoteSnapshot snapshot;
    snapshot.id = text(object, QLatin1String("id"));
    snapshot.noteId = text(object, QLatin1String("noteId"));
    // Checked before anything else is read, as the restore uses both ids: one to find the note,
    // the other to see whether the store already has the snapshot.
    if (!Ids::isWellFormed(snapshot.id) || !Ids::isWellFormed(snapshot.noteId))
        return std::nullopt;
    snapshot.version = versionFromJson(object.value(QLatin1String("version")));
    snapshot.body = text(object, QLatin1String("body"));
    snapshot.createdAt = DateUtil::fromIso(text(object, QLatin1String("createdAt")));
    // Unlike a notebook or note, a snapshot never leaves its reader with an invalid time; the
    // moment of reading stands in.
    if (!snapshot.createdAt.isValid())
        snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

std::optional<NoteSettings> settingsFromJson(const QJsonObject& object)
{
    NoteSettings settings;
    settings.noteId = text(object, QLatin1String("noteId"));
    if (!Ids::isWellFormed(settings.noteId))
        return std::nullopt;
    // The only flag that defaults to true, as in NoteSettings: a record without the key keeps the
    // note in the to-dos.
    settings.includeInTodos = object.value(QLatin1String("includeInTodos")).toBool(true);
    settings.isSample = object.value(QLatin1String("isSample")).toBool(false);
    settings.ownerId = text(object, QLatin1String("ownerId"));
    settings.isShared = object.value(QLatin1String("isShared")).toBool(false);
    settings.permission = text(object, QLatin1String("permission"));
    return settings;
}

// Overwrites all four fields, so an empty owner or permission clears the one the note had. It does
// not compare `noteId` with the note, which the caller must have done, and it leaves out
// `includeInTodos`, which the restore hands to the repository once the note is written.
void NoteSettings::applyTo(Note* note) const
{
    note->isSample = isSample;
    note->ownerId = ownerId;
    note->isShared = isShared;
    note->permission = permission;
}

// For example 3 gives 3, while 2.5, -4 and the string "7" give 1, and 1e12 gives 2147483647 with a
// 32-bit int.
int versionFromJson(const QJsonValue& value)
{
    if (!value.isDouble())
        return 1;
    const double number = value.toDouble();
    // Infinity equals its own floor, so it needs the separate test; it gives 1, not the largest
    // int.
    if (!std::isfinite(number) || number != std::floor(number))
        return 1;
    constexpr double largest = double(std::numeric_limits<int>::max());
    // Must come before the cast: converting a double outside the range of int is undefined
    // behaviour.
    if (number >= largest)
        return std::numeric_limits<int>::max();
    return number < 1 ? 1 : int(number);
}

std::optional<Attachment> attachmentFromJson(const QJsonObject& object)
{
    Attachment attachment;
    attachment.id = text(object, QLatin1String("id"));
    attachment.noteId = text(object, QLatin1String("noteId"));
    // The note's id only has to be present, because the restore looks it up in the store and
    // passes over an attachment whose note is not there. The attachment's own id is held to the
    // stricter rule since it becomes part of a path.
    if (!Ids::isWellFormed(attachment.id) || attachment.noteId.isEmpty())
        return std::nullopt;
    attachment.filename = text(object, QLatin1String("filename"));
    attachment.mimeType = text(object, QLatin1String("mimeType"));
    attachment.createdAt = DateUtil::fromIso(text(object, QLatin1String("createdAt")));
    if (!attachment.createdAt.isValid())
        attachment.createdAt = QDateTime::currentDateTimeUtc();
    return attachment;
}

QString recordFileName(const QString& id)
{
    if (Ids::isWellFormed(id))
        return id;
    // The digest is 40 characters of 0-9 and a-f, so it holds no slash or dot. Export and settings
    // lookup both take their names from here and must agree, or a restore would not find a note's
    // settings. The id cannot be recovered from the digest; it is read from inside the record.
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace BackupRecords
