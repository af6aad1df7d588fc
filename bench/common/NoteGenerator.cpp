/*
 * Fills a database with notes whose word frequencies, sizes and formatting vary as in real use,
 * bodies being JSON lists of insert operations. One seeded random generator feeds everything in
 * turn: first the vocabulary, then the notebook names, then each note. An added, removed or
 * reordered draw therefore changes all that is generated after it, and kGeneratorVersion in
 * BenchSupport.cpp must then be raised. Ids and the start date do not come from the seed.
 */
#include "NoteGenerator.h"

#include "core/Database.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"

#include <QRandomGenerator>
#include <QSignalBlocker>

#include <cmath>
#include <vector>

namespace {

// The order matters: a word's place is its rank, and so its frequency. "the" has weight 1, "and"
// 1/2, and "meeting", in 28th place, 1/28.
const char* const kCommonWords[] = {
    "the",      "and",      "to",      "of",      "a",        "in",     "for",         "is",       "on",
    "that",     "with",     "this",    "be",      "it",       "at",     "as",          "we",       "by",
    "from",     "or",       "have",    "are",     "not",      "will",   "next",        "week",     "project",
    "meeting",  "team",     "review",  "plan",    "notes",    "ideas",  "follow",      "up",       "call",
    "email",    "budget",   "draft",   "report",  "client",   "design", "release",     "update",   "today",
    "tomorrow", "list",     "buy",     "milk",    "bread",    "book",   "trip",        "travel",   "garden",
    "recipe",   "kitchen",  "weekend", "family",  "school",   "doctor", "appointment", "friday",   "monday",
    "deadline", "question", "answer",  "summary", "decision", "action", "item",        "feedback", "launch",
    "quarter",
};

// A pronounceable word made of syllables, for the long tail of the vocabulary.
QString syntheticWord(QRandomGenerator& random)
{
    static const char* const syllables[] = {"ka",  "lo",  "mi",  "ren", "tas", "vel", "dor",
                                            "qui", "zan", "bre", "sul", "fin", "gor", "hap",
                                            "jel", "nox", "pra", "sti", "wun", "yel"};
    // Two to four syllables.
    const int count = 2 + random.bounded(3);
    QString word;
    for (int i = 0; i < count; ++i)
        word += QLatin1String(syllables[random.bounded(int(std::size(syllables)))]);
    return word;
}

class Vocabulary
{
public:
    explicit Vocabulary(QRandomGenerator& random)
    {
        for (const char* word : kCommonWords)
            m_words << QString::fromLatin1(word);
        // Synthetic words may repeat; a repeated word simply holds several ranks. With 6000 ranks
        // the weights add up to about 9.28, so "the" makes up about 11% of the words drawn and
        // "meeting" about 0.4%.
        while (m_words.size() < 6000)
            m_words << syntheticWord(random);
        // Zipf-like weights: the k-th word is drawn in proportion to 1/k.
        double total = 0;
        for (int k = 1; k <= m_words.size(); ++k) {
            total += 1.0 / k;
            // Running sums rise steadily, which the binary search in draw() relies on.
            m_cumulative.push_back(total);
        }
        m_total = total;
    }

    // Picks the first running sum that reaches the target. The sums begin 1, 1.5, 1.83, so a
    // target of 1.2 gives the second word. The reference points into this vocabulary and lasts no
    // longer than it does.
    const QString& draw(QRandomGenerator& random) const
    {
        const double target = random.generateDouble() * m_total;
        const auto it = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), target);
        // Keeps the index on the last word should rounding carry the target past the final sum.
        return m_words[int(std::min<size_t>(it - m_cumulative.begin(), m_words.size() - 1))];
    }

private:
    QStringList m_words;
    std::vector<double> m_cumulative;
    double m_total = 0;
};

// Escapes quotes and backslashes only, so the text must hold no line breaks or other control
// characters; lineEnd() writes the line breaks.
void appendEscaped(QString& out, const QString& text)
{
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
}

// Each operation ends with a comma, and makeBody() removes the last one.
void textOp(QString& out, const QString& text, bool bold = false)
{
    out += QLatin1String("{\"insert\":\"");
    appendEscaped(out, text);
    out += bold ? QLatin1String("\",\"attributes\":{\"bold\":true}},") : QLatin1String("\"},");
}

// Block formats such as headings and list items belong to the line break that ends the line, not
// to its text. The attributes go in as they stand and must already be valid JSON.
void lineEnd(QString& out, const char* attributes = nullptr)
{
    out += QLatin1String("{\"insert\":\"\\n\"");
    if (attributes) {
        out += QLatin1String(",\"attributes\":");
        out += QLatin1String(attributes);
    }
    out += QLatin1String("},");
}

