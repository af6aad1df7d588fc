#pragma once

// Makes the program's own SQLite file refuse one kind of write, the way a full disk or
// a locked file would, while the guard lives: a temporary trigger on the program's
// connection aborts every such statement with `message`.

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class RefusedWrites
{
public:
    // `operation` is INSERT, UPDATE, UPDATE OF a column, or DELETE; `table` a table
    // of the schema.
    RefusedWrites(const char* operation, const char* table, const char* message = "database or disk is full")
        : m_trigger(triggerName(operation, table))
    {
        const QString sql =
            QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                .arg(m_trigger, QLatin1String(operation), QLatin1String(table), QLatin1String(message));
        for (const QString& name : QSqlDatabase::connectionNames()) {
            QSqlQuery query(QSqlDatabase::database(name));
            if (query.exec(sql))
                m_connection = name;
        }
    }
    ~RefusedWrites()
    {
        // A temporary trigger goes with its connection, which may have closed first.
        if (!m_connection.isEmpty() && QSqlDatabase::contains(m_connection))
            QSqlQuery(QSqlDatabase::database(m_connection)).exec(QStringLiteral("DROP TRIGGER ") + m_trigger);
    }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

    bool isActive() const { return !m_connection.isEmpty(); }

private:
    static QString triggerName(const char* operation, const char* table)
    {
        QString name = QStringLiteral("refuse_%1_%2").arg(QLatin1String(operation), QLatin1String(table));
        for (QChar& c : name)
            c = c.isLetterOrNumber() ? c.toLower() : QLatin1Char('_');
        return name;
    }

    const QString m_trigger;
    QString m_connection;
};
