#pragma once

#include <QJsonArray>
#include <QJsonValue>

// The table object inside a "table" embed, as read by DeltaParser::parseTable. Rows
// keep the length they were stored with; a reader that needs a full grid pads a
// short row itself, as far as `columns`.
struct DeltaTable {
    QJsonArray rows;       // each row an array of cells; empty when the text held no table object
    bool hasHeader = true; // missing or not a boolean reads as true
    int columns = 0;       // the length of the longest row; a row that is not an array counts as empty

    int rowCount() const { return int(rows.size()); }

    // The cell at a grid position: null past the end of a short row or in a row that
    // is not an array.
    QJsonValue cell(int row, int column) const
    {
        const QJsonArray cells = rows.at(row).toArray();
        return column < cells.size() ? cells.at(column) : QJsonValue(QJsonValue::Null);
    }
};
