/*
 * Runs NoteStationImportService::import on archives and checks three things: the ImportResult it
 * returns, the progress it reports, and the notes, notebooks and attachments the store then holds.
 * Most tests describe an archive as a list of members, which importArchive writes to a file and
 * passes to importPath; tests about the path or the raw bytes call importPath themselves. A test
 * with a _data twin runs once per row of that table, and init() and cleanup() wrap each row with a
 * fresh store and a private temporary folder. TMPDIR, PATH and the working folder belong to the
 * whole process, so whatever changes one of them has to put it back.
 */
#include "io/NoteStationImportService.h"

#include "IoFixture.h"
#include "core/Platform.h"
#include "support/RefusedWrites.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

using Members = QList<ZipWriter::Entry>;
// QTest keeps the values of a data table by meta type. This declaration lets a whole list of
// members be a column that addColumn fills and QFETCH reads back.
Q_DECLARE_METATYPE(Members)

namespace {

// The result starts with '{', the mark by which writeArchive tells JSON members from attachment
// bytes.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The names are written as given and not checked against the archive, so a test can list a member
// that does not exist. For example, index({"nb"}, {"n"}) gives {"note":["n"],"notebook":["nb"]}.
QByteArray index(const QStringList& notebooks, const QStringList& notes)
{
    return json(
        {{"notebook", QJsonArray::fromStringList(notebooks)}, {"note", QJsonArray::fromStringList(notes)}});
}

// An empty parent or attachment list leaves its key out altogether, so the import meets an absent
// key and not an empty value. The two times lie 100 seconds apart, so a test can tell the creation
// time from the update time.
QByteArray noteMember(const QString& title, const QString& content = QStringLiteral("<p>text</p>"),
                      const QString& parent = QString(), const QJsonObject& attachments = QJsonObject())
{
    QJsonObject note{{"title", title}, {"content", content}, {"ctime", 1600000000}, {"mtime", 1600000100}};
    if (!parent.isEmpty())
        note.insert(QStringLiteral("parent_id"), parent);
    if (!attachments.isEmpty())
        note.insert(QStringLiteral("attachment"), attachments);
    return json(note);
}

// Mode 0120777 is the Unix file type for a symbolic link (0120000) with all permission bits. The
// data of such an entry is the path the link points to, not file content.
ZipWriter::Entry link(const QByteArray& name, const QByteArray& target)
{
    return ZipWriter::Entry{name, target, 0120777};
}

// A digest as the exports name data members by.
QString digest(int n)
{
    // Pads with zeros to the 32 digits of an MD5 in lower case: digest(0xABC) is 29 zeros followed
    // by "abc". The number has nothing to do with the attached bytes.
    return QString::number(n, 16).rightJustified(32, QLatin1Char('0'));
}

// The prefix and digest under which the import looks for an attachment's bytes: dataMember(7) is
// "file_", 31 zeros and a 7.
QByteArray dataMember(int n)
{
    return "file_" + digest(n).toUtf8();
}

// The insert operation expected in a note's body for an embedded attachment. Tests look for it as
// plain text, so it has to match the stored JSON character for character, with no blanks between
// the tokens.
QString embedOf(const QString& attachmentId)
{
    return QStringLiteral("{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/%1\"}}")
        .arg(attachmentId);
}

// A short write counts as a failure too. The folder has to exist already, since opening a file
// does not create it, and an existing file of that name is replaced.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace

// QtTest runs initTestCase() once and init() and cleanup() around every test row, all on this one
// object. The store is therefore new for each row, while m_tempPath and m_seeds last for the whole
// run.
class TestNoteStationImportService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void importsNotebooksNotesAndAttachments();
    void attachments_data();
    void attachments();
    void times_data();
    void times();
    void headings_data();
    void headings();
    void failures_data();
    void failures();
    void missingUnzip();
    void archiveNameIsTakenAsIs_data();
    void archiveNameIsTakenAsIs();
    void hostileMemberNames_data();
    void hostileMemberNames();
    void entriesThatClimbOutLandNowhere();
    void refusedWrites_data();
    void refusedWrites();
    void archiveBounds_data();
    void archiveBounds();
    void encryptedArchiveFailsAtOnce();
    void memberNamedTwiceIsImportedOnce();

private:
    QString writeArchive(const Members& members, const QString& name = QStringLiteral("export.nsx"));
    ImportResult importArchive(const Members& members, QList<Report>* reports = nullptr);
    ImportResult importPath(const QString& path, QList<Report>* reports = nullptr);

    // Holds the database state and the data folder of the current row. cleanup() still reads from
    // it before letting it go.
    std::unique_ptr<IoStore> m_store;
    // TMPDIR as the process started with it. Null, as opposed to empty, means the variable was not
    // set.
    QByteArray m_tempPath;
    // Absolute path of the outside note. It differs from row to row, so tables write @outside@ in
    // its place.
    QString m_outsideNote;
    // Numbers the corpus files across all tests. init() does not reset it, as a later test would
    // then overwrite the seeds of an earlier one.
    int m_seeds = 0;
};

void TestNoteStationImportService::initTestCase()
{
    // Has to be read before the first init() replaces the variable; afterwards the starting value
    // could not be recovered.
    m_tempPath = qgetenv("TMPDIR");
}

void TestNoteStationImportService::init()
{
    // The store comes first because the temporary folder and the outside files are all placed
    // under its data path.
    m_store = std::make_unique<IoStore>();
    // The import's temporary folder lies in the test's data folder, so that a test can
    // see where an archive's members land and that nothing is left behind.
    const QString temp = m_store->dataPath() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(temp));
    qputenv("TMPDIR", temp.toUtf8());
    // On Unix Qt takes tempPath() from TMPDIR. If the change had no effect, the import would
    // extract elsewhere and the check for an empty folder in cleanup() would pass without proving
    // anything.
    QCOMPARE(QDir::tempPath(), temp);
    // A note beside the data folder that no member may reach: from the folder the
    // import extracts into, it is "../../../outside-note.json".
    m_outsideNote = m_store->dataPath() + QStringLiteral("/outside-note.json");
    // Both outside files are well-formed, a real note and a real index. An import that followed a
    // link or a path to them would therefore succeed and be noticed, and not fail for some other
    // reason.
    QVERIFY(writeFile(m_outsideNote, noteMember(QStringLiteral("Outside"))));
    QVERIFY(writeFile(m_store->dataPath() + QStringLiteral("/outside-config.json"),
                      index({}, {QStringLiteral("note")})));
}

