#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

// Gives a test its own data folder: NOTES_DATA_DIR points into a fresh temporary
// folder and the standard locations are moved to Qt's test locations, so a test
// never touches the user's notes or settings.
class TestDataDir
{
public:
    TestDataDir()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("NOTES_DATA_DIR", m_dir.path().toUtf8());
    }
    ~TestDataDir() { qunsetenv("NOTES_DATA_DIR"); }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
