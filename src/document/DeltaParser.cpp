#include "document/DeltaParser.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace DeltaParser
{

QList<DeltaOp> parse(const QJsonArray& ops)
{
    QList<DeltaOp> result;
    result.reserve(ops.size());
    for (const QJsonValue& element : ops) {
        if (element.isObject())
            result.append(DeltaOp::fromJson(element.toObject()));
    }
    return result;
}

QList<DeltaOp> parse(const QString& body)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    return parse(document.array());
}

} // namespace DeltaParser
