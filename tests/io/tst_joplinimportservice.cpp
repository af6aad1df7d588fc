/*
 * Runs the Joplin archive import against a throwaway store and checks what ends up in it. Small
 * helpers build item files in memory, TarWriter packs them into an archive, and importArchive
 * writes that archive to disk, runs the service and hands back its ImportResult. The tests then
 * read notebooks, notes and attachments through the store's state and compare them with the
 * result's counts and the recorded progress. The store is replaced around every test function and
 * data row, so no case sees another's notes.
 */
#include "io/JoplinImportService.h"

#include "IoFixture.h"
#include "core/Platform.h"
#include "document/TaskExtractor.h"
#include "support/RefusedWrites.h"
#include "support/TarWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Metadata = QList<QPair<QString, QString>>;

// Pads the number in hex to 32 digits, so 0xf1 becomes thirty zeros and "f1". Distinct small
// numbers give distinct ids, which lets a test link items by number alone.
QString joplinId(int n)
{
    return QString::number(n, 16).rightJustified(32, QLatin1Char('0'));
}

// Item files as the Joplin programs export them: the title as the first line, the
// body, then the metadata block ending in the item's type.
QByteArray folderItem(const QString& id, const QString& title, const QString& parentId = QString())
{
    // Without a parent the parent_id line is still written, with an empty value. The two times lie
    // a day apart, so a notebook that took updated_time as its creation time would fail the
    // comparison.
    return TarWriter::joplinItem(title, {{"id", id},
                                         {"created_time", "2020-01-02T03:04:05.000Z"},
                                         {"updated_time", "2020-01-03T03:04:05.000Z"},
                                         {"parent_id", parentId},
                                         {"type_", "2"}});
}

// Builds a note item with the extra lines between the ids and the type, so type_ stays the last
// line whatever a test adds. The first line of text is the title. No time is written unless extra
// brings one.
QByteArray noteItem(const QString& id, const QString& text, const QString& parentId,
                    const Metadata& extra = Metadata())
{
    Metadata metadata{{"id", id}, {"parent_id", parentId}};
    metadata += extra;
    metadata += {{"is_todo", "0"}, {"type_", "1"}};
    return TarWriter::joplinItem(text, metadata);
}

// Describes a resource without its bytes, which go into the archive as a separate member named by
// the same id. The filename value stays empty, so the attachment's name has to come from the title
// or, if that is empty too, from the id and the extension.
QByteArray resourceItem(const QString& id, const QString& title, const QString& mime,
                        const QString& extension)
{
    return TarWriter::joplinItem(title, {{"id", id},
                                         {"mime", mime},
                                         {"filename", ""},
                                         {"created_time", "2021-06-01T10:00:00.000Z"},
                                         {"file_extension", extension},
                                         {"type_", "4"}});
}

// Gives the archive member name of an item, its id plus ".md", as UTF-8 bytes.
QByteArray md(const QString& id)
{
    return (id + QStringLiteral(".md")).toUtf8();
}

} // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, which it calls around
// them, and the _data slots, which supply rows to the test of the same name. importArchive is
// private but no slot, so it is not run as a test.
class TestJoplinImportService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importsFoldersNotesAndResources();
    void titleIsWrittenOnce_data();
    void titleIsWrittenOnce();
    void times_data();
    void times();
    void metadataLines();
    void nestedFoldersCarryTheirParentsNames();
    void checklistsOfACommandLineExport();
    void htmlNote();
    void foldersWithoutNotes();
    void unreadableArchives_data();
    void unreadableArchives();
    void hostileArchiveWritesOnlyIntoTheStore();
    void refusedNotesAreErrors();

private:
    // Imports the bytes as an archive file. With a list given, progress calls are appended to it
    // in the order they arrive; a null list drops them.
    ImportResult importArchive(const QByteArray& archive, QList<Report>* reports = nullptr);

    // Holds the store of the running test or data row; it is null between cleanup and the next
    // init.
    std::unique_ptr<IoStore> m_store;
};

