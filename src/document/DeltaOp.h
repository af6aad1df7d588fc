#pragma once

#include <QJsonObject>
#include <QString>

// One operation of a stored note body. Only insert ops carry content; retain and
// delete ops are read so that a body written by another client still parses, but
// nothing in the program acts on them.
struct DeltaOp {
    enum Type { InsertText = 0, InsertEmbed = 1, Retain = 2, Delete = 3 };

    Type type = InsertText;
    QString text;           // the inserted string of an InsertText op (as DeltaParser keeps its lines)
    QJsonObject embed;      // the inserted object of an InsertEmbed op
    QJsonObject attributes; // empty when absent or not an object
    int length = 0;         // the count of a Retain or Delete op

    // Never fails: a malformed op object reads as an empty text op.
    static DeltaOp fromJson(const QJsonObject& object);
};
