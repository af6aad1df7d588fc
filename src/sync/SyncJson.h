#pragma once

#include "core/Attachment.h"
#include "core/Note.h"
#include "core/Notebook.h"

#include "OmbrAccount/Records.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// How the records travel in the sync and sharing protocols: the JSON the service
// sends is read into records, and local records are written into the JSON it takes.
// Keys are snake_case; times go out as milliseconds since the epoch.
namespace SyncJson {

// A JSON number is milliseconds since the epoch, read in UTC; anything else is taken
// as text: empty gives no time, otherwise ISO 8601 with milliseconds, converted to UTC.
QDateTime readTime(const QJsonValue& value);
// Milliseconds since the epoch; 0 for no time.
qint64 toMs(const QDateTime& time);

// A note of the pull's "changes", stored as Synced.
Note noteFromJson(const QJsonObject& object);
// A notebook of the notebook list, stored as Synced.
Notebook notebookFromJson(const QJsonObject& object);
// An attachment record of the attachment list, stored as Synced.
Attachment attachmentFromJson(const QJsonObject& object);

// One element of the push batch's "changes"; "op_version" is the version the service
// last confirmed, sent when there is one.
QJsonObject noteChange(const Note& note);
// The body of PUT "/notebooks/<id>" and of POST "/notebooks".
QJsonObject notebookUpdate(const Notebook& notebook);
QJsonObject notebookCreation(const Notebook& notebook);
// The "version" of a notebook answer, or fallback when it has none.
int answerVersion(const QJsonObject& answer, int fallback);

// One element of the push answer's "results".
struct PushResult {
    QString entityId;
    QString status;  // "ok", "conflict" or anything the service sends
    int version = 0; // with "ok": the note's new version, 0 when absent
    QString message; // with "conflict": for the log
};
QList<PushResult> pushResults(const QJsonObject& answer);

// One element of a share list's "shares".
OmbrAccount::ShareMember shareMemberFromJson(const QJsonObject& object);
// The body of a share request: the member id twice and "view" or "edit".
QJsonObject shareRequest(const QString& memberId, const QString& permission);

} // namespace SyncJson