// Runs before each test function and again before each data row, so a count such as "one note in
// the store" holds for every row.
void TestJoplinImportService::init()
{
    m_store = std::make_unique<IoStore>();
}

// Runs after a failed test too, so the store of a failing row does not live on into the next.
void TestJoplinImportService::cleanup()
{
    m_store.reset();
}

ImportResult TestJoplinImportService::importArchive(const QByteArray& archive, QList<Report>* reports)
{
    // The archive lies inside the data folder, so a test that lists that folder must expect
    // export.jex there.
    const QString path = m_store->dataPath() + QStringLiteral("/export.jex");
    QFile file(path);
    // Truncating matters when a test imports twice: the second archive replaces the first and
    // leaves no old bytes behind it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ImportResult();
    file.write(archive);
    // Closing flushes the buffered bytes. The service opens the file by its path and could
    // otherwise find it incomplete.
    file.close();
    return JoplinImportService::import(path, m_store->state.get(),
                                       [reports](int current, int total, const QString& label) {
                                           // The list is optional, but the callback is passed
                                           // either way, so the null check belongs here.
                                           if (reports)
                                               reports->append(Report{current, total, label});
                                       });
}

void TestJoplinImportService::importsFoldersNotesAndResources()
{
    const QString work = joplinId(0xf1), unnamed = joplinId(0xf2);
    const QString plan = joplinId(0xa1), loose = joplinId(0xa2);
    const QString photo = joplinId(0xb1), report = joplinId(0xb2), unlinked = joplinId(0xb3);
    // The length is given because the bytes are not meant as text: 0x89 plus the 15 characters of
    // "PNG photo bytes" make 16.
    const QByteArray photoBytes("\x89PNG photo bytes", 16);
    const QByteArray reportBytes("%PDF-1.4 report");

    // The order is mixed on purpose for the checks below: the plan comes before the resources and
    // the note it links to, and the unnamed folder comes last. The import therefore cannot rely on
    // having met an item before it is referred to.
    const QByteArray archive = TarWriter::archive({
        {md(work), folderItem(work, "Work")},
        {md(plan), noteItem(plan,
                            QStringLiteral("Plan\n\nSee ![](:/%1) and [the report](:/%2), again ![](:/%1),\n"
                                           "and [a note](:/%3).")
                                .arg(photo, report, loose),
                            work, {{"created_time", "2021-03-04T05:06:07.890Z"}})},
        {md(photo), resourceItem(photo, "photo.png", "image/png", "png")},
        {"resources/" + photo.toUtf8() + ".png", photoBytes},
        {md(report), resourceItem(report, "", "", "pdf")},
        {"resources/" + report.toUtf8(), reportBytes}, // stored without its extension
        {md(unlinked), resourceItem(unlinked, "unused.txt", "text/plain", "txt")},
        {"resources/" + unlinked.toUtf8() + ".txt", "unused"},
        {md(loose), noteItem(loose, QStringLiteral("Loose\n\nAlso ![](:/%1)").arg(photo), joplinId(0xdead))},
        {md(unnamed), folderItem(unnamed, "")},
    });

    // The spies must exist before the import, as they count just the signals sent after they are
    // made.
    QSignalSpy notesChanged(m_store->state.get(), &AppState::notesChanged);
    QSignalSpy notebooksChanged(m_store->state.get(), &AppState::notebooksChanged);
    QList<Report> reports;
    const ImportResult result = importArchive(archive, &reports);

    QCOMPARE(result.imported, 2);
    // Three attachments from three resources is not one each: the plan yields the photo and the
    // report, the loose note yields its own photo, and the unlinked text file yields none. The
    // photo's second link in the plan adds nothing.
    QCOMPARE(result.attachments, 3);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.skipped, 0);
    QVERIFY(result.error.isEmpty());
    // The views hear of the import once.
    QCOMPARE(notesChanged.count(), 1);
    QCOMPARE(notebooksChanged.count(), 1);
    // The first report comes before the number of notes is known, hence 0 of 0. The extra
    // parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(reports, (QList<Report>{{0, 0, "Reading archive..."},
                                     {0, 2, "Importing 2 notes..."},
                                     {1, 2, "Importing: Plan"},
                                     {2, 2, "Importing: Loose"}}));

    const QList<Notebook> notebooks = m_store->state->notebooks()->getAll();
    // A failed comparison leaves the function, so this also guards the at(0) and at(1) calls
    // below.
    QCOMPARE(notebooks.size(), 2);
    QStringList names{notebooks.at(0).name, notebooks.at(1).name};
    // The names are sorted because the test does not depend on the order in which the store
    // returns notebooks. A folder without a title is called "Imported Folder".
    names.sort();
    QCOMPARE(names, (QStringList{"Imported Folder", "Work"}));
    const Notebook workNotebook =
        notebooks.at(0).name == QLatin1String("Work") ? notebooks.at(0) : notebooks.at(1);
    // Notebooks get new ids instead of keeping the Joplin ones, which is what allows the same
    // archive to be imported twice.
    QVERIFY(workNotebook.id != work);
    QCOMPARE(workNotebook.createdAt, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(workNotebook.syncStatus, SyncStatus::Pending);

    const Note planNote = noteTitled(m_store->state.get(), QStringLiteral("Plan"));
    QCOMPARE(planNote.notebookId, workNotebook.id);
    QCOMPARE(planNote.createdAt, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
    // The item has a created_time but no updated_time, so both other times fall back to the
    // created one.
    QCOMPARE(planNote.updatedAt, planNote.createdAt);
    QCOMPARE(planNote.modifiedAt, planNote.createdAt);
    QCOMPARE(linesOf(planNote).value(0), QStringLiteral("1:Plan"));

    // One attachment per linked resource and note; links point at the attachments, a
    // link to another note stays as it was.
    const QList<Attachment> planFiles = m_store->state->attachments()->getByNoteId(planNote.id);
    QCOMPARE(planFiles.size(), 2);
    // The two files may come back in either order, so the type tells them apart: whichever is not
    // the PNG is the report.
    const Attachment image =
        planFiles.at(0).mimeType == QLatin1String("image/png") ? planFiles.at(0) : planFiles.at(1);
    const Attachment pdf =
        planFiles.at(0).mimeType == QLatin1String("image/png") ? planFiles.at(1) : planFiles.at(0);
    QCOMPARE(image.filename, QStringLiteral("photo.png"));
    QCOMPARE(image.sizeBytes, photoBytes.size());
    QCOMPARE(image.createdAt, QDateTime(QDate(2021, 6, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(m_store->state->attachments()->loadFile(image.id), photoBytes);
    // The report has neither title nor mime, so its name is built from id and extension, and its
    // type is the general one for binary data.
    QCOMPARE(pdf.filename, report + QStringLiteral(".pdf"));
    QCOMPARE(pdf.mimeType, QStringLiteral("application/octet-stream"));
    QCOMPARE(m_store->state->attachments()->loadFile(pdf.id), reportBytes);

    // The body is stored as JSON operations, so an embedded image is looked for as its exact JSON
    // text. The adjacent literals join into one string before the id is filled in.
    const QString imageEmbed = QStringLiteral("{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes:/"
                                              "/attachment/%1\"}}")
                                   .arg(image.id);
    // Both places in the text where the photo is shown point at the same attachment.
    QCOMPARE(planNote.body.count(imageEmbed), 2);
    QVERIFY2(planNote.body.contains(QStringLiteral("\"link\":\"ombrel-notes:/"
                                                   "/attachment/%1\"")
                                        .arg(pdf.id)),
             qPrintable(planNote.body));
    // The target was imported, yet its link keeps the Joplin form with the old id.
    QVERIFY2(planNote.body.contains(QStringLiteral("\"link\":\":/%1\"").arg(loose)),
             qPrintable(planNote.body));
    // No trace of the photo's old id may stay in the text, since nothing in the store is known by
    // it.
    QVERIFY(!planNote.body.contains(photo));

    // The note whose folder is not in the archive is in no notebook, and has its own
    // copy of the shared picture.
    const Note looseNote = noteTitled(m_store->state.get(), QStringLiteral("Loose"));
    QVERIFY(looseNote.notebookId.isEmpty());
    const QList<Attachment> looseFiles = m_store->state->attachments()->getByNoteId(looseNote.id);
    QCOMPARE(looseFiles.size(), 1);
    QVERIFY(looseFiles.at(0).id != image.id);
    QCOMPARE(m_store->state->attachments()->loadFile(looseFiles.at(0).id), photoBytes);
    QCOMPARE(m_store->state->attachments()->getAll().size(), 3);

    // A second import is a second copy.
    QCOMPARE(importArchive(archive).imported, 2);
    // Two notes from each run make four: the second run neither updates nor skips the notes of the
    // first.
    QCOMPARE(m_store->state->notes()->getAll().size(), 4);
}

void TestJoplinImportService::titleIsWrittenOnce_data()
{
    QTest::addColumn<QString>("text");
    // In the expected lines, "1:" in front of the text marks a level-one heading, which is how the
    // title appears in the body.
    QTest::addColumn<QStringList>("lines");

    // The heading repeats the title exactly, so it is dropped and one "1:Plan" remains. The next
    // two rows show that a partial match is not enough.
    QTest::newRow("title line, then a heading of the title")
        << "Plan\n# Plan\nthe text" << QStringList{"1:Plan", "the text"};
    QTest::newRow("heading that starts with the title and a blank stays")
        << "Plan\n\n# Plan for the launch week\n\nthe text"
        << QStringList{"1:Plan", "1:Plan for the launch week", "the text"};
    QTest::newRow("heading that only starts with the title's letters stays")
        << "Plan\n\n# Planning\nthe text" << QStringList{"1:Plan", "1:Planning", "the text"};
    QTest::newRow("title alone") << "Plan" << QStringList{"1:Plan"};
    // A note with no text at all still counts as imported and has a single empty line, not a
    // heading.
    QTest::newRow("neither title nor text") << "" << QStringList{""};
    // A title is plain text, whatever Markdown would make of it.
    QTest::newRow("title with marks")
        << "Meeting *notes*\n\nbody" << QStringList{"1:Meeting *notes*", "body"};
    QTest::newRow("title with tags") << "a <b>bold</b> idea" << QStringList{"1:a <b>bold</b> idea"};
    // The literal is escaped for C++; the item holds single backslashes, and Markdown must not
    // take the one before the asterisk as an escape.
    QTest::newRow("title with backslashes")
        << "C:\\Users\\me\\*.txt" << QStringList{"1:C:\\Users\\me\\*.txt"};
    QTest::newRow("title with an entity and a link")
        << "&amp; [x](y) `z` # _w_" << QStringList{"1:&amp; [x](y) `z` # _w_"};
}

void TestJoplinImportService::titleIsWrittenOnce()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QString id = joplinId(1);
    // The note has an empty parent_id and the archive holds no folder, so it is imported outside
    // any notebook.
    const ImportResult result = importArchive(TarWriter::archive({{md(id), noteItem(id, text, "")}}));
    QCOMPARE(result.imported, 1);
    const QList<Note> notes = m_store->state->notes()->getAll();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(linesOf(notes.first()), lines);
}

void TestJoplinImportService::times_data()
{
    QTest::addColumn<QString>("created");
    // An invalid QDateTime works as a marker here, and times() then checks for a time within the
    // import.
    QTest::addColumn<QDateTime>("expected"); // invalid: the time of the import

    QTest::newRow("UTC with milliseconds")
        << "2021-03-04T05:06:07.890Z" << QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    QTest::newRow("no zone is the same reading in UTC")
        << "2021-03-04T05:06:07" << QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // The offset is subtracted: 05:06:07 at +02:00 is 03:06:07 in UTC.
    QTest::newRow("offset") << "2021-03-04T05:06:07+02:00"
                            << QDateTime(QDate(2021, 3, 4), QTime(3, 6, 7), Qt::UTC);
    // This is the same moment as in the first row, so both notations must lead to an equal result.
    QTest::newRow("milliseconds since the epoch")
        << "1614834367890" << QDateTime::fromMSecsSinceEpoch(1614834367890, Qt::UTC);
    QTest::newRow("zero") << "0" << QDateTime();
    QTest::newRow("negative") << "-5" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("unreadable") << "yesterday" << QDateTime();
    // The store holds years up to 9999; a later time is the import's.
    QTest::newRow("after the year 9999") << "253402300800000" << QDateTime();
    // One second before the row above, 253402300800000 - 1000, is the last second of 9999 and is
    // kept.
    QTest::newRow("the last storable second")
        << "253402300799000" << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
}

void TestJoplinImportService::times()
{
    QFETCH(QString, created);
    QFETCH(QDateTime, expected);
    const QString id = joplinId(2);
    // The clock is read on both sides of the import, so the fallback time has to lie between the
    // two readings, with one millisecond of slack at each end.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    importArchive(TarWriter::archive({{md(id), noteItem(id, "Timed", "", {{"created_time", created}})}}));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const Note note = noteTitled(m_store->state.get(), QStringLiteral("Timed"));
    if (expected.isValid())
        QCOMPARE(note.createdAt, expected);
    else
        QVERIFY(note.createdAt >= before.addMSecs(-1) && note.createdAt <= after.addMSecs(1));
    // Holds for every row, including those that fall back to the time of the import.
    QCOMPARE(note.updatedAt, note.createdAt);
}

void TestJoplinImportService::metadataLines()
{
    const QString folder = joplinId(0xf), first = joplinId(1), second = joplinId(2), untyped = joplinId(3);
    // An empty parent_id directly followed by the next line, an explicit title key, and
    // an item without a type, which is not imported.
    const QByteArray noParent = "First line\n\nbody\n\nid: " + first.toUtf8() +
                                "\nparent_id:\ncreated_time: 2022-02-02T02:02:02.000Z\ntype_: 1";
    // Here the first line and the title key disagree. The key wins, and the first line is kept as
    // ordinary text below the title.
    const QByteArray titled = TarWriter::joplinItem(
        "Shown line\n\nbody",
        {{"id", second}, {"title", "From the key"}, {"parent_id", folder}, {"type_", "1"}});
    const QByteArray noType = TarWriter::joplinItem("Untyped\n\nbody", {{"id", untyped}});
    // The folder follows the note that names it, and the note must still find its notebook.
    const ImportResult result = importArchive(TarWriter::archive({{md(first), noParent},
                                                                  {md(second), titled},
                                                                  {md(untyped), noType},
                                                                  {md(folder), folderItem(folder, "Box")}}));
    QCOMPARE(result.imported, 2);
    const Note firstNote = noteTitled(m_store->state.get(), QStringLiteral("First line"));
    QVERIFY(firstNote.notebookId.isEmpty());
    // Shows that the empty parent_id did not swallow the line after it; otherwise created_time
    // would be lost.
    QCOMPARE(firstNote.createdAt, QDateTime(QDate(2022, 2, 2), QTime(2, 2, 2), Qt::UTC));
    const Note titledNote = noteTitled(m_store->state.get(), QStringLiteral("From the key"));
    QCOMPARE(linesOf(titledNote), (QStringList{"1:From the key", "Shown line", "body"}));
    QCOMPARE(m_store->state->notebooks()->getById(titledNote.notebookId)->name, QStringLiteral("Box"));
}

void TestJoplinImportService::nestedFoldersCarryTheirParentsNames()
{
    const QString top = joplinId(0x10), middle = joplinId(0x11), inner = joplinId(0x12),
                  orphan = joplinId(0x13), loopA = joplinId(0x14), loopB = joplinId(0x15),
                  unnamed = joplinId(0x16), note = joplinId(0x17);
    // The innermost folder comes first and the top one third, so full names cannot be built in one
    // pass over the members. Folder 0x99 is not in the archive, and folders 0x14 and 0x15 name
    // each other as parent.
    const ImportResult result = importArchive(TarWriter::archive({
        {md(inner), folderItem(inner, "Child", middle)},
        {md(middle), folderItem(middle, "Parent", top)},
        {md(top), folderItem(top, "Work")},
        {md(orphan), folderItem(orphan, "Orphan", joplinId(0x99))},
        {md(loopA), folderItem(loopA, "A", loopB)},
        {md(loopB), folderItem(loopB, "B", loopA)},
        {md(unnamed), folderItem(unnamed, "", top)},
        {md(note), noteItem(note, "Deep", inner)},
    }));
    QCOMPARE(result.imported, 1);
    QStringList names;
    for (const Notebook& notebook : m_store->state->notebooks()->getAll())
        names.append(notebook.name);
    names.sort();
    // Parents' names go in front, joined by " / ". A missing parent is left out. In the loop the
    // walk up stops before a folder repeats: B with parent A becomes "A / B", and A with parent B
    // becomes "B / A".
    QCOMPARE(names, (QStringList{"A / B", "B / A", "Orphan", "Work", "Work / Imported Folder",
                                 "Work / Parent", "Work / Parent / Child"}));
    const Note deep = noteTitled(m_store->state.get(), QStringLiteral("Deep"));
    // The note belongs to the innermost notebook, whose full name shows that the whole chain was
    // followed.
    QCOMPARE(m_store->state->notebooks()->getById(deep.notebookId)->name,
             QStringLiteral("Work / Parent / Child"));
}

// A note as the Joplin command-line program exports it: the title line, a blank line,
// the Markdown body, a blank line and the whole metadata block of a note.
void TestJoplinImportService::checklistsOfACommandLineExport()
{
    const QString folder = joplinId(0x20), note = joplinId(0x21);
    // Mixes the three list markers and both cases of the x, plus a bullet without a box that must
    // not turn into a task.
    const QString body = QStringLiteral("Groceries\n\nFor the weekend:\n- [ ] milk\n- [x] eggs\n- [X] bread\n"
                                        "* [ ] apples\n+ [x] pears\n- plain bullet\n\nThanks");
    Metadata metadata{{"id", note},
                      {"parent_id", folder},
                      {"created_time", "2023-05-06T07:08:09.010Z"},
                      {"updated_time", "2023-05-06T08:00:00.000Z"},
                      {"is_conflict", "0"},
                      {"latitude", "0.00000000"},
                      {"longitude", "0.00000000"},
                      {"altitude", "0.0000"},
                      {"author", ""},
                      {"source_url", ""},
                      {"is_todo", "0"},
                      {"todo_due", "0"},
                      {"todo_completed", "0"},
                      {"source", "joplin-cli"},
                      {"source_application", "net.cozic.joplin-cli"},
                      {"application_data", ""},
                      {"order", "0"},
                      {"user_created_time", "2023-05-06T07:08:09.010Z"},
                      {"user_updated_time", "2023-05-06T08:00:00.000Z"},
                      {"encryption_cipher_text", ""},
                      {"encryption_applied", "0"},
                      {"markup_language", "1"},
                      {"is_shared", "0"},
                      {"share_id", ""},
                      {"conflict_original_id", ""},
                      {"master_key_id", ""},
                      {"type_", "1"}};
    const ImportResult result = importArchive(TarWriter::archive(
        {{md(folder), folderItem(folder, "Home")}, {md(note), TarWriter::joplinItem(body, metadata)}}));
    QCOMPARE(result.imported, 1);
    const Note imported = noteTitled(m_store->state.get(), QStringLiteral("Groceries"));
    QVERIFY(!imported.id.isEmpty());

    // Each task item is a checklist line with its state, and reaches the to-do list.
    QStringList lines;
    // The body is a JSON array of operations, and the kind of list line is the "list" attribute of
    // an operation. Text operations have none, so they yield an empty string and are passed over.
    for (const QJsonValue& value : QJsonDocument::fromJson(imported.body.toUtf8()).array()) {
        const QJsonObject op = value.toObject();
        const QString list = op.value("attributes").toObject().value("list").toString();
        if (!list.isEmpty())
            lines.append(list);
    }
    QCOMPARE(lines, (QStringList{"unchecked", "checked", "checked", "unchecked", "checked", "bullet"}));
    QStringList tasks;
    // Runs the imported body through the task extractor itself, so the test covers what the to-do
    // list receives and not just the stored JSON. The plain bullet gives no task, hence five tasks
    // from six list lines.
    for (const Task& task : TaskExtractor::extract(imported.id, imported.body, imported.updatedAt)) {
        QCOMPARE(task.source, int(ChecklistItem));
        tasks.append((task.isCompleted ? QStringLiteral("x ") : QStringLiteral("o ")) + task.text);
    }
    QCOMPARE(tasks, (QStringList{"o milk", "x eggs", "x bread", "o apples", "x pears"}));
    QCOMPARE(linesOf(imported).first(), QStringLiteral("1:Groceries"));
    QCOMPARE(linesOf(imported).last(), QStringLiteral("Thanks"));
}

void TestJoplinImportService::htmlNote()
{
    const QString id = joplinId(4);
    // With markup_language 2 the body is read as HTML. The title line is not, so its angle
    // brackets and ampersand stay as typed.
    importArchive(TarWriter::archive({{md(id), noteItem(id, "<Tom & Jerry>\n\n<p>An <b>HTML</b> note</p>", "",
                                                        {{"markup_language", "2"}})}}));
    const QList<Note> notes = m_store->state->notes()->getAll();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(linesOf(notes.first()), (QStringList{"1:<Tom & Jerry>", "An HTML note"}));
    // The line check shows just text, so the bold formatting is checked in the JSON itself.
    QVERIFY(notes.first().body.contains(R"({"attributes":{"bold":true},"insert":"HTML"})"));
}

void TestJoplinImportService::foldersWithoutNotes()
{
    const QString a = joplinId(0xa), b = joplinId(0xb);
    QList<Report> reports;
    const ImportResult result = importArchive(
        TarWriter::archive({{md(b), folderItem(b, "B")}, {md(a), folderItem(a, "A")}}), &reports);
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.errors, 0);
    QVERIFY(result.error.isEmpty());
    // Folders become notebooks even when no note needs them.
    QCOMPARE(m_store->state->notebooks()->getAll().size(), 2);
    // With no notes the progress ends at the summary line, and no "Importing:" report follows.
    QCOMPARE(reports.last(), (Report{0, 0, "Importing 0 notes..."}));
}

void TestJoplinImportService::unreadableArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    // Tells the two outcomes apart: an unreadable archive is one error with a message, a readable
    // one without items is an empty success.
    QTest::addColumn<bool>("readable");

    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("shorter than a block") << QByteArray("not a tar") << false;
    // The member after the zero block is never reached, as the archive already counts as empty at
    // that block.
    QTest::newRow("starts with a zero block") << TarWriter::end() + TarWriter::member("a.md", "x") << false;
    // Read as a tar all the same; without item files nothing is imported.
    QTest::newRow("other data of a block or more") << QByteArray(2048, 'z') << true;
}

void TestJoplinImportService::unreadableArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, readable);
    const ImportResult result = importArchive(archive);
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.errors, readable ? 0 : 1);
    QCOMPARE(result.error,
             readable ? QString() : QStringLiteral("Failed to read archive or archive is empty"));
    QVERIFY(m_store->state->notes()->getAll().isEmpty());

    // A path with no file behind it is also reported as one error in the result. No progress
    // callback is given here.
    const ImportResult missing = JoplinImportService::import(
        m_store->dataPath() + QStringLiteral("/none.jex"), m_store->state.get(), {});
    QCOMPARE(missing.errors, 1);
}