void TestNoteStationImportService::cleanup()
{
    if (m_store) {
        const QDir temp(m_store->dataPath() + QStringLiteral("/tmp"));
        // Hidden brings in dot files, and System brings in links whose target does not exist.
        // Without these flags a leftover of either kind would go unseen.
        QVERIFY2(temp.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 "the import's temporary folder outlived it");
        // noteTitled gives a note with an empty id when no title matches. Checking this here
        // covers every test, including those that have nothing to do with paths.
        QVERIFY(noteTitled(m_store->state.get(), QStringLiteral("Outside")).id.isEmpty());
    }
    // An unset variable and an empty one are different states, so the null case removes TMPDIR
    // again instead of setting it to nothing.
    if (m_tempPath.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_tempPath);
    m_store.reset();
}

// Gives the full path of the archive, or an empty string if it could not be written. The name is
// appended to the data folder unchanged, so names such as "*.nsx" or "-l" reach the disk as they
// are.
QString TestNoteStationImportService::writeArchive(const Members& members, const QString& name)
{
    // The JSON members seed the index reader's fuzz target: OMBR_FUZZ_CORPUS names its folder.
    const QString corpus = qEnvironmentVariable("OMBR_FUZZ_CORPUS");
    if (!corpus.isEmpty()) {
        for (const ZipWriter::Entry& member : members) {
            // Mode 0100644 is a regular file, so links and folders are left out. The leading brace
            // leaves out attachment bytes, and also an index that is a JSON array.
            if (member.mode == 0100644 && member.data.startsWith('{'))
                writeFile(QStringLiteral("%1/seed-%2").arg(corpus).arg(m_seeds++), member.data);
        }
    }
    const QString path = m_store->dataPath() + QLatin1Char('/') + name;
    return writeFile(path, ZipWriter::archive(members)) ? path : QString();
}

ImportResult TestNoteStationImportService::importArchive(const Members& members, QList<Report>* reports)
{
    return importPath(writeArchive(members), reports);
}

// The callback runs while import() is working, so the caller's list only has to live as long as
// this call. With a null list the progress is dropped.
ImportResult TestNoteStationImportService::importPath(const QString& path, QList<Report>* reports)
{
    return NoteStationImportService::import(path, m_store->state.get(),
                                            [reports](int current, int total, const QString& label) {
                                                if (reports)
                                                    reports->append(Report{current, total, label});
                                            });
}

