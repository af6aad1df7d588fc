/*
 * Builds op lists from JSON and reads the table object kept as text inside an embed. The text
 * overload of parse() only decodes and hands its array to the other overload, which converts the
 * elements and then adjusts their texts in a second pass. That pass needs the complete list,
 * because a text depends on what follows it.
 */
#include "document/DeltaParser.h"

#include "document/DeltaFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace DeltaParser {

QList<DeltaOp> parse(const QJsonArray& ops)
{
    QList<DeltaOp> result;
    result.reserve(ops.size());
    for (const QJsonValue& element : ops) {
        if (element.isObject())
            result.append(DeltaOp::fromJson(element.toObject()));
    }
    // Walked from the end, so each text knows whether the content after it starts a
    // new line; ops that insert nothing do not stand between the two.
    bool newlineNext = false;
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
        if (it->type == DeltaOp::InsertEmbed) {
            newlineNext = false;
        } else if (it->type == DeltaOp::InsertText && !it->text.isEmpty()) {
            // Noted before the text is replaced, since the op in front must be judged by the
            // stored text. For "a" followed by "\nb", "\nb" is handled first and "a" then gets
            // true; an embed between them resets it to false.
            const bool startsLine = it->text.startsWith(QLatin1Char('\n'));
            it->text = DeltaFormat::withLinesKept(it->text, newlineNext);
            newlineNext = startsLine;
        }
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

DeltaTable parseTable(const QString& value)
{
    DeltaTable table;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return table;
    const QJsonObject object = document.object();
    table.rows = object.value(DeltaFormat::kCellsKey).toArray();
    const QJsonValue header = object.value(DeltaFormat::kHasHeaderKey);
    // A missing or non-boolean flag counts as having a header.
    table.hasHeader = header.isBool() ? header.toBool() : true;
    // The widest row sets the column count: rows of 2 and 4 cells give 4. Rows are not padded, so
    // a row may hold fewer cells than columns, and one that is no array counts as 0 but stays in
    // the list.
    for (const QJsonValue& row : std::as_const(table.rows))
        table.columns = std::max(table.columns, row.isArray() ? int(row.toArray().size()) : 0);
    return table;
}

} // namespace DeltaParser
