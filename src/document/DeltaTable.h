#pragma once

#include <QJsonArray>
#include <QJsonValue>

// The table object inside a "table" embed, as read by DeltaParser::parseTable. Rows
// keep the length they were stored with; a reader that needs a full grid pads a
// short row itself, as far as `columns`.
struct DeltaTable {
    // A table is only laid out, padded or written cell by cell up to this size. The
    // work of a table grows with its rows times its longest row, not with its stored
    // size: a body of a few kilobytes can name a table of millions of cells, and
    // opening a synced or imported note must never freeze the program on it.
    static constexpr int kMaxCells = 10000;
    static constexpr int kMaxRows = 2000;
    static constexpr int kMaxColumns = 100;

    QJsonArray rows;       // each row an array of cells; empty when the text held no table object
    bool hasHeader = true; // missing or not a boolean reads as true
    int columns = 0;       // the length of the longest row; a row that is not an array counts as empty

    int rowCount() const { return int(rows.size()); }

    bool isTooLarge() const
    {
        return rowCount() > kMaxRows || columns > kMaxColumns || qint64(rowCount()) * columns > kMaxCells;
    }

    // The cell at a grid position: null past the end of a short row or in a row that
    // is not an array.
    QJsonValue cell(int row, int column) const
    {
        const QJsonArray cells = rows.at(row).toArray();
        return column < cells.size() ? cells.at(column) : QJsonValue(QJsonValue::Null);
    }
};
