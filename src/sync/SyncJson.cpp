/*
 * Translates between the sync service's JSON and the local records, one function per record and
 * direction, sharing no state. The readers do not reject bad input: a missing or wrongly typed
 * field becomes an empty text, 0, false or an invalid time, so a caller that needs a field has to
 * check it. Records read here are marked Synced, which makes them the service's copy and not a
 * local change. The writers only build objects; sending them and storing the outcome is left to
 * the caller.
 */
#include "sync/SyncJson.h"

#include <QJsonArray>

namespace SyncJson {

namespace {

QString readString(const QJsonObject& object, const char* key)
{
    // A missing key or a value that is not a string gives an empty string, so the two cannot be
    // told apart afterwards.
    return object.value(QLatin1String(key)).toString();
}

} // namespace

QDateTime readTime(const QJsonValue& value)
{
    // For example, the number 1500 becomes 1970-01-01 00:00:01.500 UTC.
    if (value.isDouble())
        return QDateTime::fromMSecsSinceEpoch(value.toInteger(), Qt::UTC);
    const QString text = value.toString();
    if (text.isEmpty())
        return QDateTime();
    // "2024-05-01T12:00:00.000+02:00" comes out as 10:00 UTC; text that does not parse gives an
    // invalid time.
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

qint64 toMs(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

Note noteFromJson(const QJsonObject& o)
{
    Note note;
    note.id = readString(o, "id");
    note.notebookId = readString(o, "notebook_id");
    note.body = readString(o, "body");
    const QJsonValue version = o.value(QLatin1String("version"));
    // A version that is absent or not a number becomes 0.
    note.version = version.isDouble() ? int(version.toInteger()) : 0;
    note.createdAt = readTime(o.value(QLatin1String("created_at")));
    note.updatedAt = readTime(o.value(QLatin1String("updated_at")));
    note.modifiedAt = readTime(o.value(QLatin1String("modified_at")));
    const QJsonValue deletedAt = o.value(QLatin1String("deleted_at"));
    // An absent key and an explicit null both leave deletedAt unset. That matters because
    // noteChange takes a set deletedAt as a deletion, whatever time it holds.
    if (!deletedAt.isUndefined() && !deletedAt.isNull())
        note.deletedAt = readTime(deletedAt);
    note.ownerId = readString(o, "owner_id");
    note.isShared = o.value(QLatin1String("is_shared")).toBool(false);
    note.permission = readString(o, "permission");
    note.syncStatus = SyncStatus::Synced;
    return note;
}

Notebook notebookFromJson(const QJsonObject& o)
{
    Notebook notebook;
    notebook.id = readString(o, "id");
    notebook.name = readString(o, "name");
    notebook.isDefault = o.value(QLatin1String("is_default")).toBool(false);
    notebook.isShared = o.value(QLatin1String("is_shared")).toBool(false);
    notebook.version = int(o.value(QLatin1String("version")).toInteger(0));
    // Notebook times are read as numbers only, without readTime: a missing or textual value
    // becomes 0 and so the epoch itself, which is a valid time.
    notebook.createdAt =
        QDateTime::fromMSecsSinceEpoch(o.value(QLatin1String("created_at")).toInteger(0), Qt::UTC);
    notebook.updatedAt =
        QDateTime::fromMSecsSinceEpoch(o.value(QLatin1String("updated_at")).toInteger(0), Qt::UTC);
    notebook.syncStatus = SyncStatus::Synced;
    return notebook;
}

Attachment attachmentFromJson(const QJsonObject& o)
{
    Attachment attachment;
    attachment.id = readString(o, "id");
    attachment.noteId = readString(o, "note_id");
    attachment.filename = readString(o, "filename");
    attachment.mimeType = readString(o, "mime_type");
    attachment.sizeBytes = o.value(QLatin1String("size_bytes")).toInteger(0);
    attachment.createdAt = readTime(o.value(QLatin1String("created_at")));
    attachment.syncStatus = SyncStatus::Synced;
    return attachment;
}

QJsonObject noteChange(const Note& note)
{
    QJsonObject data;
    data.insert(QStringLiteral("body"), note.body);
    // A note in no notebook is sent without the key, not with an empty id.
    if (!note.notebookId.isEmpty())
        data.insert(QStringLiteral("notebook_id"), note.notebookId);
    data.insert(QStringLiteral("created_at"), toMs(note.createdAt));
    data.insert(QStringLiteral("updated_at"), toMs(note.updatedAt));
    data.insert(QStringLiteral("modified_at"), toMs(note.modifiedAt));
    if (note.deletedAt)
        data.insert(QStringLiteral("deleted_at"), toMs(*note.deletedAt));

    QJsonObject change;
    change.insert(QStringLiteral("entity_type"), QStringLiteral("note"));
    change.insert(QStringLiteral("entity_id"), note.id);
    // The action and the deleted_at key above both follow from deletedAt, so they cannot
    // contradict each other. A deletion still carries the body and the other times.
    change.insert(QStringLiteral("action"),
                  note.deletedAt ? QStringLiteral("delete") : QStringLiteral("update"));
    change.insert(QStringLiteral("version"), note.version);
    // The version this change was made on, so that a service can tell a change made
    // without seeing its latest copy; a note the service never confirmed has none.
    if (note.opVersion > 0)
        change.insert(QStringLiteral("op_version"), note.opVersion);
    change.insert(QStringLiteral("data"), data);
    return change;
}

QJsonObject notebookUpdate(const Notebook& notebook)
{
    return QJsonObject{{QStringLiteral("name"), notebook.name},
                       {QStringLiteral("version"), notebook.version}};
}

QJsonObject notebookCreation(const Notebook& notebook)
{
    return QJsonObject{{QStringLiteral("id"), notebook.id}, {QStringLiteral("name"), notebook.name}};
}

int answerVersion(const QJsonObject& answer, int fallback)
{
    const QJsonValue version = answer.value(QLatin1String("version"));
    // A version sent as text, such as "7", also yields the fallback.
    return version.isDouble() ? int(version.toInteger()) : fallback;
}

QList<PushResult> pushResults(const QJsonObject& answer)
{
    QList<PushResult> results;
    const QJsonArray array = answer.value(QLatin1String("results")).toArray();
    for (const QJsonValue& value : array) {
        // An element that is not an object is read as an empty one and still appended, so the list
        // is as long as the array; such a result has an empty entityId and version 0.
        const QJsonObject o = value.toObject();
        PushResult result;
        result.entityId = readString(o, "entity_id");
        result.status = readString(o, "status");
        result.version = int(o.value(QLatin1String("version")).toInteger(0));
        result.message = readString(o, "message");
        results.append(result);
    }
    return results;
}

OmbrAccount::ShareMember shareMemberFromJson(const QJsonObject& share)
{
    OmbrAccount::ShareMember member;
    member.id = readString(share, "id");
    member.sharedWithAccountId = readString(share, "shared_with_account_id");
    member.email = readString(share, "shared_with_email");
    member.displayName = readString(share, "shared_with_display_name");
    member.permission = readString(share, "permission");
    // A missing, zero or negative time leaves createdAt empty instead of showing a date in 1970.
    // Otherwise it is text in local time, ready for display.
    const qint64 created = share.value(QLatin1String("created_at")).toInteger(0);
    if (created > 0)
        member.createdAt = QDateTime::fromMSecsSinceEpoch(created).toLocalTime().toString(Qt::ISODate);
    return member;
}

QJsonObject shareRequest(const QString& memberId, const QString& permission)
{
    return QJsonObject{{QStringLiteral("account_id"), memberId},
                       {QStringLiteral("auth_user_id"), memberId},
                       {QStringLiteral("permission"), permission == QLatin1String("view")
                                                          ? QStringLiteral("view")
                                                          : QStringLiteral("edit")}};
}

} // namespace SyncJson
