/*
 * Wraps one borrowed SQLite statement: bind values, call next() until it returns false, read
 * columns after each true, then reset() for another run. Binding and stepping do nothing on a
 * statement that could not be prepared, but the column readers make no such check and need a
 * current row. m_failed separates an error from the plain end of the rows. Parameter positions
 * count from 1 and column positions from 0, as in SQLite.
 */
#include "core/SqliteStatement.h"

#include "core/Database.h"
#include "core/SqliteText.h"

#include <sqlite3.h>

#include <iterator>

// Only the pointer to the SQL is kept, and the destructor uses it again to hand the statement
// back, so the text must outlive this object; a string literal does. A null database is accepted
// and gives an invalid statement.
SqliteStatement::SqliteStatement(Database* database, const char* sql)
    : m_database(database), m_sql(sql), m_statement(database ? database->takeStatement(sql) : nullptr)
{
    m_failed = m_statement == nullptr;
}

SqliteStatement::~SqliteStatement()
{
    if (m_statement)
        m_database->giveBackStatement(m_sql, m_statement);
}

void SqliteStatement::bind(int index, const QString& text)
{
    if (!m_statement)
        return;
    if (text.isNull())
        sqlite3_bind_null(m_statement, index);
    else
        sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindUtf16(int index, const QString& text)
{
    if (!m_statement)
        return;
    // Null and empty texts both become a blob of length zero, not NULL, and utf16() reads that
    // back as an empty text.
    if (text.isEmpty())
        sqlite3_bind_zeroblob(m_statement, index, 0);
    else
        sqlite3_bind_blob(m_statement, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT);
}

void SqliteStatement::bindValue(int index, sqlite3_value* value)
{
    if (m_statement)
        sqlite3_bind_value(m_statement, index, value);
}

void SqliteStatement::clearBindings()
{
    if (m_statement)
        sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::reset()
{
    if (!m_statement)
        return;
    sqlite3_reset(m_statement);
    // Reached only with a valid statement, so one that never prepared keeps reporting failure,
    // while an error from an earlier run is cleared.
    m_failed = false;
}

bool SqliteStatement::next()
{
    // After an error no further step is made until reset() clears the flag.
    if (!m_statement || m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end; any other result except a row counts as an error.
    m_failed = result != SQLITE_DONE;
    return false;
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool SqliteStatement::isText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}

bool SqliteStatement::isInteger(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_INTEGER;
}

QString SqliteStatement::text(int column) const
{
    if (!m_database->storesUtf8()) {
        const void* units = sqlite3_column_text16(m_statement, column);
        // The size is asked for after the text, because fetching the text may convert the value
        // and so change its byte count. Two bytes make one QChar, so 10 bytes give 5.
        const int size = sqlite3_column_bytes16(m_statement, column);
        return units ? QString(static_cast<const QChar*>(units), size / 2) : QString();
    }
    // NULL gives no text at all.
    const unsigned char* data = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? SqliteText::fromUtf8(reinterpret_cast<const char*>(data), size) : QString();
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::utf16(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // Anything shorter than one code unit, NULL included, reads as an empty but non-null text. An
    // odd last byte is dropped: 5 bytes give 2 units.
    if (!data || size < 2)
        return QStringLiteral("");
    return QString(static_cast<const QChar*>(data), size / 2);
}

// The pointer belongs to SQLite and holds only until the statement is stepped, reset or the column
// is converted, so copy what must last. NULL gives an empty string with size 0, never a null
// pointer.
const char* SqliteStatement::bytes(int column, qsizetype* size) const
{
    const unsigned char* data = sqlite3_column_text(m_statement, column);
    *size = sqlite3_column_bytes(m_statement, column);
    return data ? reinterpret_cast<const char*>(data) : "";
}

sqlite3_value** SqliteStatement::values(int column)
{
    const int count = sqlite3_column_count(m_statement);
    int n = 0;
    // Stops at the last column or when the 16 slots are full. Slots beyond that keep what an
    // earlier call left, so callers must know how many columns the SQL selects.
    for (int i = column; i < count && n < int(std::size(m_values)); ++i)
        m_values[n++] = sqlite3_column_value(m_statement, i);
    return m_values;
}