void TestJoplinImportService::hostileArchiveWritesOnlyIntoTheStore()
{
    // Member names are keys, never paths: items and resources under names that climb
    // out of any folder are read, and nothing lands anywhere but in the store. The last
    // member claims far more bytes than the file holds.
    const QString note = joplinId(0x11), resource = joplinId(0x22);
    const QString before = QDir::currentPath();
    // The last header claims 77777777777 in octal, which is 8589934591 bytes or one short of 8
    // GiB, while four bytes follow. The three members before it must still be imported.
    const QByteArray archive =
        TarWriter::member("../../" + md(note),
                          noteItem(note, QStringLiteral("Climber\n\n![](:/%1)").arg(resource), "")) +
        TarWriter::member("/etc/" + md(resource), resourceItem(resource, "x.bin", "", "bin")) +
        TarWriter::member("../outside/" + resource.toUtf8(), "payload") +
        TarWriter::header("../../huge", 0, '0', "77777777777") + QByteArray("rest");
    const ImportResult result = importArchive(archive);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, 1);

    const Note climber = noteTitled(m_store->state.get(), QStringLiteral("Climber"));
    const QList<Attachment> files = m_store->state->attachments()->getByNoteId(climber.id);
    QCOMPARE(files.size(), 1);
    // The bytes were found under a different folder name than their description and without the
    // extension, so the id at the end of the name is what joins the two.
    QCOMPARE(m_store->state->attachments()->loadFile(files.first().id), QByteArray("payload"));

    // The data folder holds the database, the client id, the archive and the one
    // attachment file, named by its new id.
    QStringList written;
    // Hidden and system files are listed too, so a stray file cannot go unnoticed because of its
    // name or attributes.
    QDirIterator it(m_store->dataPath(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Leaves out the database and client id files, so the comparison below covers exactly the
        // remaining files.
        if (!path.contains(QLatin1String("ombrel_notes_")) && !path.endsWith(QLatin1String("client_id")))
            written.append(QDir(m_store->dataPath()).relativeFilePath(path));
    }
    written.sort();
    QCOMPARE(written,
             (QStringList{QStringLiteral("attachments/") + files.first().id, QStringLiteral("export.jex")}));
    // Unpacked relative to the data folder, "../outside/" would have created this folder next to
    // it.
    QVERIFY(!QFileInfo::exists(QFileInfo(m_store->dataPath()).dir().filePath(QStringLiteral("outside"))));
    QCOMPARE(QDir::currentPath(), before);
}

