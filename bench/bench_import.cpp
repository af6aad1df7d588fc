// Times a large Joplin import: a generated .jex of 10,000 notes in 20 folders with
// 1,000 resources (pictures and documents linked from the notes), imported the way the
// import wizard runs it, with pending events let through after every progress report,
// beside the same notes stored straight into an empty store in batches, as the import
// stores them, with no archive to read. Then a backup of the filled store beside zip
// packing the same data folder, and its restore into an empty store beside the
// import. Each figure with its same-run reference and the ratio.
// Run by hand: build-*/bench/bench_import [note count] [resource count]

#include "common/BenchSupport.h"

#include "core/AttachmentRepository.h"
#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"
#include "hub/AppState.h"
#include "io/BackupService.h"
#include "io/JoplinImportService.h"
#include "io/StoreBatch.h"
#include "support/TarWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Four 32-bit draws, each padded to 8 hex digits, make an id of exactly 32. Without the padding a
// small draw such as 0x1f would add two digits instead of "0000001f" and the ids would differ in
// length.
QString joplinId(QRandomGenerator& random)
{
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QString::number(random.generate(), 16).rightJustified(8, QLatin1Char('0'));
    return id;
}

// Turns an item's number into a timestamp: 61 gives 2022-03-03T09:01:00.000Z. The date repeats
// after 700 items and the minute after 60, which keeps the minute valid for any number from 0 up;
// 700 is 1 January 2022 again, but at 09:40.
QString time(int day)
{
    return QDateTime(QDate(2022, 1, 1).addDays(day % 700), QTime(9, day % 60), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// words() takes the length of this list from the array itself, so words can be added or removed
// freely, though that changes the generated archive and so the figures.
const char* const kWords[] = {"meeting", "project", "idea",   "budget", "travel", "recipe",  "garden",
                              "review",  "draft",   "client", "report", "plan",   "reading", "errand"};

// Words are drawn independently, so one may occur twice in a row. A count of 0 gives an empty
// string, and no space leads or trails.
QString words(QRandomGenerator& random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1String(kWords[random.bounded(int(sizeof(kWords) / sizeof(kWords[0])))]);
    }
    return text;
}

// A note body of the kinds people keep: a heading, paragraphs with marks, a list, a
// checklist, now and then a table, and the links to its resources.
QString noteBody(QRandomGenerator& random, const QString& title, const QStringList& resources)
{
    // The title is the first line, followed by a blank one, because joplinItem() gets title and
    // text as one string; the folders pass just their title there.
    QString body = title + QStringLiteral("\n\n## ") + words(random, 3) + QStringLiteral("\n\n");
    for (int p = 0; p < 3; ++p)
        body += words(random, 20) + QStringLiteral(" **") + words(random, 2) + QStringLiteral("** and *") +
                words(random, 2) + QStringLiteral("*.\n\n");
    for (int i = 0; i < 4; ++i)
        body += QStringLiteral("- ") + words(random, 4) + QLatin1Char('\n');
    body += QLatin1Char('\n');
    // Gives an open, a ticked and again an open box.
    for (int i = 0; i < 3; ++i)
        body += (i % 2 ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + words(random, 3) +
                QLatin1Char('\n');
    // About one note in ten gets a table.
    if (random.bounded(10) == 0)
        body += QStringLiteral("\n| item | amount |\n|---|---|\n| %1 | 12 |\n| %2 | 3 |\n")
                    .arg(words(random, 1), words(random, 1));
    // The form follows the position in the list, not the type of the file. generate() passes one
    // resource at most, at position 0, so the links in this archive have the image form, those to
    // the PDF resources included.
    for (int i = 0; i < resources.size(); ++i)
        body += i % 2 ? QStringLiteral("\n[attachment](:/%1)\n").arg(resources.at(i))
                      : QStringLiteral("\n![](:/%1)\n").arg(resources.at(i));
    return body;
}

// The fixed seed makes the archive the same for the same counts, so runs can be compared. Folders
// and resources come first because the notes need their ids. Any extra draw shifts all the later
// ones and so changes the rest of the archive. The whole archive is built in memory, about 17 MB
// of resource data at the default count.
QByteArray generate(int noteCount, int resourceCount)
{
    QRandomGenerator random(20240611);
    QByteArray archive;
    QStringList folders;
    for (int i = 0; i < 20; ++i) {
        folders.append(joplinId(random));
        // Each item is a member named after its id, and its type_ field tells the kinds apart: 2
        // for the folders here, 4 for the resources and 1 for the notes. The empty parent_id
        // leaves the folders without a parent.
        archive += TarWriter::member(
            (folders.last() + QStringLiteral(".md")).toUtf8(),
            TarWriter::joplinItem(QStringLiteral("Folder %1").arg(i), {{"id", folders.last()},
                                                                       {"created_time", time(i)},
                                                                       {"updated_time", time(i)},
                                                                       {"parent_id", ""},
                                                                       {"type_", "2"}}));
    }
    QStringList resources;
    for (int i = 0; i < resourceCount; ++i) {
        const QString id = joplinId(random);
        resources.append(id);
        // Every fourth resource is a document: of 1,000, 250 are PDF and 750 PNG.
        const bool picture = i % 4 != 0;
        const QString extension = picture ? QStringLiteral("png") : QStringLiteral("pdf");
        // Between 2,048 and 32,767 random bytes, not a real picture or document. Random data does
        // not compress, so the zip and the backup later have to carry it nearly in full. The array
        // can start uninitialized because the loop sets every byte.
        QByteArray data(2048 + int(random.bounded(30 * 1024)), Qt::Uninitialized);
        for (char& byte : data)
            byte = char(random.bounded(256));
        // A resource takes two members, this description and the file itself under resources/; the
        // shared id joins them, and the notes link to that id.
        archive +=
            TarWriter::member((id + QStringLiteral(".md")).toUtf8(),
                              TarWriter::joplinItem(QStringLiteral("file-%1.%2").arg(i).arg(extension),
                                                    {{"id", id},
                                                     {"mime", picture ? "image/png" : "application/pdf"},
                                                     {"created_time", time(i)},
                                                     {"file_extension", extension},
                                                     {"type_", "4"}}));
        archive += TarWriter::member(QStringLiteral("resources/%1.%2").arg(id, extension).toUtf8(), data);
    }
    for (int i = 0; i < noteCount; ++i) {
        const QString id = joplinId(random);
        const QString title = QStringLiteral("Note %1 ").arg(i) + words(random, 3);
        // Each resource is linked from one note, the first notes holding them.
        QStringList linked;
        // Note i links resource i, so by default the first 1,000 of 10,000 notes hold one each.
        // With more resources than notes, the surplus is in the archive but linked from nowhere.
        if (i < resourceCount)
            linked.append(resources.at(i));
        // The notes go round the folders in turn, 500 in each of the 20 at the default count.
        archive += TarWriter::member((id + QStringLiteral(".md")).toUtf8(),
                                     TarWriter::joplinItem(noteBody(random, title, linked),
                                                           {{"id", id},
                                                            {"parent_id", folders.at(i % folders.size())},
                                                            {"created_time", time(i)},
                                                            {"updated_time", time(i + 1)},
                                                            {"is_todo", "0"},
                                                            {"markup_language", "1"},
                                                            {"type_", "1"}}));
    }
    // The end mark closes the archive, so it is added once, after the last member.
    return archive + TarWriter::end();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument that is not a number counts as 0, as toInt() returns.
    const int noteCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int resourceCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000;

    // Holds the archive, the backup and all the data folders. It is declared before the stores, so
    // it is removed after they are destroyed.
    QTemporaryDir dir;
    // The variable names the data folder and must be set before a store is opened. It is changed
    // below for each further store, so its value matters wherever files are read or written.
    qputenv("NOTES_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
    BenchSupport::keepServicesLocal();
    AppState state;
    if (!state.initialize()) {
        std::printf("could not open the store\n");
        return 1;
    }

    QElapsedTimer generateTimer;
    generateTimer.start();
    const QString path = dir.filePath(QStringLiteral("export.jex"));
    {
        // The inner scope closes the file, so everything is on disk before its size is printed and
        // the import reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generate(noteCount, resourceCount)) < 0)
            return 1;
    }
    std::printf("%d notes, %d resources, %.1f MB archive (generated in %.1f s)\n", noteCount, resourceCount,
                QFile(path).size() / 1e6, generateTimer.elapsed() / 1000.0);
    std::fflush(stdout);

    QElapsedTimer timer;
    timer.start();
    // User input is held back while the events run, so nothing but the import's own course is
    // timed.
    const ImportResult result = JoplinImportService::import(path, &state, [](int, int, const QString&) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    const double seconds = timer.nsecsElapsed() / 1e9;

    std::printf("imported %d notes, %d attachments, %d errors%s%s\n", result.imported, result.attachments,
                result.errors, result.error.isEmpty() ? "" : ": ", qPrintable(result.error));
    // Read after the timing has stopped. The list is also what the reference stores below, so both
    // sides handle the same notes.
    const QList<Note> imported = state.notes()->getAll();
    std::printf("stored: %lld notes, %lld notebooks, %lld attachments\n",
                static_cast<long long>(imported.size()),
                static_cast<long long>(state.notebooks()->getAll().size()),
                static_cast<long long>(state.attachments()->getAll().size()));
    // With some notes missing, the ratios below would compare different amounts of work, so the
    // run ends here.
    if (result.imported != noteCount)
        return 1;

    // The reference: the notes the import stored, stored again into an empty store.
    qputenv("NOTES_DATA_DIR", dir.filePath(QStringLiteral("straight")).toUtf8());
    // A second store beside the first, which stays open because the backup reads it later.
    AppState straight;
    if (!straight.initialize()) {
        std::printf("could not open the reference store\n");
        return 1;
    }
    ImportResult straightResult;
    // Restarted after the store is open, so opening it does not count; the import was timed in the
    // same way.
    timer.restart();
    {
        // The scope ends the batch before the clock is read, so whatever its destructor does is
        // part of the figure.
        StoreBatch batch(straight.notes(), &straightResult);
        // The notes go in with an empty attachment list, so the reference leaves out the
        // resources' files as well as reading the archive and converting the text.
        for (const Note& note : imported)
            batch.storeNote(note, {}, straight.attachments());
        batch.commit();
    }
    const double straightSeconds = timer.nsecsElapsed() / 1e9;
    // The files of the store just filled are where the backup reads them.
    qputenv("NOTES_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
    // For example, an import of 40 s beside 10 s stored straight prints a ratio of 4.00, and
    // 10,000 notes make 250 notes/s.
    std::printf("whole import %8.2f s; the same notes stored straight %7.2f s; ratio %5.2f  (%.0f notes/s)\n",
                seconds, straightSeconds, seconds / straightSeconds, result.imported / seconds);

    // The store just filled, backed up and restored into an empty one, beside the
    // import of the same notes as the reference.
    const QString backupPath = dir.filePath(QStringLiteral("backup.zip"));
    timer.restart();
    const ImportResult backup = BackupService::exportBackup(backupPath, &state);
    const double backupSeconds = timer.nsecsElapsed() / 1e9;
    // A failed backup would make its own time and the restore after it meaningless.
    if (backup.errors != 0) {
        std::printf("backup failed: %s\n", qPrintable(backup.error));
        return 1;
    }
    QProcess zip;
    // Run from the parent folder with the relative name "data", zip packs that folder alone and
    // leaves out the archive, the backup and the reference store beside it.
    zip.setWorkingDirectory(dir.path());
    timer.restart();
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"),
                                      QStringLiteral("packed.zip"), QStringLiteral("data")});
    // The limit is ten minutes, in place of the 30 seconds waitForFinished() allows by default. If
    // zip is not installed or does not finish, the wait returns false, the exit code is not looked
    // at, and the backup is printed without a reference.
    const bool zipped = zip.waitForFinished(600000) && zip.exitCode() == 0;
    const double zipSeconds = timer.nsecsElapsed() / 1e9;
    qputenv("NOTES_DATA_DIR", dir.filePath(QStringLiteral("restored")).toUtf8());
    // Opened under the new folder name, so the restore starts from an empty store and SkipExisting
    // finds no earlier notes to skip.
    AppState empty;
    if (!empty.initialize()) {
        std::printf("could not open the second store\n");
        return 1;
    }
    timer.restart();
    const ImportResult restored = BackupService::importBackup(backupPath, &empty, SkipExisting, false);
    const double restoreSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("restored %d items, %d attachments, %d errors%s%s\n", restored.imported, restored.attachments,
                restored.errors, restored.error.isEmpty() ? "" : ": ", qPrintable(restored.error));
    if (zipped) {
        std::printf("backup       %8.2f s; zip of the same data folder %10.2f s; ratio %5.2f  (%.1f MB, zip "
                    "%.1f MB)\n",
                    backupSeconds, zipSeconds, backupSeconds / zipSeconds, QFile(backupPath).size() / 1e6,
                    QFile(dir.filePath(QStringLiteral("packed.zip"))).size() / 1e6);
    } else {
        std::printf("backup       %8.2f s  (%.1f MB; zip could not pack the data folder)\n", backupSeconds,
                    QFile(backupPath).size() / 1e6);
    }
    std::printf("whole restore %7.2f s; the import of the same notes %6.2f s; ratio %5.2f\n", restoreSeconds,
                seconds, restoreSeconds / seconds);
    // The exit status reports the restore: 0 needs no errors and as many notes as were generated.
    // A missing zip does not count as failure.
    return restored.errors == 0 && empty.notes()->getAll().size() == noteCount ? 0 : 1;
}
