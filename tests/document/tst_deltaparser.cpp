/*
 * Feeds stored bodies to DeltaParser::parse and compares the resulting ops with an expected list.
 * The table rows cover the overload that takes text; arrayFormSkipsNonObjects covers the one that
 * takes a QJsonArray. Each op is first turned into one string, so a whole body can be compared as
 * a QStringList. In the rows, text that is not a JSON array gives no ops, while every object
 * inside an array gives exactly one.
 */
#include "document/DeltaParser.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

// The parser is the one reader of stored bodies for everything that needs no
// document (converters, to-do extraction); whatever a body holds, it must give a
// predictable list of ops and never fail.
class TestDeltaParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_data.isValid()); }
    void parse_data();
    void parse();
    void arrayFormSkipsNonObjects();

private:
    // Joins the kind, the payload and, if there are any, the attributes as compact JSON. A delete
    // of 2 with bold set becomes delete:2 attrs:{"bold":true}.
    static QString describe(const DeltaOp& op)
    {
        QString text;
        switch (op.type) {
        case DeltaOp::InsertText:
            text = QStringLiteral("text:") + op.text;
            break;
        case DeltaOp::InsertEmbed:
            text = QStringLiteral("embed:") +
                   QString::fromUtf8(QJsonDocument(op.embed).toJson(QJsonDocument::Compact));
            break;
        case DeltaOp::Retain:
            text = QStringLiteral("retain:%1").arg(op.length);
            break;
        case DeltaOp::Delete:
            text = QStringLiteral("delete:%1").arg(op.length);
            break;
        }
        // Without attributes there is no suffix, so an op whose attributes were ignored reads the
        // same as one that had none.
        if (!op.attributes.isEmpty())
            text += QStringLiteral(" attrs:") +
                    QString::fromUtf8(QJsonDocument(op.attributes).toJson(QJsonDocument::Compact));
        return text;
    }

    TestDataDir m_data;
};

void TestDeltaParser::parse_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("ops");

    QTest::newRow("empty text") << QString() << QStringList();
    QTest::newRow("empty array") << QStringLiteral("[]") << QStringList();
    QTest::newRow("empty array with white space") << QStringLiteral(" \n [ ] \t") << QStringList();
    QTest::newRow("JSON object") << QStringLiteral(R"({"insert":"a\n"})") << QStringList();
    QTest::newRow("bare word") << QStringLiteral("hello") << QStringList();
    // The first element is complete, yet the missing bracket makes the whole body invalid, so not
    // even that op comes back.
    QTest::newRow("truncated array") << QStringLiteral(R"([{"insert":"a"})") << QStringList();

    QTest::newRow("text and newline ops")
        << QStringLiteral(R"([{"insert":"Hi"},{"attributes":{"header":1},"insert":"\n"}])")
        << QStringList{QStringLiteral("text:Hi"), QStringLiteral("text:\n attrs:{\"header\":1}")};
    QTest::newRow("elements that are not objects")
        << QStringLiteral(R"([5,"text",[1],null,{"insert":"a"}])") << QStringList{QStringLiteral("text:a")};
    QTest::newRow("embed") << QStringLiteral(R"([{"insert":{"divider":"hr"},"attributes":{"x":1}}])")
                           << QStringList{QStringLiteral("embed:{\"divider\":\"hr\"} attrs:{\"x\":1}")};
    // An insert of an unusable type still makes a text op, with empty text, instead of being
    // skipped.
    QTest::newRow("insert that is a number")
        << QStringLiteral(R"([{"insert":5}])") << QStringList{QStringLiteral("text:")};
    QTest::newRow("insert wins over retain")
        << QStringLiteral(R"([{"insert":"a","retain":3}])") << QStringList{QStringLiteral("text:a")};
    QTest::newRow("retain") << QStringLiteral(R"([{"retain":3}])") << QStringList{QStringLiteral("retain:3")};
    // Nothing is rounded or converted: 2.5, null and the string "4" each give length 0, and their
    // ops stay in the list.
    QTest::newRow("retain that is not integral")
        << QStringLiteral(R"([{"retain":2.5},{"retain":null},{"retain":"4"}])")
        << QStringList{QStringLiteral("retain:0"), QStringLiteral("retain:0"), QStringLiteral("retain:0")};
    // Together with the insert row this fixes the order insert, retain, delete, whatever order the
    // keys are written in.
    QTest::newRow("retain wins over delete")
        << QStringLiteral(R"([{"delete":2,"retain":1}])") << QStringList{QStringLiteral("retain:1")};
    QTest::newRow("delete") << QStringLiteral(R"([{"delete":2,"attributes":{"bold":true}}])")
                            << QStringList{QStringLiteral("delete:2 attrs:{\"bold\":true}")};
    QTest::newRow("attributes that are a string")
        << QStringLiteral(R"([{"insert":"a","attributes":"bold"}])") << QStringList{QStringLiteral("text:a")};
    QTest::newRow("object without known keys")
        << QStringLiteral(R"([{"foo":1}])") << QStringList{QStringLiteral("text:")};
}

void TestDeltaParser::parse()
{
    QFETCH(QString, body);
    QFETCH(QStringList, ops);

    QStringList described;
    for (const DeltaOp& op : DeltaParser::parse(body))
        described << describe(op);
    QCOMPARE(described, ops);
}

void TestDeltaParser::arrayFormSkipsNonObjects()
{
    // Four elements, of which only the last is an object, so one retain of 3 remains.
    const QJsonArray array{1, QStringLiteral("s"), QJsonArray{}, QJsonObject{{QStringLiteral("retain"), 3}}};
    const QList<DeltaOp> ops = DeltaParser::parse(array);
    // Must come before the first() calls, which need a list that is not empty; a failed QCOMPARE
    // leaves the function.
    QCOMPARE(ops.size(), 1);
    QCOMPARE(ops.first().type, DeltaOp::Retain);
    QCOMPARE(ops.first().length, 3);
}

QTEST_GUILESS_MAIN(TestDeltaParser)
#include "tst_deltaparser.moc"