void TestJoplinImportService::refusedNotesAreErrors()
{
    const QString folder = joplinId(0xf), note = joplinId(1), resource = joplinId(2);
    // Has to be in place before the import and stay alive through it, so it is a named local and
    // not a temporary.
    const RefusedWrites refused("INSERT", "notes");
    // If the refusal were not active, the import would simply succeed and the checks below would
    // mislead.
    QVERIFY(refused.isActive());
    QSignalSpy notesChanged(m_store->state.get(), &AppState::notesChanged);
    const ImportResult result = importArchive(TarWriter::archive(
        {{md(folder), folderItem(folder, "Box")},
         {md(note), noteItem(note, QStringLiteral("Refused\n\n![](:/%1)").arg(resource), folder)},
         {md(resource), resourceItem(resource, "r.png", "image/png", "png")},
         {"resources/" + resource.toUtf8() + ".png", "png bytes"}}));
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.attachments, 0);
    // The message is reserved for an archive that cannot be read at all; a single refused note
    // shows up in the error count alone.
    QVERIFY(result.error.isEmpty());
    // Nothing was added to the notes, so the views are not told to reload them.
    QCOMPARE(notesChanged.count(), 0);
    // The folder's notebook stays although its only note was refused.
    QCOMPARE(m_store->state->notebooks()->getAll().size(), 1);
    QVERIFY(m_store->state->attachments()->getAll().isEmpty());
    // The record and the file of an attachment are separate things: the store must list none, and
    // no file may be left behind on disk either.
    QVERIFY(QDir(Platform::attachmentsDir()).entryList(QDir::Files).isEmpty());
}

// Supplies main(). The moc file is included below the class because the Q_OBJECT class is defined
// in this .cpp and its generated code needs the full definition.
QTEST_MAIN(TestJoplinImportService)
#include "tst_joplinimportservice.moc"
