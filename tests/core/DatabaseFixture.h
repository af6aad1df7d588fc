/*
 * Gives the database tests a file of their own, short ways to run SQL on it, and a capture of the
 * log. DatabaseFixture opens and migrates the file, then exec(), scalar() and column() work on
 * that connection, so open() or a hand-made Database must come first.
 */
#pragma once

#include "core/Database.h"

#include "support/TestSupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QtTest>

#include <memory>

// A database file of the test's own, opened and migrated as at start-up.
class DatabaseFixture
{
public:
    DatabaseFixture() : path(dir.filePath(QStringLiteral("notes.db"))) {}

    // May be called again: the same file is then reopened through a new Database, as on a restart.
    bool open()
    {
        database = std::make_unique<Database>();
        return database->open(path) && database->runMigrations();
    }

    // Runs a statement the program itself never runs (test set-up and checks).
    QSqlQuery exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(database->db());
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        // A failure is only logged; the caller gets a query without rows.
        if (!query.exec())
            qWarning() << "fixture statement failed:" << sql << query.lastError().text();
        return query;
    }

    QVariant scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query = exec(sql, values);
        // No row gives an invalid QVariant, whose toInt() is 0, just like a stored zero.
        return query.next() ? query.value(0) : QVariant();
    }

    QStringList column(const QString& sql, const QVariantList& values = {})
    {
        QStringList out;
        QSqlQuery query = exec(sql, values);
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

    // Order matters: path is built from dir, and database is destroyed before both.
    TestDataDir dir;
    const QString path;
    std::unique_ptr<Database> database;
};

// Collects the log lines written while it lives.
class LogCapture
{
public:
    // The lines are static and cleared here, so captures must not overlap. Messages are kept from
    // the previous handler meanwhile.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QStringList lines() { return s_lines; }
    static bool contains(const QString& text)
    {
        for (const QString& line : qAsConst(s_lines)) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines << message; }

    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
