#include "core/FtsQuery.h"

#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The plain-text side of search must agree with SQLite's own FTS5: the same tokens
// and the same answer for a query. Each case is checked against a real FTS5 table.
class TestFtsQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fts"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(m_db.open());
        QSqlQuery query(m_db);
        QVERIFY(query.exec(QStringLiteral("CREATE VIRTUAL TABLE t USING fts5(body)")));
        QVERIFY(query.exec(QStringLiteral("CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance')")));
    }

    void cleanupTestCase()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fts"));
    }

    void tokensMatchSqlite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "Hello, World! v1.2 e.g. don't snake_case x-y 42";
        QTest::newRow("latin diacritics")
            << QString::fromUtf8("Déjà vu RÉSUMÉ naïve Ångström Łódź façade ÿŸ");
        QTest::newRow("combining marks") << QString::fromUtf8("cafe\u0301 e\u0301x a\u0308b");
        QTest::newRow("double diacritics kept") << QString::fromUtf8("ǖ ấ ḗ");
        QTest::newRow("no ascii base") << QString::fromUtf8("Ἀθήνα Ёлка ß ẞ ǅemal ﬁle İstanbul ı");
        QTest::newRow("numbers and symbols") << QString::fromUtf8("x² Ⅲ ½ € 😀 #tag @me");
        QTest::newRow("cjk and fullwidth") << QString::fromUtf8("你好世界 ＡＢＣ");
        QTest::newRow("separators") << "a\tb\nc\"d\\e/f<g>h{i}j";
        QTest::newRow("long tokens") << QString(70, u'A') + QStringLiteral(" x ") + QString(200, u'b') +
                                            QString::fromUtf8("É");
    }

    void tokensMatchSqlite()
    {
        QFETCH(QString, text);
        QCOMPARE(FtsQuery::tokenize(text), sqliteTokens(text));
    }

    void matcherAgreesWithSqlite_data()
    {
        QTest::addColumn<QString>("expression");
        for (const char* e : {"apple",
                              "app*",
                              "apple pie",
                              "apple OR banana",
                              "fruit NOT apple",
                              "a NOT b c",
                              "a NOT b AND c",
                              "a OR b c",
                              "\"apple pie\"",
                              "\"pie apple\"",
                              "apple + pie",
                              "NEAR(project review)",
                              "NEAR(project notes, 1)",
                              "NEAR(project notes, 2)",
                              "NEAR(\"project review\" notes, 0)",
                              "^project",
                              "^review",
                              "(apple OR banana) NOT bread",
                              "body:apple",
                              "-body:apple",
                              "{body}:(apple OR pie)",
                              "\".\" apple",
                              "\".\"",
                              "\"don't\"*",
                              "\"v1.2\"*",
                              "c NOT a NOT b",
                              "snake_case",
                              "CAF*",
                              "d*j*"}) {
            QTest::newRow(e) << QString::fromUtf8(e);
        }
    }

    void matcherAgreesWithSqlite()
    {
        QFETCH(QString, expression);
        const QStringList corpus = {
            QStringLiteral("Fruit apple pie recipe"),
            QStringLiteral("Fruit banana bread"),
            QStringLiteral("Project meeting: project review and notes"),
            QStringLiteral("a b c"),
            QStringLiteral("a c"),
            QStringLiteral("b c"),
            QStringLiteral("c"),
            QStringLiteral("don't forget v1.2 of snake_case"),
            QString::fromUtf8("Café déjà"),
        };
        QSqlQuery query(m_db);
        QVERIFY(query.exec(QStringLiteral("DELETE FROM t")));
        for (int i = 0; i < corpus.size(); ++i) {
            query.prepare(QStringLiteral("INSERT INTO t(rowid, body) VALUES (?, ?)"));
            query.addBindValue(i);
            query.addBindValue(corpus[i]);
            QVERIFY(query.exec());
        }
        query.prepare(QStringLiteral("SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid"));
        query.addBindValue(expression);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        QList<int> expected;
        while (query.next())
            expected << query.value(0).toInt();

        const FtsQuery::Matcher matcher(expression);
        QVERIFY(matcher.isValid());
        QList<int> actual;
        for (int i = 0; i < corpus.size(); ++i) {
            if (matcher.matches(corpus[i]))
                actual << i;
        }
        QCOMPARE(actual, expected);
    }

    // Text handed over an insert at a time reads as the joined text.
    void readerTakesPieces_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<bool>("matches");
        QTest::newRow("word split over pieces")
            << "meeting" << QStringList{"Project mee", "ting notes"} << true;
        QTest::newRow("pieces join into another word") << "meet" << QStringList{"meet", "ing"} << false;
        QTest::newRow("prefix over pieces") << "meet*" << QStringList{"mee", "ting"} << true;
        QTest::newRow("all terms") << "alpha beta*" << QStringList{"Alpha ", "", "Betamax"} << true;
        QTest::newRow("one term missing") << "alpha gamma" << QStringList{"alpha", " beta"} << false;
        QTest::newRow("surrogate pair split")
            << QString::fromUtf8("x𝐀y")
            << QStringList{QStringLiteral("x") + QChar(0xD835), QString(QChar(0xDC00)) + "y"} << true;
        QTest::newRow("last token at the end") << "end" << QStringList{"the ", "end"} << true;
    }

    void readerTakesPieces()
    {
        QFETCH(QString, expression);
        QFETCH(QStringList, pieces);
        QFETCH(bool, matches);
        const FtsQuery::Matcher matcher(expression);
        QVERIFY(matcher.readsInPieces());
        FtsQuery::Matcher::Reader reader(matcher);
        bool more = true;
        for (const QString& piece : pieces) {
            if (!(more = reader.feed(piece)))
                break;
        }
        QCOMPARE(!more || reader.finish(), matches);
        QCOMPARE(matcher.matches(pieces.join(QString())), matches);
    }

    void invalidExpressions()
    {
        for (const char* e : {"don't", "v1.2", "\"open", "(a", "a)", "NEAR(a", "-a", "a + "})
            QVERIFY2(!FtsQuery::Matcher(QString::fromLatin1(e)).isValid(), e);
    }

    void quotedWords_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("apostrophe") << "don't"
                                    << "\"don't\"*";
        QTest::newRow("two words") << "v1.2 notes"
                                   << "\"v1.2\" \"notes\"*";
        QTest::newRow("quote doubled") << "\"open"
                                       << "\"\"\"open\"*";
        QTest::newRow("tokenless words dropped") << "e.g. - ..."
                                                 << "\"e.g.\"*";
        QTest::newRow("operators become words") << "NOT AND"
                                                << "\"NOT\" \"AND\"*";
        QTest::newRow("nothing to search") << " . ' \" "
                                           << "";
    }

    void quotedWords()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QCOMPARE(FtsQuery::quotedWords(query), expected);
    }

private:
    QStringList sqliteTokens(const QString& text)
    {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("DELETE FROM t"));
        query.prepare(QStringLiteral("INSERT INTO t(rowid, body) VALUES (1, ?)"));
        query.addBindValue(text);
        if (!query.exec())
            return {QStringLiteral("<insert failed>")};
        QStringList tokens;
        query.exec(QStringLiteral("SELECT term FROM v ORDER BY offset"));
        while (query.next())
            tokens << query.value(0).toString();
        return tokens;
    }

    TestDataDir m_dir;
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(TestFtsQuery)
#include "tst_ftsquery.moc"
