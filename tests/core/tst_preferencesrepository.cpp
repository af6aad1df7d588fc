/*
 * Checks the key and value store in the preferences table: when it signals a change, how stored
 * text is read as a number or a truth value, and how missing and NULL values differ. Each test
 * gets a newly built DatabaseFixture with a PreferencesRepository on top. Most tests go through
 * the repository alone, while a few use the fixture to run SQL directly and see or create table
 * states from outside it.
 */
#include "DatabaseFixture.h"

#include "core/PreferencesRepository.h"

#include <QSignalSpy>
#include <QtTest>

class TestPreferencesRepository : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        // The repository gets a plain pointer and the fixture keeps the database, so the fixture
        // has to live longer. cleanup() therefore resets m_prefs first.
        m_prefs = std::make_unique<PreferencesRepository>(m_fx->database.get());
    }

    void cleanup()
    {
        m_prefs.reset();
        m_fx.reset();
    }

    void setEmitsOnlyOnRealChange()
    {
        QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
        // Without a default, get() returns an optional, which is empty for a key that has no row.
        QVERIFY(!m_prefs->get(QStringLiteral("theme_mode")));
        m_prefs->set(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("theme_mode"));
        m_prefs->set(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        QCOMPARE(changed.count(), 1);
        m_prefs->set(QStringLiteral("theme_mode"), QStringLiteral("light"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_prefs->get(QStringLiteral("theme_mode"), QStringLiteral("system")),
                 QStringLiteral("light"));
        // Two different values were written under one key, so a count of 1 shows that the second
        // replaced the first and added no row.
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT COUNT(*) FROM preferences")).toInt(), 1);
    }

    void receiverSeesNewValue()
    {
        QString seen;
        // Both objects live in one thread, so the lambda runs inside set(). It reads the new value
        // only if that is stored before the signal goes out.
        connect(m_prefs.get(), &PreferencesRepository::changed, this,
                [&](const QString& key) { seen = m_prefs->get(key, QString()); });
        m_prefs->set(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(seen, QStringLiteral("v"));
    }

    void removeAlwaysEmits()
    {
        QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
        m_prefs->remove(QStringLiteral("never-set"));
        QCOMPARE(changed.count(), 1);
        m_prefs->set(QStringLiteral("k"), QStringLiteral("v"));
        m_prefs->remove(QStringLiteral("k"));
        // One signal for removing the missing key, one for set() and one for removing "k" make 3.
        QCOMPARE(changed.count(), 3);
        QVERIFY(!m_prefs->get(QStringLiteral("k")));
        QCOMPARE(m_prefs->get(QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    }

    // The two readers treat odd text differently. getInt() falls back to its default when the
    // whole text is not a number, so "12px" gives 7 and not 12. getBool() gives false for text it
    // does not know, even though the default is true, and it tells "true" from "True".
    void typedReads_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        // Defaults passed below: 7 and true.
        QTest::newRow("empty text") << "" << 7 << false;
        QTest::newRow("1") << "1" << 1 << true;
        QTest::newRow("0") << "0" << 0 << false;
        QTest::newRow("true") << "true" << 7 << true;
        QTest::newRow("True") << "True" << 7 << false;
        QTest::newRow("yes") << "yes" << 7 << true;
        QTest::newRow("digits then letters") << "12px" << 7 << false;
        QTest::newRow("negative") << "-5" << -5 << false;
    }

    void typedReads()
    {
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        // isEmpty() holds for null and empty strings alike, so the empty row is stored as an empty
        // text that is not null.
        m_prefs->set(QStringLiteral("k"), stored.isEmpty() ? QStringLiteral("") : stored);
        QCOMPARE(m_prefs->get(QStringLiteral("k"), QStringLiteral("default")), stored);
        QCOMPARE(m_prefs->getInt(QStringLiteral("k"), 7), asInt);
        QCOMPARE(m_prefs->getBool(QStringLiteral("k"), true), asBool);
    }

    void missingKeyGivesDefaults()
    {
        QCOMPARE(m_prefs->getInt(QStringLiteral("none"), 7), 7);
        QCOMPARE(m_prefs->getBool(QStringLiteral("none"), true), true);
        QCOMPARE(m_prefs->getBool(QStringLiteral("none"), false), false);
    }

    void typedWrites()
    {
        QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
        m_prefs->setInt(QStringLiteral("n"), -5);
        QCOMPARE(m_prefs->get(QStringLiteral("n"), QString()), QStringLiteral("-5"));
        m_prefs->set(QStringLiteral("b"), QStringLiteral("true"));
        // A change is judged by the text, not its meaning: "true" becomes "1" and counts as the
        // third signal after setInt() and set(). Repeating the call writes the same "1" and stays
        // silent.
        m_prefs->setBool(QStringLiteral("b"), true);
        QCOMPARE(m_prefs->get(QStringLiteral("b"), QString()), QStringLiteral("1"));
        QCOMPARE(changed.count(), 3);
        m_prefs->setBool(QStringLiteral("b"), true);
        QCOMPARE(changed.count(), 3);
    }

    void nullValueReadsAsEmpty()
    {
        // Direct SQL puts a real NULL in the row. The key exists, so get() must return an optional
        // holding an empty string, not an empty optional.
        m_fx->exec(QStringLiteral("INSERT INTO preferences (key, value) VALUES ('n', NULL)"));
        QCOMPARE(m_prefs->get(QStringLiteral("n")), std::optional<QString>(QString()));
        QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
        // The stored NULL already reads as empty, so writing a null string is no change.
        m_prefs->set(QStringLiteral("n"), QString());
        QCOMPARE(changed.count(), 0);
    }

    void keysAreBoundNotSpliced()
    {
        // Pasted between quotes in a query, this key would end the text early and add a condition
        // that is true for every row. The lookup below would then find the row of "other" instead
        // of nothing.
        const QString key = QStringLiteral("x' OR '1'='1");
        m_prefs->set(QStringLiteral("other"), QStringLiteral("secret"));
        QVERIFY(!m_prefs->get(key));
        m_prefs->set(key, QStringLiteral("v"));
        QCOMPARE(m_prefs->get(key, QString()), QStringLiteral("v"));
        QCOMPARE(m_prefs->get(QStringLiteral("other"), QString()), QStringLiteral("secret"));
    }

private:
    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<PreferencesRepository> m_prefs;
};

QTEST_GUILESS_MAIN(TestPreferencesRepository)
#include "tst_preferencesrepository.moc"