void TestNoteStationImportService::importsNotebooksNotesAndAttachments()
{
    // An export as the real tool packs it, compressed, from a folder of members.
    const QString members = m_store->dataPath() + QStringLiteral("/members");
    QVERIFY(QDir().mkpath(members));
    // One byte repeated 4096 times shrinks well, so zip really compresses this member and the
    // import has to inflate it.
    const QByteArray photo(4096, 'p');
    // The md5 values are made up and do not match the bytes, so the import passing shows that it
    // does not verify content against them. Attachment "b" is referred to by the note's content
    // through R1; "a" has no ref, and so is stored without being embedded.
    const QJsonObject attachments{
        {"b",
         QJsonObject{
             {"md5", digest(1)}, {"name", "photo.jpg"}, {"ext", "jpg"}, {"type", "image"}, {"ref", "R1"}}},
        {"a", QJsonObject{{"md5", digest(2)}, {"name", "scan.pdf"}, {"ext", "pdf"}, {"type", "binary"}}},
    };
    // Each irregular member covers one fallback: nb2 has no title and gives its time as text, n3
    // has an empty title and a notebook that is not there, and n2 is listed in the index but has
    // no member at all.
    const QList<QPair<QString, QByteArray>> files{
        {"config.json", index({"nb1", "nb2"}, {"n1", "n2", "n3"})},
        {"nb1", json({{"title", "Work"}, {"ctime", 1500000000}, {"mtime", 1500000500}})},
        {"nb2", json({{"ctime", "1500000000"}})},
        {"n1", noteMember("First", "<p>See <img ref=\"R1\"> here</p>", "nb1", attachments)},
        {"n3", noteMember("", "<p>Third</p>", "nb-gone")},
        {QString::fromUtf8(dataMember(1)), photo},
        {QString::fromUtf8(dataMember(2)), "%PDF scan"},
    };
    for (const auto& file : files)
        QVERIFY(writeFile(members + QLatin1Char('/') + file.first, file.second));
    const QString archive = m_store->dataPath() + QStringLiteral("/export.nsx");
    QProcess zip;
    zip.setWorkingDirectory(members);
    // Zipping "." from inside the folder gives names such as "config.json". Zipping the folder
    // from outside would put "members/" before each name, and the import would find no index.
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral(".")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    // With the loose files gone, what the import finds can only have come from the archive.
    QVERIFY(QDir(members).removeRecursively());

    QSignalSpy notesChanged(m_store->state.get(), &AppState::notesChanged);
    QSignalSpy notebooksChanged(m_store->state.get(), &AppState::notebooksChanged);
    QList<Report> reports;
    const ImportResult result = importPath(archive, &reports);

    // Of the three notes listed, n1 and n3 are read and n2 is not. A note that cannot be read
    // costs one error and leaves the others to be imported.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 1); // n2 is not in the archive
    QCOMPARE(result.attachments, 2);
    QCOMPARE(result.skipped, 0);
    QVERIFY(result.error.isEmpty());
    // The first number is the position in the index, not the count of notes imported so far. The
    // unreadable n2 takes position 2 without a report, so the numbers go from 1 to 3.
    QCOMPARE(reports, (QList<Report>{{0, 0, "Extracting archive..."},
                                     {0, 3, "Importing 3 notes..."},
                                     {1, 3, "Importing: First"},
                                     {3, 3, "Importing: (untitled)"}}));
    // The views hear of the import once.
    QCOMPARE(notesChanged.count(), 1);
    QCOMPARE(notebooksChanged.count(), 1);

    const QList<Notebook> notebooks = m_store->state->notebooks()->getAll();
    QCOMPARE(notebooks.size(), 2);
    // The order in which getAll() returns the notebooks is not relied on; the one called "Work" is
    // looked for in either place. The attachments below are sorted out in the same way by MIME
    // type.
    const bool workFirst = notebooks.at(0).name == QLatin1String("Work");
    const Notebook work = notebooks.at(workFirst ? 0 : 1);
    const Notebook unnamed = notebooks.at(workFirst ? 1 : 0);
    QCOMPARE(work.name, QStringLiteral("Work"));
    QCOMPARE(work.createdAt, QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    QCOMPARE(work.updatedAt, QDateTime::fromSecsSinceEpoch(1500000500, Qt::UTC));
    QCOMPARE(work.syncStatus, SyncStatus::Pending);
    QCOMPARE(unnamed.name, QStringLiteral("Imported Notebook"));
    QCOMPARE(unnamed.createdAt, QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    // nb2 has no mtime, so its update time falls back to its creation time.
    QCOMPARE(unnamed.updatedAt, unnamed.createdAt);

    const Note first = noteTitled(m_store->state.get(), QStringLiteral("First"));
    QCOMPARE(first.notebookId, work.id);
    QCOMPARE(first.createdAt, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    QCOMPARE(first.updatedAt, QDateTime::fromSecsSinceEpoch(1600000100, Qt::UTC));
    QCOMPARE(first.modifiedAt, first.updatedAt);
    QCOMPARE(first.syncStatus, SyncStatus::Pending);
    // linesOf puts the heading level before a heading's text, so "1:First" means that the title
    // became a level 1 heading at the top of the body.
    QCOMPARE(linesOf(first).value(0), QStringLiteral("1:First"));

    const QList<Attachment> stored = m_store->state->attachments()->getByNoteId(first.id);
    QCOMPARE(stored.size(), 2);
    // For a picture the type is "image/" followed by the extension as the export wrote it, so
    // "jpg" gives "image/jpg".
    const bool imageFirst = stored.at(0).mimeType == QLatin1String("image/jpg");
    const Attachment image = stored.at(imageFirst ? 0 : 1);
    const Attachment pdf = stored.at(imageFirst ? 1 : 0);
    QCOMPARE(image.filename, QStringLiteral("photo.jpg"));
    QCOMPARE(image.mimeType, QStringLiteral("image/jpg"));
    QCOMPARE(image.sizeBytes, photo.size());
    QCOMPARE(m_store->state->attachments()->loadFile(image.id), photo);
    QCOMPARE(pdf.filename, QStringLiteral("scan.pdf"));
    QCOMPARE(pdf.mimeType, QStringLiteral("application/octet-stream"));
    QCOMPARE(m_store->state->attachments()->loadFile(pdf.id), QByteArray("%PDF scan"));
    QVERIFY2(first.body.contains(embedOf(image.id)), qPrintable(first.body));

    // A note whose notebook is not in the archive is in no notebook.
    const Note third = noteTitled(m_store->state.get(), QStringLiteral("Third"));
    QVERIFY(!third.id.isEmpty());
    QVERIFY(third.notebookId.isEmpty());
    QCOMPARE(linesOf(third), QStringList{"Third"});

    // A second import is a second copy of everything.
    const ImportResult again = importPath(archive);
    QCOMPARE(again.imported, 2);
    QCOMPARE(m_store->state->notes()->getAll().size(), 4);
    QCOMPARE(m_store->state->notebooks()->getAll().size(), 4);
    QCOMPARE(m_store->state->attachments()->getAll().size(), 4);
}

// Each row is one attachment object of a note, with the members that go into the archive beside
// that note. In rows where the attachment is stored, its data member must come first in the list,
// because attachments() compares the stored bytes with files.first().
void TestNoteStationImportService::attachments_data()
{
    QTest::addColumn<QJsonObject>("attachment");
    QTest::addColumn<Members>("files");
    QTest::addColumn<QString>("filename"); // empty: not stored
    QTest::addColumn<QString>("mimeType");

    const QByteArray bytes("attached bytes");
    const Members data{{dataMember(7), bytes}};
    // A picture without an extension is taken for a PNG, while its name is kept without one being
    // added.
    QTest::newRow("picture without extension")
        << QJsonObject{{"md5", digest(7)}, {"name", "shot"}, {"type", "image"}, {"ref", "R"}} << data
        << "shot"
        << "image/png";
    QTest::newRow("picture with extension")
        << QJsonObject{{"md5", digest(7)}, {"name", "a.gif"}, {"ext", "gif"}, {"type", "image"}, {"ref", "R"}}
        << data << "a.gif"
        << "image/gif";
    // Without a name, the file is called "attachment" with the extension added after a dot.
    QTest::newRow("other file without name")
        << QJsonObject{{"md5", digest(7)}, {"ext", "pdf"}, {"type", "binary"}, {"ref", "R"}} << data
        << "attachment.pdf"
        << "application/octet-stream";
    // Capital hexadecimal digits are accepted, and the member is looked up in the case the note
    // uses: both sides here end in "ABC".
    QTest::newRow("digest in capitals")
        << QJsonObject{{"md5", digest(0xABC).toUpper()}, {"name", "n"}, {"ref", "R"}}
        << Members{{"file_" + digest(0xABC).toUpper().toUtf8(), bytes}} << "n"
        << "application/octet-stream";
    QTest::newRow("no md5") << QJsonObject{{"name", "n"}, {"ref", "R"}} << data << QString() << QString();
    QTest::newRow("md5 not a text") << QJsonObject{{"md5", 7}, {"name", "n"}, {"ref", "R"}} << data
                                    << QString() << QString();
    QTest::newRow("data member missing")
        << QJsonObject{{"md5", digest(8)}, {"name", "n"}, {"ref", "R"}} << data << QString() << QString();
    QTest::newRow("data member empty") << QJsonObject{{"md5", digest(7)}, {"name", "n"}, {"ref", "R"}}
                                       << Members{{dataMember(7), QByteArray()}} << QString() << QString();
    // The digest names a member: anything but 32 hexadecimal digits is passed over,
    // even when a member of that name exists.
    QTest::newRow("md5 one digit short")
        << QJsonObject{{"md5", digest(7).mid(1)}, {"name", "n"}, {"ref", "R"}}
        << Members{{"file_" + digest(7).mid(1).toUtf8(), bytes}} << QString() << QString();
    QTest::newRow("md5 not hexadecimal")
        << QJsonObject{{"md5", QString(32, QLatin1Char('g'))}, {"name", "n"}, {"ref", "R"}}
        << Members{{"file_" + QByteArray(32, 'g'), bytes}} << QString() << QString();
    // "/../" and the last 28 digits make 32 characters, so the length alone would pass. Put after
    // "file_", the text would lead through the folder that "file_/keep" creates and back out to a
    // member that does exist. Only the check for hexadecimal digits turns it down.
    QTest::newRow("md5 that climbs into a folder")
        << QJsonObject{{"md5", "/../" + digest(7).mid(4)}, {"name", "n"}, {"ref", "R"}}
        << Members{{"file_/keep", "k"}, {digest(7).mid(4).toUtf8(), bytes}} << QString() << QString();
    // The link's target is an ordinary member with content, so the row shows that a link is
    // refused for being a link, even when it stays inside the archive.
    QTest::newRow("data member is a link to a file inside")
        << QJsonObject{{"md5", digest(7)}, {"name", "n"}, {"ref", "R"}}
        << Members{{"real", bytes}, link(dataMember(7), "real")} << QString() << QString();
    QTest::newRow("data member is a link to a file outside")
        << QJsonObject{{"md5", digest(7)}, {"name", "n"}, {"ref", "R"}}
        << Members{link(dataMember(7), "../../../outside-note.json")} << QString() << QString();
}

void TestNoteStationImportService::attachments()
{
    QFETCH(QJsonObject, attachment);
    QFETCH(Members, files);
    QFETCH(QString, filename);
    QFETCH(QString, mimeType);

    // The reference as an attribute and once more as plain text: both are rewritten.
    const QString content = QStringLiteral("<p>Look <img ref=\"R\"> and the words ref=\"R\"</p>");
    Members members{{"config.json", index({}, {"n"})},
                    {"n", noteMember("Holder", content, QString(), {{"1", attachment}})}};
    members += files;
    const ImportResult result = importArchive(members);
    // An attachment that is passed over costs neither the note nor an error; only the attachment
    // count shows it.
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.attachments, filename.isEmpty() ? 0 : 1);

    const Note note = noteTitled(m_store->state.get(), QStringLiteral("Holder"));
    const QList<Attachment> stored = m_store->state->attachments()->getByNoteId(note.id);
    // Nothing may be left of an attachment that was passed over: no row in the store, no file on
    // disk and no address in the body. The reference in the text stays as the note had it.
    if (filename.isEmpty()) {
        QVERIFY(stored.isEmpty());
        QVERIFY(IoStore::textOf(note).contains(QLatin1String("the words ref=\"R\"")));
        QVERIFY(!note.body.contains(QLatin1String("ombrel-notes://attachment/")));
        QVERIFY(QDir(Platform::attachmentsDir()).isEmpty(QDir::Files));
        return;
    }
    QCOMPARE(stored.size(), 1);
    const Attachment& file = stored.first();
    QCOMPARE(file.filename, filename);
    QCOMPARE(file.mimeType, mimeType);
    QCOMPARE(file.sizeBytes, qint64(files.first().data.size()));
    QCOMPARE(file.syncStatus, SyncStatus::Pending);
    QVERIFY(file.createdAt.isValid());
    QCOMPARE(m_store->state->attachments()->loadFile(file.id), files.first().data);
    QVERIFY2(note.body.contains(embedOf(file.id)), qPrintable(note.body));
    // The ref outside any tag is rewritten as well, from ref="R" to a src with the attachment's
    // id, so the replacement works on the text of the content and not on its tags.
    QVERIFY2(IoStore::textOf(note).contains(
                 QStringLiteral("the words src=\"ombrel-notes://attachment/%1\"").arg(file.id)),
             qPrintable(note.body));
}

// Columns are of type QJsonValue so that a row can give a number, a text, null, an array or no
// value at all. Where a creation time is not usable, the time of the import stands in; where an
// update time is not usable, the creation time does.
void TestNoteStationImportService::times_data()
{
    QTest::addColumn<QJsonValue>("ctime"); // undefined: absent
    QTest::addColumn<QJsonValue>("mtime");
    QTest::addColumn<QDateTime>("created"); // invalid: the time of the import
    QTest::addColumn<QDateTime>("updated"); // invalid: the creation time

    const QDateTime c = QDateTime::fromSecsSinceEpoch(1614834367, Qt::UTC);
    const QDateTime m = QDateTime::fromSecsSinceEpoch(1614900000, Qt::UTC);
    const QJsonValue absent(QJsonValue::Undefined);
    QTest::newRow("whole numbers") << QJsonValue(1614834367) << QJsonValue(1614900000) << c << m;
    QTest::newRow("digits as text") << QJsonValue("1614834367") << QJsonValue("1614900000") << c << m;
    // Zero counts as no time given, not as the first second of 1970.
    QTest::newRow("zero") << QJsonValue(0) << QJsonValue(0) << QDateTime() << QDateTime();
    QTest::newRow("absent") << absent << absent << QDateTime() << QDateTime();
    QTest::newRow("absent creation, given update") << absent << QJsonValue(1614900000) << QDateTime() << m;
    // Only plain digits count as a time in a text: "1e9" would be a number in other notations but
    // is not taken as one here.
    QTest::newRow("text that is no number")
        << QJsonValue("soon") << QJsonValue("1e9") << QDateTime() << QDateTime();
    QTest::newRow("fraction") << QJsonValue(1614834367.5) << QJsonValue(-1) << QDateTime() << QDateTime();
    QTest::newRow("negative") << QJsonValue(-1614834367) << QJsonValue("-5") << QDateTime() << QDateTime();
    QTest::newRow("null and array") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonArray{1614900000})
                                    << QDateTime() << QDateTime();
    // Times the store cannot write (after the year 9999) and numbers beyond 64 bits
    // are no times at all.
    QTest::newRow("after the year 9999")
        << QJsonValue(1e12) << QJsonValue("999999999999") << QDateTime() << QDateTime();
    QTest::newRow("beyond 64 bits") << QJsonValue(1e30) << QJsonValue("99999999999999999999") << QDateTime()
                                    << QDateTime();
}

void TestNoteStationImportService::times()
{
    QFETCH(QJsonValue, ctime);
    QFETCH(QJsonValue, mtime);
    QFETCH(QDateTime, created);
    QFETCH(QDateTime, updated);

    QJsonObject note{{"title", "Timed"}, {"parent_id", "nb"}};
    QJsonObject notebook{{"title", "Timed book"}};
    // The same two values go into the note and its notebook, so every row checks the time handling
    // of both.
    for (QJsonObject* object : {&note, &notebook}) {
        if (!ctime.isUndefined())
            object->insert(QStringLiteral("ctime"), ctime);
        if (!mtime.isUndefined())
            object->insert(QStringLiteral("mtime"), mtime);
    }
    // One millisecond of slack on each side keeps a creation time that was rounded on its way
    // through the store from falling just outside the window.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const ImportResult result =
        importArchive({{"config.json", index({"nb"}, {"n"})}, {"nb", json(notebook)}, {"n", json(note)}});
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    QCOMPARE(result.imported, 1);

    const Note imported = noteTitled(m_store->state.get(), QStringLiteral("Timed"));
    // The note names its notebook "nb" as the archive does, but carries the store's own id after
    // the import. The lookup succeeds only if one was turned into the other.
    const std::optional<Notebook> book = m_store->state->notebooks()->getById(imported.notebookId);
    QVERIFY(book.has_value());
    const QList<QPair<QDateTime, QDateTime>> read{{imported.createdAt, imported.updatedAt},
                                                  {book->createdAt, book->updatedAt}};
    for (const auto& [createdAt, updatedAt] : read) {
        if (created.isValid())
            QCOMPARE(createdAt, created);
        else
            QVERIFY2(createdAt >= before && createdAt <= after, qPrintable(createdAt.toString(Qt::ISODate)));
        // When both times fall back, the update time must equal the creation time exactly, so it
        // cannot come from a second look at the clock. An update time earlier than the creation
        // time is kept, as in the row with an absent creation time and an update in 2021.
        QCOMPARE(updatedAt, updated.isValid() ? updated : createdAt);
    }
    QCOMPARE(imported.modifiedAt, imported.updatedAt);
}

// A line starting with a digit and a colon is a heading of that level. A title is treated as plain
// text: its markup characters must show up as characters in the note and in the progress label.
void TestNoteStationImportService::headings_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("label");

    QTest::newRow("title and content")
        << "Plan"
        << "<p>the <b>text</b></p>" << QStringList{"1:Plan", "the text"} << "Importing: Plan";
    QTest::newRow("markup characters in the title")
        << "<b>Tom</b> & \"Jerry\""
        << "<p>x</p>" << QStringList{"1:<b>Tom</b> & \"Jerry\"", "x"} << "Importing: <b>Tom</b> & \"Jerry\"";
    QTest::newRow("entity in the title stays as written")
        << "&amp;"
        << "<p>x</p>" << QStringList{"1:&amp;", "x"} << "Importing: &amp;";
    // An empty title adds no heading, so the content's own level 2 heading stays the first line.
    // The "(untitled)" of the label does not enter the note.
    QTest::newRow("no title") << ""
                              << "<h2>Sub</h2><p>only the text</p>" << QStringList{"2:Sub", "only the text"}
                              << "Importing: (untitled)";
    QTest::newRow("neither title nor content") << ""
                                               << "" << QStringList{""} << "Importing: (untitled)";
}

