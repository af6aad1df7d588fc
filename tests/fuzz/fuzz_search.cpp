// libFuzzer target for the search field: any text typed there. The store's search must
// end, and its last try, the text's words each quoted, must be a query FTS5 reads:
// that is what keeps a typed query from ever failing on SQL.
#include "core/Database.h"
#include "core/FtsQuery.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/NoteTextIndex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Store {
    QTemporaryDir folder;
    Database database;
    NoteRepository* notes = nullptr;
};

Store* store()
{
    static Store* s = [] {
        auto* made = new Store;
        if (!made->folder.isValid() ||
            !made->database.open(made->folder.filePath(QStringLiteral("fuzz.db"))) ||
            !made->database.runMigrations())
            std::abort();
        made->notes = new NoteRepository(&made->database);
        const QStringList bodies = {
            QStringLiteral("[{\"insert\":\"Groceries\\nMilk and eggs, caf\\u00e9 au lait\\n\"}]"),
            QStringLiteral("[{\"insert\":\"Code sample\\n\\tint main() { return 0; }\\n\"}]"),
            QStringLiteral("[{\"insert\":\"\\ud83e\\udd14 idea: price 100 \\u20bd, v1.2 e.g. don't\\n\"}]"),
        };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < bodies.size(); ++i) {
            Note note;
            note.id = QStringLiteral("note-%1").arg(i);
            note.body = bodies.at(i);
            note.createdAt = note.updatedAt = note.modifiedAt = now;
            if (!made->notes->insert(note))
                std::abort();
        }
        return made;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    Store* s = store();
    s->notes->search(typed);
    s->notes->searchSummaries(typed);

    NoteTextIndex* index = s->database.textIndex();
    if (!index || !index->ensureReady())
        return 0;
    // The words as the store's last try quotes them, a NUL parting words like a space.
    QString text = typed;
    text.replace(QChar(u'\0'), QLatin1Char(' '));
    const QString words =
        FtsQuery::quotedWords(text, [index](const QString& word) { return index->hasTokens(word); });
    if (words.isEmpty())
        return 0;
    QSqlQuery query(s->database.db());
    query.prepare(
        QStringLiteral("SELECT rowid FROM ombr_text.ombr_note_words WHERE ombr_note_words MATCH ?"));
    query.addBindValue(words);
    if (!query.exec()) {
        std::fprintf(stderr, "quoted words refused: %s\n%s\n", words.toUtf8().constData(),
                     query.lastError().text().toUtf8().constData());
        std::abort();
    }
    return 0;
}
