/*
 * Turns one JSON object into a DeltaOp by testing its keys in a fixed order: insert, then retain,
 * then delete.
 */
#include "document/DeltaOp.h"

#include "document/DeltaFormat.h"

#include <QJsonValue>

DeltaOp DeltaOp::fromJson(const QJsonObject& object)
{
    DeltaOp op;
    // An insert that is neither string nor object falls through, so {"insert":5,"retain":3}
    // becomes a Retain of length 3.
    const QJsonValue insert = object.value(DeltaFormat::kInsertKey);
    if (insert.isString()) {
        op.type = InsertText;
        op.text = insert.toString();
    } else if (insert.isObject()) {
        op.type = InsertEmbed;
        op.embed = insert.toObject();
    } else if (object.contains(DeltaFormat::kRetainKey)) {
        op.type = Retain;
        // A count that is not a whole number, such as "3" or 2.5, gives 0.
        op.length = object.value(DeltaFormat::kRetainKey).toInt(0);
    } else if (object.contains(DeltaFormat::kDeleteKey)) {
        op.type = Delete;
        op.length = object.value(DeltaFormat::kDeleteKey).toInt(0);
    }
    // Any other value under "attributes" is as good as none.
    if (object.contains(DeltaFormat::kAttributesKey))
        op.attributes = object.value(DeltaFormat::kAttributesKey).toObject();
    return op;
}