void TestNoteStationImportService::headings()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QStringList, lines);
    QFETCH(QString, label);

    QList<Report> reports;
    const ImportResult result =
        importArchive({{"config.json", index({}, {"n"})}, {"n", noteMember(title, content)}}, &reports);
    QCOMPARE(result.imported, 1);
    const QList<Note> notes = m_store->state->notes()->getAll();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(linesOf(notes.first()), lines);
    QCOMPARE(reports.last(), (Report{1, 1, label}));
}

// Where a row has the note "Lost", it is perfectly readable. The import must still not pick it up,
// because no usable index names it.
void TestNoteStationImportService::failures_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error"); // ends in "...": the start of the message
    QTest::addColumn<int>("errors");

    const QByteArray note = noteMember("Lost");
    QTest::newRow("empty file") << QByteArray() << "Failed to extract archive: ..." << 1;
    // The letters PK begin a real zip signature, but what follows is not an archive.
    QTest::newRow("not a zip") << QByteArray("PK but not a zip archive") << "Failed to extract archive: ..."
                               << 1;
    QTest::newRow("no config.json") << ZipWriter::archive({{"n", note}}) << "No config.json found in archive"
                                    << 1;
    QTest::newRow("empty config.json")
        << ZipWriter::archive({{"config.json", ""}, {"n", note}}) << "No config.json found in archive" << 1;
    // The folder holds a valid index as "config.json/x", so the name exists and there is something
    // to read below it, but only a regular file is accepted as the index.
    QTest::newRow("config.json is a folder")
        << ZipWriter::archive(
               {{"config.json/", "", 040755}, {"config.json/x", index({}, {"n"})}, {"n", note}})
        << "No config.json found in archive" << 1;
    QTest::newRow("config.json links to a file inside")
        << ZipWriter::archive({{"index", index({}, {"n"})}, link("config.json", "index"), {"n", note}})
        << "No config.json found in archive" << 1;
    QTest::newRow("config.json links to a file outside")
        << ZipWriter::archive({link("config.json", "../../../outside-config.json"), {"n", note}})
        << "No config.json found in archive" << 1;
    QTest::newRow("config.json links to a system file")
        << ZipWriter::archive({link("config.json", "/etc/passwd")}) << "No config.json found in archive" << 1;
    // An index that can be read but names no notes is no failure: the result has no message and no
    // errors, just nothing imported. An array at the top and, in the next row, an object in place
    // of the "note" list both come to this.
    QTest::newRow("config.json is no object")
        << ZipWriter::archive({{"config.json", "[\"n\"]"}, {"n", note}}) << QString() << 0;
    QTest::newRow("config.json lists nothing")
        << ZipWriter::archive({{"config.json", "{\"note\":{\"n\":1}}"}, {"n", note}}) << QString() << 0;
}

