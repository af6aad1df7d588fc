#pragma once

#include "core/NoteChangeLog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

class Database;
struct Fts5Tokenizer;
struct fts5_tokenizer;
struct sqlite3_context;
struct sqlite3_value;

// What every note's body reads as, kept in a cache database beside the notes file:
// the plain text in a full-text index of its own (FTS5, same tokenizer and query
// language as the notes file's index, which holds the JSON around the text too) and
// the title and preview the lists show. Triggers of the connection keep it in step
// inside the same statement as every write to `notes`; at start-up it is checked
// against the notes and mended where they differ (a crash between the two files, a
// program without these triggers that wrote the notes file). Only the notes file is
// ever authoritative: the cache can be thrown away and built again at any time.
class NoteTextIndex
{
public:
    // The schema name of the cache on the connection.
    static constexpr const char* kSchema = "ombr_text";
    // Bumped whenever what the cache holds, or how it is worked out, changes.
    static constexpr int kFormat = 4;

    explicit NoteTextIndex(Database* database);
    ~NoteTextIndex();
    NoteTextIndex(const NoteTextIndex&) = delete;
    NoteTextIndex& operator=(const NoteTextIndex&) = delete;

    // The cache file for the notes file at `notesPath` (empty for a memory database).
    static QString cachePathFor(const QString& notesPath);

    // Opens the cache on the connection: the file when it can be used (started afresh
    // when it is unreadable or of another format), else a database in memory.
    void attach(const QString& cachePath);
    // Installs the triggers and mends whatever differs from the notes table; after
    // that the cache follows every write. False when the cache cannot be used.
    bool update();
    // Whether searches and lists may read the cache; brings it up to date first when
    // that has not happened yet.
    bool ensureReady();
    bool isReady() const { return m_ready; }
    // Whether FTS5's tokenizer finds at least one token in the text.
    bool hasTokens(QStringView text) const;

    // The plain text of a stored body and what the lists show of it.
    struct Shown {
        QString text;
        QString title;
        QString preview;
    };
    // Works the texts out once per body: the triggers ask for all three in a row.
    const Shown& shownFor(const char* body, qsizetype size);

private:
    bool attachFile(const QString& path);
    bool createTables();
    // The first `count` of the triggers; all of them by default.
    bool installTriggers(size_t count = size_t(-1));
    bool changedRows(const NoteChangeLog::Point& now, QList<qint64>* rowids);
    bool mendStale(const QList<qint64>& rowids);
    bool rowsAgree();
    qint64 noteCount();
    bool storeState(const NoteChangeLog::Point& point);
    bool checkAll(const NoteChangeLog::Point& now);
    bool rebuildAll();
    bool mendRows(const QList<qint64>& rowids);
    bool exec(const char* sql);
    void registerFunctions();
    void findTokenizer();

    static void noteTextFunction(sqlite3_context* context, int argc, sqlite3_value** argv);
    static void noteTitleFunction(sqlite3_context* context, int argc, sqlite3_value** argv);
    static void notePreviewFunction(sqlite3_context* context, int argc, sqlite3_value** argv);
    static void fingerprintFunction(sqlite3_context* context, int argc, sqlite3_value** argv);

    Database* const m_database;
    bool m_attached = false;
    bool m_ready = false;
    bool m_triedUpdate = false;

    fts5_tokenizer* m_tokenizerApi = nullptr;
    Fts5Tokenizer* m_tokenizer = nullptr;

    QByteArray m_lastBody;
    Shown m_lastShown;
};
