/*
 * Checks which members the tar reader finds in well-formed, damaged and forged archives. Each row
 * builds an archive in memory with TarWriter and lists the names and data expected from it; the
 * test writes the bytes to a file, reads that file and then reads the same bytes through a buffer.
 * Since TarWriter makes the input, a separate test has the system's tar list one of its archives.
 */
#include "io/TarReader.h"

#include "support/TarWriter.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QtTest>

using Members = QList<QPair<QString, QByteArray>>;
// The alias is needed here because the comma inside QPair would split the macro's argument in two.
// The declaration lets the data table hold such lists as a column.
Q_DECLARE_METATYPE(Members)

class TestTarReader : public QObject
{
    Q_OBJECT

private slots:
    void readsMembers_data();
    void readsMembers();
    void toolReadsTheFixtures();
    void unreadableFileGivesNothing();

private:
    TestDataDir m_data;
};

void TestTarReader::readsMembers_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Members>("expected");

    const QByteArray abc("abc");
    // Exactly one tar block, so this member needs no padding, while "abc" needs 509 bytes to fill
    // its block.
    const QByteArray block(512, 'x');
    QTest::newRow("members in order, padded to blocks")
        << TarWriter::member("a.md", abc) + TarWriter::member("resources/b.png", block) +
               TarWriter::member("empty", QByteArray()) + TarWriter::end()
        << Members{{"a.md", abc}, {"resources/b.png", block}, {"empty", QByteArray()}};
    QTest::newRow("nothing after the end marker is read")
        << TarWriter::member("a", abc) + TarWriter::end() + TarWriter::member("late", abc)
        << Members{{"a", abc}};
    QTest::newRow("no end marker") << TarWriter::member("a", abc) << Members{{"a", abc}};
    // The type flags '5' and '2' mark a directory and a symbolic link. The reader is expected to
    // return both with empty data.
    QTest::newRow("directories and links are listed like files")
        << TarWriter::member("folder/", QByteArray(), '5') + TarWriter::member("link", QByteArray(), '2') +
               TarWriter::end()
        << Members{{"folder/", QByteArray()}, {"link", QByteArray()}};
    QTest::newRow("a name of 100 bytes fills its field, longer ones are cut")
        << TarWriter::member(QByteArray(100, 'n'), abc) + TarWriter::member(QByteArray(120, 'm'), abc)
        << Members{{QString(100, 'n'), abc}, {QString(100, 'm'), abc}};
    QTest::newRow("names are trimmed and read as UTF-8")
        << TarWriter::member("  caf\xc3\xa9.md ", abc) << Members{{QString::fromUtf8("caf\xc3\xa9.md"), abc}};

    // Size fields of other writers and forged ones.
    QTest::newRow("size with blanks around it")
        << TarWriter::header("a", 0, '0', " 3 ") + TarWriter::padding(0) + abc + TarWriter::padding(3)
        << Members{{"a", abc}};
    // 9 is not an octal digit. With the size taken as 0, the block right after the header is read
    // as the next header, and that is how b is found.
    QTest::newRow("size that is not octal counts as 0")
        << TarWriter::header("a", 0, '0', "00000000009") + TarWriter::member("b", abc)
        << Members{{"a", QByteArray()}, {"b", abc}};
    QTest::newRow("negative size counts as 0")
        << TarWriter::header("a", 0, '0', "-0000000003") + TarWriter::member("b", abc)
        << Members{{"a", QByteArray()}, {"b", abc}};
    // The length of 12 keeps the zero bytes of the literal in the field. The set high bit of the
    // first byte marks a binary size, which would be 3 here.
    QTest::newRow("base-256 size counts as 0")
        << TarWriter::header("a", 0, '0', QByteArray("\x80\0\0\0\0\0\0\0\0\0\0\x03", 12)) +
               TarWriter::member("b", abc)
        << Members{{"a", QByteArray()}, {"b", abc}};

    // A member never reaches past the end of the file.
    QTest::newRow("forged size reads only what is left")
        << TarWriter::header("huge", 0, '0', "77777777777") + QByteArray("tail")
        << Members{{"huge", QByteArray("tail")}};
    // Eleven octal sevens stand for 8589934591 bytes, far more than the file holds. The header,
    // data and end marker that follow are therefore expected as plain data of "huge".
    QTest::newRow("forged size swallows the members after it")
        << TarWriter::header("huge", 0, '0', "77777777777") + TarWriter::member("next", abc) +
               TarWriter::end()
        << Members{{"huge", TarWriter::member("next", abc) + TarWriter::end()}};
    QTest::newRow("data cut short ends the archive")
        << TarWriter::header("cut", 10) + QByteArray("12345") << Members{{"cut", QByteArray("12345")}};
    // The 300 bytes left contain the whole name field, but a header counts only when its 512 bytes
    // are complete.
    QTest::newRow("header cut short is not a member")
        << TarWriter::member("a", abc) + TarWriter::header("b", 3).left(300) << Members{{"a", abc}};
    // Only 10 of the 509 padding bytes are there; the data before them is complete.
    QTest::newRow("padding cut short keeps the member")
        << TarWriter::header("a", 3) + abc + QByteArray(10, '\0') << Members{{"a", abc}};

    QTest::newRow("file shorter than a block") << QByteArray(511, 'x') << Members{};
    QTest::newRow("archive starting with a zero block")
        << TarWriter::end() + TarWriter::member("a", abc) << Members{};
    QTest::newRow("empty file") << QByteArray() << Members{};
}