void TestNoteStationImportService::failures()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QFETCH(int, errors);

    const QString path = m_store->dataPath() + QStringLiteral("/broken.nsx");
    QVERIFY(writeFile(path, archive));
    QList<Report> reports;
    const ImportResult result = importPath(path, &reports);
    QCOMPARE(result.errors, errors);
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.attachments, 0);
    // chopped(3) removes the dots, leaving "Failed to extract archive: " to compare with the start
    // of the message. Messages without the dots must match in full.
    if (error.endsWith(QLatin1String("..."))) {
        QVERIFY2(result.error.startsWith(error.chopped(3)), qPrintable(result.error));
        // What unzip said, naming the file the user chose.
        QVERIFY2(result.error.contains(path), qPrintable(result.error));
    } else {
        QCOMPARE(result.error, error);
    }
    QCOMPARE(reports.first(), (Report{0, 0, "Extracting archive..."}));
    QVERIFY(m_store->state->notes()->getAll().isEmpty());
    QVERIFY(m_store->state->notebooks()->getAll().isEmpty());

    // A path with no file behind it fails in the same way as a damaged archive. This runs in every
    // row, straight after the first import on the same store.
    const ImportResult missing = importPath(m_store->dataPath() + QStringLiteral("/none.nsx"));
    QCOMPARE(missing.errors, 1);
    QVERIFY(missing.error.startsWith(QLatin1String("Failed to extract archive: ")));
}

