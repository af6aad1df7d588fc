/*
 * Checks that a file saved through PrivateSaveFile can be read by its owner alone, both while it
 * is written and afterwards, and that the target changes only on commit. The tests drive the open,
 * write and commit steps or the one-call writeWhole, then judge the result from the file system
 * through modeOf, contentOf and entries. init() gives each test row a new empty folder, so the
 * listing can show a temporary file left behind.
 */
#include "core/PrivateSaveFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// lstat does not follow a link, so the mode is that of the entry at the path itself; -1 means it
// could not be read and equals no real mode.
int modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray contentOf(const QString& path)
{
    // The marker keeps a file that cannot be opened apart from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Sets the umask for one test and puts the old one back after it.
class Umask
{
public:
    // The umask belongs to the whole process, so a value left behind would change the later tests.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    const mode_t m_old;
};

} // namespace

class TestPrivateSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void privateFromTheFirstByte_data();
    void privateFromTheFirstByte();
    void uncommittedWritesLeaveTheOldFile_data();
    void uncommittedWritesLeaveTheOldFile();
    void unusableTargetsFail();

private:
    // Hidden is included so that a temporary file with a leading dot is listed too.
    QStringList entries() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPrivateSaveFile::privateFromTheFirstByte_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("existing"); // a file open to others is there already
    QTest::addColumn<bool>("whole");    // written through writeWhole
    // A umask of 022 would leave a plain new file at 0644 and 0 would leave it at 0666, so 0600
    // has to come from the class.
    QTest::newRow("usual umask, new file") << 022 << false << false;
    QTest::newRow("open umask, new file") << 0 << false << false;
    QTest::newRow("usual umask, replacing an open file") << 022 << true << false;
    QTest::newRow("open umask, whole, replacing") << 0 << true << true;
    QTest::newRow("strict umask stays strict") << 077 << false << true;
}

void TestPrivateSaveFile::privateFromTheFirstByte()
{
    QFETCH(int, umask);
    QFETCH(bool, existing);
    QFETCH(bool, whole);
    // Must stand before the first file is made; being a named object, it also restores the umask
    // when a failed check returns early.
    const Umask mask(mode_t(umask & 0777));
    const QString target = m_dir->filePath(QStringLiteral("client_id"));
    if (existing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // chmod ignores the umask: under 022 the open above gives 0644 at most, and this makes it
        // 0666.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    }

    if (whole) {
        QString error;
        QVERIFY(PrivateSaveFile::writeWhole(target, "new", &error));
        QVERIFY(error.isEmpty());
    } else {
        PrivateSaveFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // While it is written, the new file is already closed to others.
        QVERIFY(file.fileName() != target);
        QCOMPARE(modeOf(file.fileName()), 0600);
        QCOMPARE(file.write("new"), qint64(3));
        QCOMPARE(modeOf(file.fileName()), 0600);
        if (existing)
            QCOMPARE(contentOf(target), QByteArray("old"));
        QVERIFY(file.commit());
        QCOMPARE(file.fileName(), target);
    }
    QCOMPARE(modeOf(target), 0600);
    QCOMPARE(contentOf(target), QByteArray("new"));
    QCOMPARE(entries(), QStringList{QStringLiteral("client_id")});
}

void TestPrivateSaveFile::uncommittedWritesLeaveTheOldFile_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("cancelled, then committed") << "cancel-commit";
    QTest::newRow("destroyed") << "destroy";
}

void TestPrivateSaveFile::uncommittedWritesLeaveTheOldFile()
{
    QFETCH(QString, end);
    const QString target = m_dir->filePath(QStringLiteral("a1"));
    QVERIFY(PrivateSaveFile::writeWhole(target, "kept"));
    {
        PrivateSaveFile file(target);
        // Unbuffered, so the 14 bytes are not merely waiting in a buffer when the write is given
        // up.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(file.write("half of a down"), qint64(14));
        // "destroy" takes neither branch: the file object simply goes out of scope, and the checks
        // run after that.
        if (end.startsWith(QLatin1String("cancel"))) {
            file.cancelWriting();
            if (end.endsWith(QLatin1String("commit")))
                QVERIFY(!file.commit());
        }
    }
    QCOMPARE(contentOf(target), QByteArray("kept"));
    QCOMPARE(entries(), QStringList{QStringLiteral("a1")});
}

void TestPrivateSaveFile::unusableTargetsFail()
{
    // A folder that is not there: nothing to open, nothing written anywhere.
    PrivateSaveFile missing(m_dir->filePath(QStringLiteral("no/such/folder/a1")));
    QVERIFY(!missing.open(QIODevice::WriteOnly));
    QVERIFY(!missing.errorString().isEmpty());
    QVERIFY(!missing.commit());

    // No target, or a mode that would read the old content: refused.
    PrivateSaveFile unnamed{QString()};
    QVERIFY(!unnamed.open(QIODevice::WriteOnly));
    PrivateSaveFile reading(m_dir->filePath(QStringLiteral("a2")));
    QVERIFY(!reading.open(QIODevice::ReadWrite));

    QString error;
    QVERIFY(!PrivateSaveFile::writeWhole(m_dir->filePath(QStringLiteral("no/a3")), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(entries().isEmpty());
}

QTEST_GUILESS_MAIN(TestPrivateSaveFile)
#include "tst_privatesavefile.moc"
