#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class NoteTextIndex;
struct sqlite3;
struct sqlite3_stmt;

// The program's one connection to its SQLite file, and the keeper of the file's
// schema: every table, index, full-text table and trigger is created here, and
// an older file is brought up to the current schema version by runMigrations.
class Database : public QObject
{
    Q_OBJECT

public:
    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    bool open(const QString& path);
    bool runMigrations();
    // The handle every repository builds its statements on. The connection has a
    // generated name, so code must never reach for Qt's default connection.
    QSqlDatabase& db() { return m_db; }

    // The connection as SQLite's own interface sees it, for reads that skip Qt's
    // driver; null while the connection is not open.
    sqlite3* handle() const { return m_handle; }
    // Runs fixed SQL that binds no value (schema, savepoints) on that connection;
    // false on any error, and when the connection is not open.
    bool execFixed(const char* sql);
    // Runs `work` in a savepoint of that fixed name: what it wrote stays when it
    // returns true and is undone when it returns false.
    bool inSavepoint(const char* name, const std::function<bool()>& work);
    // Whether the file stores its text as UTF-8 (any file this program made does).
    bool storesUtf8() const { return m_storesUtf8; }
    // The plain text of every note, kept beside the notes file for search and lists;
    // null while the connection is not open.
    NoteTextIndex* textIndex() const { return m_textIndex.get(); }

    // A prepared statement for `sql`, kept by the connection between uses; null when
    // the SQL cannot be prepared. Every taken statement is given back.
    sqlite3_stmt* takeStatement(const char* sql);
    void giveBackStatement(const char* sql, sqlite3_stmt* statement);

    // Folds what the write-ahead logs of the notes file and the text cache hold into
    // the files and empties the logs. After a large import this is worth its time
    // there, where the user already waits, instead of at quit, when the connection
    // closes and SQLite does it anyway.
    bool foldWriteAheadLogs();

    // Makes a new SQLite file at `path` readable by its user only and closes an existing
    // one and its -wal and -shm files to others.
    static void makeFilesPrivate(const QString& path);

signals:
    void migrationApplied(int version, const QString& name);
    void migrationError(int version, const QString& error);

private:
    bool ensureSchemaVersion();
    int currentVersion();
    bool setVersion(int version);
    bool createSchema();
    bool migrateToV2_DropNotebookFk();

    void closeStatements();

    QSqlDatabase m_db;
    const QString m_connectionName;
    sqlite3* m_handle = nullptr;
    bool m_storesUtf8 = true;
    std::unique_ptr<NoteTextIndex> m_textIndex;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
};