void TestNoteStationImportService::missingUnzip()
{
    // unzip is looked for on the search path; on one without it the tool never runs
    // and has nothing to say.
    const QString path = writeArchive({{"config.json", index({}, {"n"})}, {"n", noteMember("Kept out")}});
    const QByteArray searchPath = qgetenv("PATH");
    const QString empty = m_store->dataPath() + QStringLiteral("/no-tools");
    QVERIFY(QDir().mkpath(empty));
    qputenv("PATH", empty.toUtf8());
    QList<Report> reports;
    const ImportResult result = importPath(path, &reports);
    // PATH is put back before the first check, because a failing QCOMPARE leaves the function at
    // once and later tests would then run without any tools.
    qputenv("PATH", searchPath);

    QCOMPARE(result.errors, 1);
    QCOMPARE(result.error, QStringLiteral("Failed to extract archive: "));
    QCOMPARE(reports, (QList<Report>{{0, 0, "Extracting archive..."}}));
    QVERIFY(m_store->state->notes()->getAll().isEmpty());
}

// unzip reads the archive's name as a pattern and a leading dash as an option. "notes[1].nsx" as a
// pattern matches "notes1.nsx" and not itself, "-l" would ask for a listing, and "my notes.nsx"
// split at the blank would become "my".
void TestNoteStationImportService::archiveNameIsTakenAsIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("decoy"); // a file the name would match as a pattern or an option

    QTest::newRow("brackets") << "notes[1].nsx"
                              << "notes1.nsx";
    QTest::newRow("star") << "*.nsx"
                          << "a.nsx";
    QTest::newRow("question mark") << "note?.nsx"
                                   << "notes.nsx";
    QTest::newRow("leading dash, relative") << "-l"
                                            << "";
    QTest::newRow("blanks") << "my notes.nsx"
                            << "my";
}

void TestNoteStationImportService::archiveNameIsTakenAsIs()
{
    QFETCH(QString, name);
    QFETCH(QString, decoy);

    // Should unzip open the decoy too, or in place of the chosen file, the decoy's note
    // or its index would show.
    if (!decoy.isEmpty())
        QVERIFY(
            !writeArchive({{"config.json", index({}, {"d"})}, {"d", noteMember("Decoy")}}, decoy).isEmpty());
    // The index also lists "d", which only the decoy contains. The chosen archive alone gives one
    // note and one error; with both archives unpacked into one folder there would be two notes and
    // no error.
    QVERIFY(
        !writeArchive({{"config.json", index({}, {"n", "d"})}, {"n", noteMember("Chosen")}}, name).isEmpty());

    // The name as the user's choice may come: relative to the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_store->dataPath()));
    const ImportResult result = importPath(name);
    // The working folder is restored before the checks, since a failing one would return and leave
    // the later tests in a folder that is about to be removed.
    QDir::setCurrent(before);

    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 1); // "d" is not in the chosen archive
    const QList<Note> notes = m_store->state->notes()->getAll();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().title(), QStringLiteral("Chosen"));
}

void TestNoteStationImportService::hostileMemberNames_data()
{
    QTest::addColumn<QString>("name"); // as listed under "note"; @outside@: the outside note's path
    QTest::addColumn<Members>("members");
    QTest::addColumn<bool>("read");

    const Members inside{{"real", noteMember("Inside")}};
    QTest::newRow("plain member") << "real" << inside << true;
    QTest::newRow("member in a folder") << "sub/real" << Members{{"sub/real", noteMember("Inside")}} << true;
    // Segments of a single dot are harmless to the meaning of a path, so this name still finds
    // "sub/real".
    QTest::newRow("dot segment") << "./sub/./real" << Members{{"sub/real", noteMember("Inside")}} << true;
    QTest::newRow("empty name") << "" << inside << false;
    QTest::newRow("climbs out") << "../../../outside-note.json" << inside << false;
    // The member "sub/x" makes the folder exist, so the path would lead to the readable "real". It
    // is refused all the same: a ".." is not accepted even where the path ends inside.
    QTest::newRow("climbs out and back in") << "sub/../real" << (inside + Members{{"sub/x", "x"}}) << false;
    QTest::newRow("absolute path") << "@outside@" << inside << false;
    QTest::newRow("a folder") << "sub" << Members{{"sub/real", noteMember("Inside")}} << false;
    QTest::newRow("link to a file inside") << "note" << (inside + Members{link("note", "real")}) << false;
    QTest::newRow("link to a file outside")
        << "note" << Members{link("note", "../../../outside-note.json")} << false;
    QTest::newRow("absolute link to a file outside") << "note" << Members{link("note", "@outside@")} << false;
    // The link d points to its own folder, which makes d/real another way to the member "real". A
    // link is refused in any part of the path, not only at its end.
    QTest::newRow("link to a folder inside") << "d/real" << (inside + Members{link("d", ".")}) << false;
    QTest::newRow("link to a folder outside")
        << "d/outside-note.json" << Members{link("d", "../../..")} << false;
    QTest::newRow("link to nowhere") << "note" << Members{link("note", "missing")} << false;
}