void TestTarReader::readsMembers()
{
    QFETCH(QByteArray, archive);
    QFETCH(Members, expected);

    // The rows share this one file name, so each must truncate what the row before it wrote.
    const QString path = m_data.filePath(QStringLiteral("archive.tar"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(archive);
    file.close();
    // The rows seed the fuzz target's corpus: OMBR_FUZZ_CORPUS names its folder.
    const QString corpus = qEnvironmentVariable("OMBR_FUZZ_CORPUS");
    // QFile::copy does not overwrite, so a file already in the corpus under this row's name stays
    // as it is.
    if (!corpus.isEmpty())
        QFile::copy(path, corpus + QStringLiteral("/") + QString::fromLatin1(QTest::currentDataTag()));

    const QList<TarEntry> entries = TarReader::readTar(path);
    Members read;
    for (const TarEntry& entry : entries)
        read.append({entry.name, entry.data});
    QCOMPARE(read, expected);

    // The same from memory.
    QBuffer buffer(&archive);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Only the count is compared here; names and data were checked on the list read from the file.
    QCOMPARE(TarReader::readTar(&buffer).size(), entries.size());
}

void TestTarReader::toolReadsTheFixtures()
{
    // The archives the tests write by hand are real tar archives: the system's tar
    // lists the same members.
    const QString path = m_data.filePath(QStringLiteral("fixture.tar"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The 700 bytes span two blocks and need 324 bytes of padding.
    file.write(TarWriter::archive({{"0123.md", "note"}, {"resources/4567.png", QByteArray(700, 'p')}}));
    file.close();

    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tf"), path});
    // This is false as well when tar could not be started, so the test needs a tar program on the
    // path.
    QVERIFY(tar.waitForFinished(30000));
    QCOMPARE(tar.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"0123.md", "resources/4567.png"}));
    QCOMPARE(TarReader::readTar(path).size(), 2);
}

void TestTarReader::unreadableFileGivesNothing()
{
    QVERIFY(TarReader::readTar(m_data.filePath(QStringLiteral("missing.tar"))).isEmpty());
    QVERIFY(TarReader::readTar(m_data.path()).isEmpty()); // a folder
    // The cast selects the overload that reads from a device.
    QVERIFY(TarReader::readTar(static_cast<QIODevice*>(nullptr)).isEmpty());
}

QTEST_GUILESS_MAIN(TestTarReader)
#include "tst_tarreader.moc"
