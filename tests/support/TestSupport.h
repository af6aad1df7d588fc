#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

// The delay a test gives the save, search and find timers in place of the real ones,
// so that it sits on no real pause; one editor test keeps the real save delay.
constexpr int kShortDelayMs = 5;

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
        // Test mode alone leaves QSettings in one folder shared by every test run; the
        // window layout of one test must not leak into another.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("settings")));
    }
    ~TestDataDir() { qunsetenv("NOTES_DATA_DIR"); }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A name as another person may send it (a file name, a note title, a member's name).
// Read as rich text it would make Qt load /dev/zero as an image until memory runs out,
// so a test only ever checks that it stays text; it never lets Qt render it as markup.
inline QString hostileName()
{
    return QStringLiteral("<img src=\"/dev/zero\">report.pdf");
}

// Points every service address the program reads from the environment at `port` on
// 127.0.0.1, so that no test reaches beyond this machine.
inline void pointServicesAt(quint16 port)
{
    const QByteArray local = "http://127.0.0.1:" + QByteArray::number(port);
    qputenv("AUTH_BASE_URL", local);
    qputenv("ACCOUNT_API_URL", local + "/account/v1");
    qputenv("SYNC_API_URL", local + "/notes/v1");
    qputenv("ACCOUNT_PORTAL_URL", local + "/portal");
    qputenv("UPDATE_FEED_URL", local + "/updates/");
    qputenv("FEEDBACK_URL", local + "/feedback");
}