void TestNoteStationImportService::hostileMemberNames()
{
    QFETCH(QString, name);
    QFETCH(Members, members);
    QFETCH(bool, read);

    // The table is built before init() has set the path for the row, so the marker can only be
    // replaced here, both in the listed name and in the targets of links.
    name.replace(QLatin1String("@outside@"), m_outsideNote);
    for (ZipWriter::Entry& member : members)
        member.data.replace("@outside@", m_outsideNote.toUtf8());
    members.prepend({"config.json", index({}, {name})});
    const ImportResult result = importArchive(members);
    // A name that is refused counts as one error for that note. The general message stays empty,
    // as the archive itself was read.
    QCOMPARE(result.imported, read ? 1 : 0);
    QCOMPARE(result.errors, read ? 0 : 1);
    QVERIFY(result.error.isEmpty());
    const QList<Note> notes = m_store->state->notes()->getAll();
    QCOMPARE(notes.size(), read ? 1 : 0);
    if (read)
        QCOMPARE(notes.first().title(), QStringLiteral("Inside"));
}

void TestNoteStationImportService::entriesThatClimbOutLandNowhere()
{
    // unzip keeps every entry inside the folder it extracts to: it drops "../" and a
    // leading "/", and makes links only after every file, so none is written through.
    // It says so and ends with a warning code, and the import fails whole.
    const QString absolute = m_store->dataPath() + QStringLiteral("/absolute.txt");
    // The data folder lies three levels above the extraction folder, and its "tmp" two levels
    // above. The entries aim at both, at an absolute path in the data folder, and through the link
    // d at the data folder once more.
    const Members members{{"config.json", index({}, {"n"})},  {"n", noteMember("Climber")},
                          {"../../escape.txt", "up two"},     {"../../../escape.txt", "up three"},
                          {absolute.toUtf8(), "absolute"},    link("d", "../../.."),
                          {"d/planted.txt", "through a link"}};
    const ImportResult result = importArchive(members);
    QCOMPARE(result.errors, 1);
    QVERIFY2(result.error.startsWith(QLatin1String("Failed to extract archive: ")) &&
                 result.error.size() > int(qstrlen("Failed to extract archive: ")),
             qPrintable(result.error));
    QVERIFY(m_store->state->notes()->getAll().isEmpty());

    // The data folder holds the store's own files, the archive and the outside files
    // the test wrote, and nothing else.
    QStringList written;
    // The search includes hidden files and subfolders, so an entry that landed in "tmp" or under a
    // dot name would be listed too.
    QDirIterator it(m_store->dataPath(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(m_store->dataPath()).relativeFilePath(it.next());
        // The store's own files are known by their names and left out, so that the exact
        // comparison below fails on any other file.
        if (!path.contains(QLatin1String("ombrel_notes_")) && !path.endsWith(QLatin1String("client_id")))
            written.append(path);
    }
    written.sort();
    QCOMPARE(written, (QStringList{"export.nsx", "outside-config.json", "outside-note.json"}));
    // The search above covers only the data folder, so the folder that contains it is checked
    // separately.
    QVERIFY(!QFileInfo::exists(QFileInfo(m_store->dataPath()).dir().filePath(QStringLiteral("escape.txt"))));
}

void TestNoteStationImportService::refusedWrites_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("errors");

    // A note the database refuses is an error, and nothing is imported. A refused attachment
    // leaves its note imported and is not counted as an error, only missing from the attachment
    // count.
    QTest::newRow("note refused") << QByteArray("notes") << 0 << 1;
    QTest::newRow("attachment refused") << QByteArray("attachments") << 1 << 0;
}

void TestNoteStationImportService::refusedWrites()
{
    QFETCH(QByteArray, table);
    QFETCH(int, imported);
    QFETCH(int, errors);

    const RefusedWrites refused("INSERT", table.constData());
    // Without an active refusal the rows would run an ordinary import, so this is settled before
    // anything else.
    QVERIFY(refused.isActive());
    QSignalSpy notesChanged(m_store->state.get(), &AppState::notesChanged);
    const QJsonObject attachment{{"md5", digest(5)}, {"name", "r.png"}, {"type", "image"}, {"ref", "R"}};
    const ImportResult result =
        importArchive({{"config.json", index({"nb"}, {"n"})},
                       {"nb", json({{"title", "Box"}})},
                       {"n", noteMember("Held", "<img ref=\"R\">", "nb", {{"a", attachment}})},
                       {dataMember(5), "png bytes"}});
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.errors, errors);
    QCOMPARE(result.attachments, 0);
    QVERIFY(result.error.isEmpty());
    // The signal comes once if a note was stored and not at all if none was, which is the same
    // number as the imported count in both rows.
    QCOMPARE(notesChanged.count(), imported);
    // The notebook stays although its only note may have been refused: the import does not undo
    // it.
    QCOMPARE(m_store->state->notebooks()->getAll().size(), 1);
    QVERIFY(m_store->state->attachments()->getAll().isEmpty());
    // With the attachment's row refused, its bytes may not stay behind on disk, where nothing in
    // the store would refer to them.
    QVERIFY(QDir(Platform::attachmentsDir()).isEmpty(QDir::Files));
    if (imported > 0) // the note keeps the reference it was given
        QVERIFY(noteTitled(m_store->state.get(), QStringLiteral("Held"))
                    .body.contains(QLatin1String("ombrel-notes://attachment/")));
}

