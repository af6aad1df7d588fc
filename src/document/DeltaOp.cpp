#include "document/DeltaOp.h"

#include <QJsonValue>

DeltaOp DeltaOp::fromJson(const QJsonObject& object)
{
    DeltaOp op;
    const QJsonValue insert = object.value(QLatin1String("insert"));
    if (insert.isString()) {
        op.type = InsertText;
        op.text = insert.toString();
    } else if (insert.isObject()) {
        op.type = InsertEmbed;
        op.embed = insert.toObject();
    } else if (object.contains(QLatin1String("retain"))) {
        op.type = Retain;
        op.length = object.value(QLatin1String("retain")).toInt(0);
    } else if (object.contains(QLatin1String("delete"))) {
        op.type = Delete;
        op.length = object.value(QLatin1String("delete")).toInt(0);
    }
    // Any other value under "attributes" is as good as none.
    if (object.contains(QLatin1String("attributes")))
        op.attributes = object.value(QLatin1String("attributes")).toObject();
    return op;
}
