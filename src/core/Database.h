#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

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

signals:
    void migrationApplied(int version, const QString& name);
    void migrationError(int version, const QString& error);

private:
    static void makeFilesPrivate(const QString& path);
    bool ensureSchemaVersion();
    int currentVersion();
    bool setVersion(int version);
    bool createSchema();
    bool migrateToV2_DropNotebookFk();

    QSqlDatabase m_db;
    const QString m_connectionName;
};
