#include "core/Platform.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtTest>

namespace
{

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

bool isUuid(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new TestDataDir);
        QVERIFY(m_dir->isValid());
        m_dataDir = m_dir->filePath(QStringLiteral("data"));
        qputenv("NOTES_DATA_DIR", m_dataDir.toUtf8());
    }

    void cleanup() { m_dir.reset(); }

    void dataDirIsCreatedPrivate()
    {
        QVERIFY(!QFileInfo::exists(m_dataDir));
        QCOMPARE(Platform::dataDir(), m_dataDir);
        const QFileInfo info(m_dataDir);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                      QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);
        QVERIFY(info.permissions() & QFileDevice::WriteOwner);
    }

    void nestedDataDirIsCreated()
    {
        const QString nested = m_dir->filePath(QStringLiteral("a/b/c"));
        qputenv("NOTES_DATA_DIR", nested.toUtf8());
        QCOMPARE(Platform::dataDir(), nested);
        QVERIFY(QFileInfo(nested).isDir());
    }

    void emptyVariableMeansUnset()
    {
        qputenv("NOTES_DATA_DIR", QByteArray());
        const QString path = Platform::dataDir();
        QVERIFY(path.endsWith(QStringLiteral("/ombrel/notes")));
        // Test mode keeps the standard location inside Qt's test folders.
        QVERIFY(path.contains(QStringLiteral("qttest")));
        QVERIFY(QFileInfo(path).isDir());
    }

    void relativeDataDirStaysRelative()
    {
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        qputenv("NOTES_DATA_DIR", "relative/notes");
        QCOMPARE(Platform::dataDir(), QStringLiteral("relative/notes"));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("relative/notes"))).isDir());
        QDir::setCurrent(old);
    }

    void firstRunCreatesClientId()
    {
        const QString id = Platform::clientId();
        QVERIFY(isUuid(id));
        QCOMPARE(readFile(Platform::clientIdPath()), id);
        QCOMPARE(Platform::clientId(), id);
        QCOMPARE(Platform::databasePath(), m_dataDir + QStringLiteral("/ombrel_notes_%1.db").arg(id));
    }

    void storedClientId_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept");
        const QByteArray id = "0f8fad5b-d9cb-469f-a165-70867728950e";
        QTest::newRow("exact") << id << true;
        QTest::newRow("line end and spaces") << "  " + id + "\n" << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("white space only") << QByteArray(" \n\t") << false;
        QTest::newRow("path steering") << QByteArray("../../elsewhere/x") << false;
        QTest::newRow("uuid with a suffix") << id + "/../x" << false;
        QTest::newRow("braces") << "{" + id + "}" << false;
    }

    void storedClientId()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        Platform::dataDir();
        writeFile(Platform::clientIdPath(), content);
        const QString id = Platform::clientId();
        QVERIFY(isUuid(id));
        if (kept) {
            QCOMPARE(id, QString::fromUtf8(content).trimmed());
        } else {
            // A replaced id is stored, so the next start reads it back.
            QCOMPARE(readFile(Platform::clientIdPath()), id);
            QCOMPARE(Platform::clientId(), id);
        }
        const QString db = Platform::databasePath();
        QCOMPARE(QFileInfo(db).absolutePath(), QFileInfo(m_dataDir).absoluteFilePath());
    }

    void attachmentsDirIsCreated()
    {
        const QString path = Platform::attachmentsDir();
        QCOMPARE(path, m_dataDir + QStringLiteral("/attachments"));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFileInfo(Platform::attachmentsDir()).isDir());
    }

private:
    std::unique_ptr<TestDataDir> m_dir;
    QString m_dataDir;
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
