/*
 * Checks ZipDirectory::read against archives that ZipWriter builds in memory and against files
 * written by the zip command line tool. In-memory archives go through listingOf, and describe
 * turns a listing into strings, so that a table row can state the expected members as text. The
 * damaged rows start from a good archive and patch its directory or its end record at fixed
 * offsets, so they depend on that record being the last 22 bytes. The real-tool test fails where
 * zip cannot be started.
 */
#include "io/ZipDirectory.h"

#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ZipListing listingOf(const QByteArray& bytes)
{
    // QBuffer takes a pointer to a non-const array, so it reads from a local copy that lives as
    // long as the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ZipDirectory::read(&buffer);
}

// "name size" for each member, "(encrypted)" and "/" marked.
QStringList describe(const ZipListing& listing)
{
    QStringList lines;
    for (const ZipMember& member : listing.members)
        lines.append(QStringLiteral("%1 %2%3%4")
                         .arg(member.name)
                         .arg(member.size)
                         .arg(member.encrypted ? QStringLiteral(" encrypted") : QString())
                         .arg(member.isFolder ? QStringLiteral(" folder") : QString()));
    return lines;
}

// False when the program cannot start, runs past 30 seconds or exits with a code other than 0. A
// null input leaves the program's standard input open; an empty but non-null one closes it at
// once.
bool runIn(const QString& folder, const QString& program, const QStringList& arguments,
           const QByteArray& input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!input.isNull()) {
        process.write(input);
        // Without the close, a program that reads to the end of its input would wait until the
        // time-out.
        process.closeWriteChannel();
    }
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

class TestZipDirectory : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatItDeclares_data();
    void readsWhatItDeclares();
    void readsArchivesOfTheRealTool();
    void refusesDamagedDirectories_data();
    void refusesDamagedDirectories();

private:
    TestDataDir m_data;
};

void TestZipDirectory::readsWhatItDeclares_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("members");

    ZipWriter::Entry claimsMore{"big", "x"};
    // The member holds one byte but claims 300 MiB, 314572800 bytes, and the listing has to repeat
    // the claim.
    claimsMore.declaredSize = 300 * 1024 * 1024;
    ZipWriter::Entry locked{"locked", "x", 0100644, -1, 1};
    const QByteArray plain =
        ZipWriter::archive({{"config.json", "{}"}, {"sub/", "", 040755}, claimsMore, locked});
    const QStringList plainMembers{"config.json 2", "sub/ 0 folder", "big 314572800", "locked 1 encrypted"};
    QTest::newRow("sizes as declared, folders and encryption marked") << plain << plainMembers;
    // A self-extracting stub in front, a comment behind.
    QByteArray commented = plain;
    // The last two bytes of an end record are the length of the comment, low byte first, so 5
    // announces the "hello" appended next.
    commented[commented.size() - 2] = 5;
    commented += "hello";
    // The 3000 bytes in front shift the directory, while the offset stored in the end record still
    // counts from the archive's own start.
    QTest::newRow("data in front and a comment behind") << QByteArray(3000, 'S') + commented << plainMembers;
    // The length 7 is needed: without it the QByteArray would end at the NUL and the rest of the
    // name would never reach the archive.
    QTest::newRow("a name cut at its NUL, as unzip cuts it")
        << ZipWriter::archive({{QByteArray("a\0/../x", 7), "1"}}) << QStringList{"a 1"};
    QTest::newRow("no members") << ZipWriter::archive({}) << QStringList();
}

void TestZipDirectory::readsWhatItDeclares()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, members);
    const ZipListing listing = listingOf(archive);
    QVERIFY2(listing.ok(), qPrintable(listing.error));
    QCOMPARE(describe(listing), members);
}

void TestZipDirectory::readsArchivesOfTheRealTool()
{
    // What zip writes, in its plain and its 64-bit form (streamed input is written
    // with 64-bit sizes).
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("tree/notes")));
    QFile note(folder.filePath(QStringLiteral("tree/notes/a.json")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write(QByteArray(5000, 'n'));
    // Closing flushes the 5000 bytes to disk before zip reads the file.
    note.close();
    // Running inside "tree" keeps that folder out of the member names, which then start at
    // "notes/".
    QVERIFY(
        runIn(folder.filePath(QStringLiteral("tree")), QStringLiteral("zip"),
              {QStringLiteral("-qr"), folder.filePath(QStringLiteral("plain.zip")), QStringLiteral(".")}));
    // The name "-" makes zip read standard input, and the member is listed under that same name.
    QVERIFY(runIn(folder.path(), QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("wide.zip"), "-"}, QByteArray(7000, 'w')));

    // When the variable names a folder, both archives are also copied there; the checks below do
    // not depend on it.
    const QString corpus = qEnvironmentVariable("OMBR_FUZZ_ZIP_CORPUS");
    for (const QString& name : {QStringLiteral("plain.zip"), QStringLiteral("wide.zip")}) {
        if (!corpus.isEmpty())
            QFile::copy(folder.filePath(name), QDir(corpus).filePath(QStringLiteral("tool-") + name));
    }

    const ZipListing plain = ZipDirectory::read(folder.filePath(QStringLiteral("plain.zip")));
    QVERIFY2(plain.ok(), qPrintable(plain.error));
    QCOMPARE(describe(plain), (QStringList{"notes/ 0 folder", "notes/a.json 5000"}));
    const ZipListing wide = ZipDirectory::read(folder.filePath(QStringLiteral("wide.zip")));
    QVERIFY2(wide.ok(), qPrintable(wide.error));
    QCOMPARE(describe(wide), QStringList{"- 7000"});
    QVERIFY(!ZipDirectory::read(folder.filePath(QStringLiteral("none.zip"))).ok());
}

void TestZipDirectory::refusesDamagedDirectories_data()
{
    QTest::addColumn<QByteArray>("archive");

    const QByteArray good = ZipWriter::archive({{"a", "1"}, {"b", "2"}});
    // An end record without a comment is 22 bytes long, so this is the offset where it starts.
    const qsizetype end = good.size() - 22;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no end record") << QByteArray(100, 'x');
    // Drops the last 10 bytes of the directory while the end record keeps stating the full size.
    QTest::newRow("directory cut short") << good.left(end - 10) + good.mid(end);
    QByteArray moreMembers = good;
    moreMembers[end + 10] = 3; // three members in a directory of two
    QTest::newRow("more members than the directory holds") << moreMembers;
    QByteArray huge = good;
    // Both bytes of the count become 0xff, which makes 65535 members; at 46 bytes or more each
    // they would need about 3 MB of directory.
    huge[end + 10] = char(0xff);
    huge[end + 11] = char(0xff);
    QTest::newRow("a count no directory of its size could hold") << huge;
    QByteArray larger = good;
    // Offset 15 is the top byte of the four-byte directory size, so the size becomes more than 2
    // billion bytes.
    larger[end + 15] = 0x7f; // a directory larger than the file
    QTest::newRow("a directory larger than the file") << larger;
    QByteArray split = good;
    // Offset 4 holds the number of this disk, which is 0 in an archive of one piece.
    split[end + 4] = 1;
    QTest::newRow("a part of a split archive") << split;
}

void TestZipDirectory::refusesDamagedDirectories()
{
    QFETCH(QByteArray, archive);
    const ZipListing listing = listingOf(archive);
    QVERIFY(!listing.ok());
    // A refused archive yields no partial list, even when its first entries were readable.
    QVERIFY(listing.members.isEmpty());
}

QTEST_GUILESS_MAIN(TestZipDirectory)
#include "tst_zipdirectory.moc"
