/*
 * Checks that Platform creates the notes data folder, client id, database path and attachments
 * folder where NOTES_DATA_DIR says, and that what it makes or finds there ends up closed to group
 * and others. Before each test, init() points the variable at a path that does not exist yet, so a
 * folder seen later was made by the test or by the call under test. The helpers set up files with
 * known modes and read the modes back. The environment, umask and working directory belong to the
 * whole process, so a value set in one test lasts until something sets it again.
 */
#include "core/Platform.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A file that can't be opened reads as an empty string, which then fails the comparison with a
// real id.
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
    // A failed check here leaves only this helper; the calling test is marked failed but runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

int modeOf(const QString& path)
{
    struct stat info;
    // lstat() describes a link itself, not its target. The mask drops the file type bits, so
    // 0100600 becomes 0600, and -1 matches no real mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Makes a file or folder with the permissions a usual umask gives (0644, 0755).
void makeOpen(const QString& path, bool folder)
{
    if (folder) {
        QVERIFY(QDir().mkpath(path));
        // mkpath() is subject to the umask; chmod() sets the exact mode whatever the umask is.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    } else {
        writeFile(path, "x");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
}

bool isUuid(const QString& text)
{
    // QUuid also parses the form in braces, which has 38 characters; the length check admits only
    // the plain 32 digits and 4 hyphens.
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // What most systems use; files made without care then come out 0644.
        ::umask(022);
    }

    // Runs before every test and every data row, so a NOTES_DATA_DIR changed by one test is set
    // back for the next.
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
        // Shows that the folder checked below comes from dataDir() and not from the setup.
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
        // On Unix this keeps the variable present with an empty value, unlike qunsetenv().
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
        // The returned text stays relative, while the folder itself is made under the current
        // directory, here the test folder.
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("relative/notes"))).isDir());
        QDir::setCurrent(old);
    }

    void firstRunCreatesClientId()
    {
        const QString id = Platform::clientId();
        QVERIFY(isUuid(id));
        QCOMPARE(modeOf(Platform::clientIdPath()), 0600);
        QCOMPARE(readFile(Platform::clientIdPath()), id);
        // A second call must return the stored id, not generate another.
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
        // The id becomes part of the database file name, so text with path parts must be replaced,
        // not used.
        QTest::newRow("path steering") << QByteArray("../../elsewhere/x") << false;
        // Starts with a valid id, so a check of the first 36 characters alone would let it
        // through.
        QTest::newRow("uuid with a suffix") << id + "/../x" << false;
        QTest::newRow("braces") << "{" + id + "}" << false;
    }

    void storedClientId()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        // Creates the folder first, as writeFile() does not make missing parents.
        Platform::dataDir();
        writeFile(Platform::clientIdPath(), content);
        const QString id = Platform::clientId();
        QVERIFY(isUuid(id));
        if (kept) {
            QCOMPARE(id, QString::fromUtf8(content).trimmed());
        } else {
            // A replaced id is stored, so the next start reads it back; the file it
            // replaced was open to others, the new one is not.
            QCOMPARE(modeOf(Platform::clientIdPath()), 0600);
            QCOMPARE(readFile(Platform::clientIdPath()), id);
            QCOMPARE(Platform::clientId(), id);
        }
        const QString db = Platform::databasePath();
        // The database must sit directly in the data folder. Used as it stands,
        // "../../elsewhere/x" would resolve to data/elsewhere instead.
        QCOMPARE(QFileInfo(db).absolutePath(), QFileInfo(m_dataDir).absoluteFilePath());
    }

    void attachmentsDirIsCreated()
    {
        const QString path = Platform::attachmentsDir();
        QCOMPARE(path, m_dataDir + QStringLiteral("/attachments"));
        QVERIFY(QFileInfo(path).isDir());
        // With the folder gone, the next call must make it again rather than rely on the first.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFileInfo(Platform::attachmentsDir()).isDir());
    }

    void existingDataDirIsClosed()
    {
        // Made by an earlier version, by hand, or named by NOTES_DATA_DIR.
        makeOpen(m_dataDir, true);
        makeOpen(m_dataDir + QStringLiteral("/attachments"), true);
        QCOMPARE(Platform::dataDir(), m_dataDir);
        QCOMPARE(modeOf(m_dataDir), 0700);
        Platform::attachmentsDir();
        QCOMPARE(modeOf(m_dataDir + QStringLiteral("/attachments")), 0700);
    }

    void makeDataPrivateClosesEveryFile()
    {
        makeOpen(m_dataDir, true);
        // Covers the SQLite side files, which can hold note data too, and a file one level down.
        const QStringList files = {QStringLiteral("client_id"), QStringLiteral("ombrel_notes_x.db"),
                                   QStringLiteral("ombrel_notes_x.db-wal"),
                                   QStringLiteral("ombrel_notes_x.db-shm"),
                                   QStringLiteral("attachments/a-1")};
        makeOpen(m_dataDir + QStringLiteral("/attachments"), true);
        for (const QString& file : files)
            makeOpen(m_dataDir + QLatin1Char('/') + file, false);
        // A link in the folder is not followed to what it names.
        const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
        // chmod() follows links, so a careless walk over the folder would turn this 0644 into
        // 0600.
        makeOpen(outside, false);
        QVERIFY(QFile::link(outside, m_dataDir + QStringLiteral("/link")));

        Platform::makeDataPrivate();
        QCOMPARE(modeOf(m_dataDir), 0700);
        QCOMPARE(modeOf(m_dataDir + QStringLiteral("/attachments")), 0700);
        for (const QString& file : files)
            QCOMPARE(modeOf(m_dataDir + QLatin1Char('/') + file), 0600);
        QCOMPARE(modeOf(outside), 0644);
    }

    void ownPrivateFolder()
    {
        const QString folder = m_dir->filePath(QStringLiteral("private"));
        QVERIFY(Platform::ensureOwnPrivateFolder(folder));
        QCOMPARE(modeOf(folder), 0700);
        // Opens the folder to everyone, so the second call has to close an existing folder, not
        // just create one.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        QVERIFY(Platform::ensureOwnPrivateFolder(folder));
        QCOMPARE(modeOf(folder), 0700);

        // A link or a file where the folder should be is not used.
        const QString link = m_dir->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, link));
        // The target is a folder accepted just above, so the refusal can only come from the link.
        QVERIFY(!Platform::ensureOwnPrivateFolder(link));
        const QString file = m_dir->filePath(QStringLiteral("file"));
        makeOpen(file, false);
        QVERIFY(!Platform::ensureOwnPrivateFolder(file));
    }

private:
    std::unique_ptr<TestDataDir> m_dir;
    QString m_dataDir;
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
