/*
 * Builds and reuses generated data folders for the benchmarks, copies them, and reads the machine
 * and process figures printed beside the timings. A folder counts as complete once its marker file
 * exists, so later runs skip the generation. While a folder's database is open, NOTES_DATA_DIR
 * points at that folder, which changes the environment of the whole process for that time.
 */
#include "BenchSupport.h"

#include "NoteGenerator.h"

#include "core/Database.h"
#include "core/Platform.h"
#include "core/PreferencesRepository.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

// Bumped whenever the generator writes other notes, so that no stale folder is used.
constexpr int kGeneratorVersion = 1;

} // namespace

QString BenchSupport::dataFolder(int notes)
{
    // The note count and generator version are both in the name, so 10000 notes at version 1 live
    // in "10000-notes-v1" and a bumped version starts a new folder.
    const QString folder =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("ombrel-notes-bench/%1-notes-v%2").arg(notes).arg(kGeneratorVersion));
    const QString done = QDir(folder).filePath(QStringLiteral("generated"));
    if (QFile::exists(done)) {
        // A cache from another build of the program is brought up to date here, once,
        // and closed cleanly, rather than in the first timed run.
        const QByteArray previous = qgetenv("NOTES_DATA_DIR");
        qputenv("NOTES_DATA_DIR", folder.toUtf8());
        {
            Database database;
            database.open(Platform::databasePath()) && database.runMigrations();
        }
        qputenv("NOTES_DATA_DIR", previous);
        return folder;
    }

    // Without the marker, whatever is here may come from a run that stopped halfway, so it is
    // cleared before generating.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray previous = qgetenv("NOTES_DATA_DIR");
    qputenv("NOTES_DATA_DIR", folder.toUtf8());
    bool ok = false;
    {
        QElapsedTimer timer;
        timer.start();
        std::fprintf(stderr, "generating %d notes in %s ...\n", notes, qPrintable(folder));
        Database database;
        if (database.open(Platform::databasePath()) && database.runMigrations()) {
            NoteGenerator::Options options;
            options.notes = notes;
            PreferencesRepository preferences(&database);
            ok = NoteGenerator::fill(&database, options);
            preferences.setBool(QStringLiteral("has_seen_welcome"), true);
            preferences.set(QStringLiteral("last_whats_new_version"), QStringLiteral("1.1.1"));
        }
        std::fprintf(stderr, "... %s in %.1f s\n", ok ? "done" : "failed", timer.elapsed() / 1000.0);
    }
    qputenv("NOTES_DATA_DIR", previous);
    if (!ok)
        return QString();
    // The marker comes last, after the database has gone out of scope and only when filling
    // succeeded; written earlier, it would let a partial folder be reused.
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return folder;
}

bool BenchSupport::copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Only the files directly in the folder are listed, hidden ones included; subfolders are not
    // copied.
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        // QFile::copy refuses to overwrite, so an older target has to go first.
        QFile::remove(target);
        if (!QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Takes its own copy, since sorting reorders the values. 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5; an
// empty list gives 0.
double BenchSupport::median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double BenchSupport::peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: "VmHWM: 204800 kB" becomes 204800 / 1024 = 200 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void BenchSupport::keepServicesLocal()
{
    qputenv("AUTH_BASE_URL", "http://127.0.0.1:9");
    qputenv("ACCOUNT_API_URL", "http://127.0.0.1:9/account/v1");
    qputenv("SYNC_API_URL", "http://127.0.0.1:9/notes/v1");
}

QString BenchSupport::machineLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = loadavg.readAll().split(' ');
    if (fields.size() < 3)
        return QStringLiteral("unknown");
    return QStringLiteral("%1 %2 %3 on %4 cores")
        .arg(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2]))
        .arg(QThread::idealThreadCount());
}

std::vector<int> BenchSupport::stepRows(sqlite3_stmt* statement)
{
    std::vector<int> rows;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        int bytes = 0;
        for (int c = 0; c < columns; ++c) {
            // The type is asked before the value is read, because reading a number as text may
            // convert it and leave its type undefined.
            if (sqlite3_column_type(statement, c) == SQLITE_BLOB)
                sqlite3_column_blob(statement, c);
            else
                sqlite3_column_text(statement, c);
            // Must follow the read above: the length is that of the form just fetched, so the
            // integer 1234 counts 4 bytes and a NULL counts 0.
            bytes += sqlite3_column_bytes(statement, c);
        }
        rows.push_back(bytes);
    }
    // The statement is gone after this, so the caller must neither use nor finalize it again.
    sqlite3_finalize(statement);
    return rows;
}