void TestNoteStationImportService::archiveBounds_data()
{
    QTest::addColumn<Members>("members");
    QTest::addColumn<QString>("error"); // the start of the message; empty: imported

    constexpr qint64 mib = 1024 * 1024;
    const QByteArray config = index({}, {"n"});
    // Sets the unpacked size the archive claims for an entry while its data stays a few bytes
    // long. The test files are therefore tiny, and a refusal can only come from the claimed size.
    auto withSize = [](const QByteArray& name, const QByteArray& data, qint64 declared) {
        ZipWriter::Entry entry{name, data};
        entry.declaredSize = declared;
        return entry;
    };
    QJsonObject many;
    Members attachments;
    // 34 attachments of 500 MiB claim 17,000 MiB, nearly 18 GB. The expected message speaks of the
    // whole archive, so each one passes the limit for a single attachment and only their sum is
    // too much. The 600 MiB row is the one that breaks the single limit.
    for (int i = 0; i < 34; ++i) {
        many.insert(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')),
                    QJsonObject{{"md5", digest(i + 1)}, {"name", "big.bin"}});
        attachments.append(withSize(dataMember(i + 1), "x", 500 * mib));
    }

    QTest::newRow("a note that unpacks to 256 MiB")
        << Members{{"config.json", config}, withSize("n", noteMember("Bomb"), 256 * mib)}
        << "Failed to extract archive: n in the archive is too large: it unpacks to 256.0 MiB, more than the "
           "8.0 MiB allowed for it";
    QTest::newRow("an index of 9 MiB")
        << Members{withSize("config.json", config, 9 * mib), {"n", noteMember("Fine")}}
        << "Failed to extract archive: config.json in the archive is too large";
    QTest::newRow("an attachment above the download cap")
        << Members{{"config.json", config},
                   {"n", noteMember("Big", "<p>x</p>", QString(), {{"a", QJsonObject{{"md5", digest(1)}}}})},
                   withSize(dataMember(1), "x", 600 * mib)}
        << QStringLiteral("Failed to extract archive: ") + QString::fromLatin1(dataMember(1)) +
               " in the archive is too large";
    QTest::newRow("attachments that add up to 17 GB")
        << (Members{{"config.json", config}, {"n", noteMember("Many", "<p>x</p>", QString(), many)}} +
            attachments)
        << "Failed to extract archive: The archive unpacks to";
    // No index or note refers to this member, and its claimed size does not stop the import of the
    // note beside it.
    QTest::newRow("a huge member the import does not read")
        << Members{{"config.json", config}, {"n", noteMember("Read")}, withSize("junk.bin", "x", 3000 * mib)}
        << "";
    // The last value marks the entry as encrypted although its bytes are plain. The message names
    // the first such member, here the note, as the index is readable.
    QTest::newRow("an encrypted member")
        << Members{{"config.json", config}, ZipWriter::Entry{"n", noteMember("Locked"), 0100644, -1, 1}}
        << "Failed to extract archive: The archive is protected by a password (n is encrypted)";
}

void TestNoteStationImportService::archiveBounds()
{
    QFETCH(Members, members);
    QFETCH(QString, error);

    // Refused from what the archive declares, before anything is unpacked; the
    // temporary folder is checked to be empty afterwards (cleanup).
    const ImportResult result = importArchive(members);
    m_store->verifyOneNoteOrRefused(result, error);
}

void TestNoteStationImportService::encryptedArchiveFailsAtOnce()
{
    // An archive the real zip encrypted: unzip would ask for its password on the
    // terminal and wait there until its time-out, the window frozen meanwhile.
    const QString folder = m_store->dataPath() + QStringLiteral("/plain");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/config.json"), index({}, {"n"})));
    QVERIFY(writeFile(folder + QStringLiteral("/n"), noteMember("Locked")));
    const QString path = m_store->dataPath() + QStringLiteral("/locked.nsx");
    QProcess zip;
    zip.setWorkingDirectory(folder);
    // The password is given with -P so that zip does not ask for one. The index is packed first,
    // which is why the message below names config.json and not n.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("secret"),
                                      path, QStringLiteral("config.json"), QStringLiteral("n")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    QVERIFY(QDir(folder).removeRecursively());

    const ImportResult result = importPath(path);
    QVERIFY2(
        result.error.startsWith(QLatin1String(
            "Failed to extract archive: The archive is protected by a password (config.json is encrypted)")),
        qPrintable(result.error));
    QVERIFY(m_store->state->notes()->getAll().isEmpty());
}

void TestNoteStationImportService::memberNamedTwiceIsImportedOnce()
{
    // An index that names one note 200 times, under its name and as "./n", and one
    // notebook twice, stands for one note in one notebook.
    QStringList notes;
    // Even positions hold "./n" and odd ones "n", a hundred of each, so duplicates have to be
    // found by the member they lead to and not by their spelling.
    for (int i = 0; i < 200; ++i)
        notes.append(i % 2 ? QStringLiteral("n") : QStringLiteral("./n"));
    const QJsonObject attachment{{"md5", digest(7)}, {"name", "a.bin"}};
    QList<Report> reports;
    const ImportResult result =
        importArchive({{"config.json", index({"nb", "nb"}, notes)},
                       {"nb", json({{"title", "Box"}})},
                       {"n", noteMember("Once", "<p>x</p>", "nb", {{"a", attachment}})},
                       {dataMember(7), QByteArray(1024, 'z')}},
                      &reports);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(m_store->state->notes()->getAll().size(), 1);
    QCOMPARE(m_store->state->notebooks()->getAll().size(), 1);
    QCOMPARE(m_store->state->attachments()->getAll().size(), 1);
    // The total is 1 and not 200, so repeated names are dropped before the notes are counted for
    // the progress.
    QCOMPARE(reports.last(), (Report{1, 1, "Importing: Once"}));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code moc
// generates for it has to be included after it; otherwise its meta-object would be undefined at
// link time.
QTEST_MAIN(TestNoteStationImportService)
#include "tst_notestationimportservice.moc"
