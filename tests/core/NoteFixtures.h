#pragma once

#include "core/Note.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// A body the way the document writer stores it: each line's text, then its newline
// as an op of its own.
inline QString deltaBody(const QStringList& lines, const QJsonObject& lastLineAttributes = {})
{
    QJsonArray ops;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            ops.append(QJsonObject{{QStringLiteral("insert"), lines[i]}});
        QJsonObject newline{{QStringLiteral("insert"), QStringLiteral("\n")}};
        if (i == lines.size() - 1 && !lastLineAttributes.isEmpty())
            newline.insert(QStringLiteral("attributes"), lastLineAttributes);
        ops.append(newline);
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

inline Note makeNote(const QString& id, const QString& body, const QDateTime& updated,
                     const QString& notebook = {})
{
    Note note;
    note.id = id;
    note.notebookId = notebook;
    note.body = body;
    note.createdAt = updated;
    note.updatedAt = updated;
    note.modifiedAt = updated;
    return note;
}
