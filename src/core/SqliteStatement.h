#pragma once

#include <QString>

class Database;
struct sqlite3_stmt;
struct sqlite3_value;

// One statement on the program's connection, run through SQLite's own interface for
// the reads that list and search many notes. The prepared statement is borrowed from
// the connection and handed back when this object goes; values are always bound by
// position, never written into the SQL.
class SqliteStatement
{
public:
    SqliteStatement(Database* database, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the SQL could not be prepared; every step then fails.
    bool isValid() const { return m_statement != nullptr; }
    // A null text binds NULL, as Qt's driver binds it.
    void bind(int index, const QString& text);
    void bind(int index, qint64 value);
    // A text kept as its UTF-16 code units, so that it reads back exactly.
    void bindUtf16(int index, const QString& text);
    // A value exactly as another statement's column holds it.
    void bindValue(int index, sqlite3_value* value);
    // Back to before the first step, keeping the bound values, for the next run.
    void reset();
    void clearBindings();

    // The next row; false at the end and on an error, which failed() then reports.
    bool next();
    bool failed() const { return m_failed; }

    bool isNull(int column) const;
    bool isText(int column) const;
    bool isInteger(int column) const;
    // The column as Qt's driver reads a text: NULL gives a null text.
    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // A blob that holds UTF-16 code units.
    QString utf16(int column) const;
    // The column's bytes as stored (UTF-8 for a text).
    const char* bytes(int column, qsizetype* size) const;
    // The values of the current row from `column` on, as SQLite holds them; valid
    // until the next step.
    sqlite3_value** values(int column);

private:
    Database* const m_database;
    const char* const m_sql;
    sqlite3_stmt* m_statement = nullptr;
    bool m_failed = false;
    sqlite3_value* m_values[16] = {};
};