QString sentence(const Vocabulary& words, QRandomGenerator& random, int length)
{
    QString text;
    for (int i = 0; i < length; ++i) {
        if (i)
            text += u' ';
        text += words.draw(random);
    }
    // A length of zero gives an empty string, which has no first letter to raise.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString makeBody(const Vocabulary& words, QRandomGenerator& random, bool rare)
{
    // Between 1024 and 4095 characters of JSON, not of plain text. The size is checked between
    // blocks, so a body runs over by up to one block.
    const int targetSize = 1024 + random.bounded(3 * 1024);
    QString body = QStringLiteral("[");
    textOp(body, sentence(words, random, 2 + random.bounded(4)));
    lineEnd(body, "{\"header\":1}");
    // Starts as true for ordinary notes, so that only a rare note gets the word, and gets it once.
    bool planted = !rare;
    while (body.size() < targetSize) {
        switch (random.bounded(6)) {
        case 0:
            textOp(body, sentence(words, random, 2 + random.bounded(3)));
            lineEnd(body, "{\"header\":2}");
            break;
        case 1:
        // Two of the six cases lead here, making paragraphs of mixed plain and bold runs the
        // commonest block.
        case 2: {
            for (int i = 0, n = 1 + random.bounded(4); i < n; ++i)
                textOp(body, sentence(words, random, 3 + random.bounded(8)) + u' ', random.bounded(3) == 0);
            if (!planted) {
                textOp(body, NoteGenerator::rareWord() + QStringLiteral(" "));
                planted = true;
            }
            lineEnd(body);
            break;
        }
        case 3:
            for (int i = 0, n = 2 + random.bounded(4); i < n; ++i) {
                textOp(body, sentence(words, random, 2 + random.bounded(6)));
                lineEnd(body, "{\"list\":\"bullet\"}");
            }
            break;
        case 4:
            for (int i = 0, n = 2 + random.bounded(4); i < n; ++i) {
                textOp(body, sentence(words, random, 2 + random.bounded(6)));
                lineEnd(body, random.bounded(2) ? "{\"list\":\"checked\"}" : "{\"list\":\"unchecked\"}");
            }
            break;
        default:
            textOp(body, sentence(words, random, 4 + random.bounded(10)));
            lineEnd(body);
            break;
        }
    }
    // The loop may never have chosen a paragraph; the rare word then gets a line of its own.
    if (!planted) {
        textOp(body, NoteGenerator::rareWord());
        lineEnd(body);
    }
    body.chop(1); // the last comma
    body += u']';
    return body;
}

} // namespace

QString NoteGenerator::rareWord()
{
    // Neither the common words nor the syllables can produce this word, so it appears only where
    // makeBody() plants it. bench_search.cpp spells it out itself, so change both together.
    return QStringLiteral("xylophonic");
}

QString NoteGenerator::commonWord()
{
    // Has to stay in kCommonWords, since it gets into notes only by being drawn.
    return QStringLiteral("meeting");
}

// Adds to what the database holds, in one transaction: a failed insert rolls back all of it. The
// tables must exist already, so callers run the migrations first.
bool NoteGenerator::fill(Database* database, const Options& options)
{
    QRandomGenerator random(options.seed);
    const Vocabulary words(random);
    NoteRepository notes(database);
    NotebookRepository notebooks(database);
    const QSignalBlocker noteSignals(&notes);
    const QSignalBlocker notebookSignals(&notebooks);

    if (!database->db().transaction())
        return false;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-365);
    // The null entry stands for no notebook. With 4 notebooks about one note in five has none, and
    // with 0 the list still has an entry to draw.
    QStringList notebookIds{QString()};
    for (int i = 0; i < options.notebooks; ++i) {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = sentence(words, random, 1 + random.bounded(2));
        notebook.createdAt = start;
        notebook.updatedAt = start;
        if (!notebooks.insert(notebook)) {
            database->db().rollback();
            return false;
        }
        notebookIds << notebook.id;
    }
    for (int i = 0; i < options.notes; ++i) {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookIds[random.bounded(int(notebookIds.size()))];
        note.body =
            makeBody(words, random, options.rareEvery > 0 && i % options.rareEvery == options.rareEvery / 2);
        note.createdAt = start.addSecs(qint64(i) * 60);
        // Notes are created a minute apart but updated up to a day later, so the order by update
        // differs from the order of insertion.
        note.updatedAt = note.createdAt.addSecs(random.bounded(86400));
        note.modifiedAt = note.updatedAt;
        // One note in four is left pending.
        note.syncStatus = random.bounded(4) ? SyncStatus::Synced : SyncStatus::Pending;
        // The number is drawn whatever the percentage, so changing trashedPercent leaves the other
        // draws as they were.
        if (random.bounded(100) < options.trashedPercent)
            note.deletedAt = note.updatedAt.addDays(1);
        if (!notes.insert(note)) {
            database->db().rollback();
            return false;
        }
    }
    return database->db().commit();
}
