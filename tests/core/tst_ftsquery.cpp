/*
 * Checks how free text becomes a quoted FTS5 query: which words hold a token, and how those words
 * are quoted and joined. One database connection is opened before the first test and kept for the
 * whole class, and the temp tables t and v live on it. One test stores a word in t and reads from
 * v what FTS5 made of it; the other hands the same hasTokens to FtsQuery::quotedWords as its
 * filter.
 */
#include "DatabaseFixture.h"

#include "core/FtsQuery.h"
#include "core/NoteTextIndex.h"

#include <QtTest>

// Text that is no valid FTS5 query is searched for word by word. Which words count is
// FTS5's own tokenizer's answer, asked through the connection.
class TestFtsQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fx.open()); }

    // The tokenizer the check asks is the one the full-text tables use.
    void hasTokensAgreesWithTheIndex_data()
    {
        QTest::addColumn<QString>("word");
        for (const char* word : {"don't", "e.g.", "-", "...", "'", "\"", "v1.2", "snake_case", "#", "x²", "½",
                                 "€", "₽", "🤔", "你好", "\u0301", "\u00a0", "a\u0301"})
            QTest::newRow(word) << QString::fromUtf8(word);
        // A lone surrogate has no valid UTF-8 form, so it is built from a QChar and not from a
        // literal.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    }

    void hasTokensAgreesWithTheIndex()
    {
        QFETCH(QString, word);
        // The row of the previous word has to go, or its tokens would be counted for this one.
        m_fx.exec(QStringLiteral("DELETE FROM t"));
        m_fx.exec(QStringLiteral("INSERT INTO t(rowid, body) VALUES (1, ?)"), {word});
        const bool indexed = m_fx.scalar(QStringLiteral("SELECT count(*) FROM v")).toInt() > 0;
        QCOMPARE(m_fx.database->textIndex()->hasTokens(word), indexed);
    }

    void quotedWords_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("apostrophe") << "don't"
                                    << "\"don't\"*";
        QTest::newRow("two words") << "v1.2 notes"
                                   << "\"v1.2\" \"notes\"*";
        // The word's own quote is doubled and the word then wrapped: "open becomes """open"*.
        QTest::newRow("quote doubled") << "\"open"
                                       << "\"\"\"open\"*";
        QTest::newRow("tokenless words dropped") << "e.g. - ..."
                                                 << "\"e.g.\"*";
        QTest::newRow("prefix on the last word with a token") << "don't forg ."
                                                              << "\"don't\" \"forg\"*";
        QTest::newRow("operators become words") << "NOT AND"
                                                << "\"NOT\" \"AND\"*";
        QTest::newRow("emoji is a token") << QString::fromUtf8("🤔 .") << QString::fromUtf8("\"🤔\"*");
        QTest::newRow("nothing to search") << " . ' \" "
                                           << "";
    }

    void quotedWords()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        NoteTextIndex* index = m_fx.database->textIndex();
        QCOMPARE(
            FtsQuery::quotedWords(query, [index](const QString& word) { return index->hasTokens(word); }),
            expected);
    }

    // Runs before each data row on the same connection, hence IF NOT EXISTS.
    void init()
    {
        m_fx.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.t USING fts5(body)"));
        m_fx.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.v USING fts5vocab(t, 'instance')"));
    }

private:
    DatabaseFixture m_fx;
};

QTEST_GUILESS_MAIN(TestFtsQuery)
#include "tst_ftsquery.moc"
