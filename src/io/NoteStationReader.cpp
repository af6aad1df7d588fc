/*
 * Turns the JSON members of an export into plain structs, then a note's HTML into the body the
 * store keeps. Parsing is lenient throughout: broken JSON becomes an empty object, a missing or
 * mistyped member an empty text, and the readers then fill in default names and times. The note
 * goes through two steps: readNote lists its attachments with their refs, and noteBody later needs
 * a map from those refs to stored ids. Nothing here keeps state between calls.
 */
#include "io/NoteStationReader.h"

#include "document/DeltaFormat.h"
#include "document/HtmlToDelta.h"
#include "io/StorableTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace {

// Malformed JSON, or a root that is an array, yields an empty object, so later lookups simply find
// nothing.
QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

QString textOf(const QJsonObject& object, QLatin1String key)
{
    return object.value(key).toString();
}

QStringList namesOf(const QJsonArray& array)
{
    QStringList names;
    names.reserve(array.size());
    for (const QJsonValue& value : array)
        names.append(value.toString());
    return names;
}

// The time `seconds` after the epoch, or `fallback` when the member gives none the
// store can hold.
QDateTime timeOr(qint64 seconds, const QDateTime& fallback)
{
    // Zero is also what readEpochSeconds returns for an unreadable time, so the epoch itself
    // counts as no time given.
    if (seconds < 1 || seconds > StorableTime::kLastSecond)
        return fallback;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// createdAt must be set first, as it is the fallback for updatedAt: with a ctime of 1600000000 and
// no mtime, both become 1600000000.
void readTimes(const QJsonObject& object, const QDateTime& now, QDateTime* createdAt, QDateTime* updatedAt)
{
    *createdAt = timeOr(NoteStationReader::readEpochSeconds(object, QStringLiteral("ctime")), now);
    *updatedAt = timeOr(NoteStationReader::readEpochSeconds(object, QStringLiteral("mtime")), *createdAt);
}

// The caller has checked "md5" with isDigest; this function puts it into the member name
// unchecked.
NoteStationAttachment readAttachment(const QJsonObject& object)
{
    NoteStationAttachment attachment;
    attachment.dataMember = QStringLiteral("file_") + textOf(object, QLatin1String("md5"));
    const QString extension = textOf(object, QLatin1String("ext"));
    attachment.filename = textOf(object, QLatin1String("name"));
    if (attachment.filename.isEmpty())
        attachment.filename = QStringLiteral("attachment.") + extension;
    if (textOf(object, QLatin1String("type")) == QLatin1String("image"))
        attachment.mimeType =
            QStringLiteral("image/") + (extension.isEmpty() ? QStringLiteral("png") : extension);
    else
        attachment.mimeType = QStringLiteral("application/octet-stream");
    attachment.ref = textOf(object, QLatin1String("ref"));
    return attachment;
}

} // namespace

NoteStationIndex NoteStationReader::readIndex(const QByteArray& json)
{
    const QJsonObject index = objectOf(json);
    NoteStationIndex read;
    read.notebooks = namesOf(index.value(QLatin1String("notebook")).toArray());
    read.notes = namesOf(index.value(QLatin1String("note")).toArray());
    return read;
}

NoteStationNotebook NoteStationReader::readNotebook(const QByteArray& json, const QDateTime& now)
{
    const QJsonObject object = objectOf(json);
    NoteStationNotebook notebook;
    notebook.name = textOf(object, QLatin1String("title"));
    if (notebook.name.isEmpty())
        notebook.name = QStringLiteral("Imported Notebook");
    readTimes(object, now, &notebook.createdAt, &notebook.updatedAt);
    return notebook;
}

NoteStationNote NoteStationReader::readNote(const QByteArray& json, const QDateTime& now)
{
    const QJsonObject object = objectOf(json);
    NoteStationNote note;
    note.parentId = textOf(object, QLatin1String("parent_id"));
    note.title = textOf(object, QLatin1String("title"));
    note.content = textOf(object, QLatin1String("content"));
    readTimes(object, now, &note.createdAt, &note.updatedAt);

    // An object's members come in the ascending order of their keys.
    const QJsonObject attachments = object.value(QLatin1String("attachment")).toObject();
    // A missing or null "attachment" converts to an empty object, so the loop does not run.
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QJsonObject attachment = it.value().toObject();
        if (isDigest(textOf(attachment, QLatin1String("md5"))))
            note.attachments.append(readAttachment(attachment));
    }
    return note;
}

QString NoteStationReader::noteBody(const NoteStationNote& note, const QMap<QString, QString>& attachmentIds)
{
    QString content = note.content;
    for (auto it = attachmentIds.constBegin(); it != attachmentIds.constEnd(); ++it) {
        // An empty key would match every ref="" in the content and point them all at one
        // attachment.
        if (it.key().isEmpty())
            continue;
        // The closing quote is part of the search, so the ref a1 does not match the start of a10.
        content.replace(QLatin1String("ref=\"") + it.key() + QLatin1Char('"'),
                        QLatin1String("src=\"") + DeltaFormat::kAttachmentUrlPrefix + it.value() +
                            QLatin1Char('"'));
    }
    // Added after the refs are replaced, because escapeHtml leaves quotes alone and a title
    // containing ref="..." would be rewritten too. The two-argument arg() fills both places in one
    // pass, so a "%2" in the title stays as text.
    if (!note.title.isEmpty())
        content = QStringLiteral("<h1>%1</h1>\n%2").arg(escapeHtml(note.title), content);
    const QJsonArray ops = HtmlToDelta::convert(content);
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

qint64 NoteStationReader::readEpochSeconds(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble())
        return value.toInteger(0); // 0 for a fraction or a number beyond 64 bits
    if (value.isString()) {
        bool ok = false;
        // The whole text must be a number: "1600000000" is read, "12.5" gives 0.
        const qint64 seconds = value.toString().toLongLong(&ok, 10);
        return ok ? seconds : 0;
    }
    return value.toVariant().toLongLong();
}

QString NoteStationReader::escapeHtml(const QString& text)
{
    QString escaped = text;
    // The ampersand goes first; otherwise the "&lt;" made from "<" would become "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

bool NoteStationReader::isDigest(const QString& text)
{
    if (text.size() != 32)
        return false;
    // Compared by code unit, so digits of other scripts, which QChar::isDigit would accept, are
    // refused.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}
