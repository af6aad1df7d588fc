/*
 * Compares SqliteText::fromUtf8 with the UTF-16 text that SQLite returns for the same bytes,
 * malformed ones included. One in-memory database and one prepared statement serve the whole run:
 * each row resets the statement, binds its bytes, steps once and reads the result. The rows are
 * chosen edge cases followed by 300 pseudo-random strings.
 */
#include "core/SqliteText.h"

#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

// Text read from SQLite's UTF-8 storage must be exactly what Qt's driver gets, which
// is SQLite's own conversion to UTF-16: that conversion is the reference here, asked
// of SQLite itself for every byte string.
class TestSqliteText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        // Casting a blob to TEXT relabels its bytes without checking them, so malformed UTF-8
        // reaches SQLite's own conversion unchanged.
        QCOMPARE(sqlite3_prepare_v2(m_db, "SELECT CAST(?1 AS TEXT)", -1, &m_cast, nullptr), SQLITE_OK);
    }

    void cleanupTestCase()
    {
        // The statement goes first, because sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(m_cast);
        sqlite3_close(m_db);
    }

    void agreesWithSqlite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("Hello, world\t\n{\"insert\":\"x\"}");
        // The length is passed because the constructor would otherwise stop at the nul.
        QTest::newRow("embedded nul") << QByteArray("a\0b", 3);
        QTest::newRow("two, three and four bytes") << QString::fromUtf8("é € 🤔 ₽ 你好").toUtf8();
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80z");
        QTest::newRow("U+FFFE and U+FFFF") << QByteArray("\xEF\xBF\xBE\xEF\xBF\xBF");
        QTest::newRow("overlong ascii") << QByteArray("\xC0\xAF\xE0\x80\xAF");
        QTest::newRow("overlong above ascii") << QByteArray("\xE0\x82\xA9");
        QTest::newRow("stray continuation bytes") << QByteArray("\x80\xBF\x9A");
        QTest::newRow("lead byte at the end") << QByteArray("abc\xE2");
        QTest::newRow("lead byte before ascii") << QByteArray("\xE2x\xF0y");
        QTest::newRow("too many continuation bytes") << QByteArray("\xC3\xA9\xA9\xA9\xA9\xA9\xA9\xA9q");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80\xF7\xBF\xBF\xBF");
        QTest::newRow("five and six byte forms")
            << QByteArray("\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80");
        QTest::newRow("lead bytes 0xFE 0xFF") << QByteArray("\xFE\xFF\xFE\x80");
        QTest::newRow("ascii run then one high byte")
            << QByteArray(40, 'a') + "\xC3\xA9" + QByteArray(9, 'b');

        // The fixed seed gives the same rows on every run. The upper bound of bounded is
        // exclusive, so lengths run from 1 to 63.
        QRandomGenerator random(20240501);
        for (int i = 0; i < 300; ++i) {
            QByteArray bytes(int(random.bounded(1, 64)), Qt::Uninitialized);
            // bounded(4) is nonzero three times in four, and then the byte lies between 0x80 and
            // 0xFF.
            for (char& b : bytes) {
                // Mostly high bytes, so that every kind of sequence turns up.
                b = char(random.bounded(4) ? random.bounded(0x80, 0x100) : random.bounded(0x20, 0x80));
            }
            QTest::addRow("random %d", i) << bytes;
        }
    }

    void agreesWithSqlite()
    {
        QFETCH(QByteArray, bytes);
        // The previous row left the statement on a result, and SQLite refuses new bindings until
        // it is reset.
        sqlite3_reset(m_cast);
        sqlite3_bind_blob(m_cast, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(m_cast), SQLITE_ROW);
        // text16 is called before bytes16 because it does the conversion. The count is in bytes,
        // two to a QChar.
        const void* units = sqlite3_column_text16(m_cast, 0);
        const QString expected(static_cast<const QChar*>(units), sqlite3_column_bytes16(m_cast, 0) / 2);
        const QString actual = SqliteText::fromUtf8(bytes.constData(), bytes.size());
        QCOMPARE(actual.size(), expected.size());
        QCOMPARE(actual, expected);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_cast = nullptr;
};

QTEST_GUILESS_MAIN(TestSqliteText)
#include "tst_sqlitetext.moc"
