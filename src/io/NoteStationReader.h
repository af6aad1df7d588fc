#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What a NoteStation export's index lists: the member names of its notebooks and of
// its notes, in the index's order. An entry that is not a text is an empty name.
struct NoteStationIndex {
    QStringList notebooks;
    QStringList notes;
};

struct NoteStationNotebook {
    QString name;
    QDateTime createdAt;
    QDateTime updatedAt;
};

// An attachment a note object describes; its bytes are the archive member `dataMember`.
struct NoteStationAttachment {
    QString dataMember;
    QString filename;
    QString mimeType;
    QString ref; // how the note's HTML points at it, in ref="..."
};

struct NoteStationNote {
    QString parentId; // the member name of the note's notebook
    QString title;
    QString content; // HTML
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<NoteStationAttachment> attachments;
};

// The reading of a NoteStation export's JSON members, apart from the archive they come
// in. Every input is outside data: any bytes give some result, never a failure.
namespace NoteStationReader {

// The "notebook" and "note" arrays of "config.json".
NoteStationIndex readIndex(const QByteArray& json);

// A notebook member; `now` stands for a time the member does not give.
NoteStationNotebook readNotebook(const QByteArray& json, const QDateTime& now);

// A note member; `now` stands for a time the member does not give. Only attachments
// whose "md5" is a digest (32 hexadecimal digits) are listed, in the order of their
// keys: the digest names an archive member, so nothing else may reach that name.
NoteStationNote readNote(const QByteArray& json, const QDateTime& now);

// The note's stored body: its content with every ref="<ref>" of `attachmentIds`
// pointing at that attachment, below a heading of the title when it has one,
// converted into body ops and written as compact JSON.
QString noteBody(const NoteStationNote& note, const QMap<QString, QString>& attachmentIds);

// A time in seconds since the epoch under `key`: a whole JSON number, a text of a
// base-10 integer, or the value's general conversion (0 when absent).
qint64 readEpochSeconds(const QJsonObject& object, const QString& key);

// "&", "<" and ">" as entities, so that a title reads as text inside HTML.
QString escapeHtml(const QString& text);

// Exactly 32 hexadecimal digits.
bool isDigest(const QString& text);

} // namespace NoteStationReader
