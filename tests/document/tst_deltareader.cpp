/*
 * Checks the ops that DeltaReader::read takes from a body, then checks that loading from text
 * builds the same note as loading from a QJsonArray. Each row of the table gives a body and
 * whether the reader should take it or decline. The test then fills two separate documents, one
 * from the text and one through QJsonDocument, and compares their raw text and saved form. The
 * second document is the reference in both cases, so a declined body must give an equal note too.
 */
#include "document/DeltaDocument.h"
#include "document/DeltaReader.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTextDocument>

// The load reads a body straight from its text and leaves whatever it does not take
// to QJsonDocument; either way the note must come out the same as from JSON values.
class TestDeltaReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_data.isValid()); }
    void readsOps();
    void sameNoteEitherWay_data();
    void sameNoteEitherWay();

private:
    TestDataDir m_data;
};

void TestDeltaReader::readsOps()
{
    // Two adjacent literals form one body of five elements.
    const QString body =
        QStringLiteral(R"([{"insert":"Hi \"you\""},{"attributes":{"header":1},"insert":"\n"},)"
                       R"({"insert":{"divider":"hr"},"attributes":5},{"retain":3},7])");
    std::vector<DeltaReader::Op> ops;
    QVERIFY(DeltaReader::read(body, &ops));
    // The retain object is kept as an op of kind Other, while the bare 7 is dropped, so five
    // elements give four ops. The check also guards the indexing below.
    QCOMPARE(int(ops.size()), 4);
    QCOMPARE(ops[0].kind, DeltaReader::Op::Text);
    QCOMPARE(ops[0].text, QStringLiteral("Hi \"you\""));
    QVERIFY(ops[0].attributes.isEmpty());
    QCOMPARE(ops[1].text, QStringLiteral("\n"));
    QCOMPARE(ops[1].attributes.toString(), QStringLiteral(R"({"header":1})"));
    QCOMPARE(ops[2].kind, DeltaReader::Op::Embed);
    QCOMPARE(ops[2].embed.toString(), QStringLiteral(R"({"divider":"hr"})"));
    // The attributes value was 5, which is not an object and counts as no attributes.
    QVERIFY(ops[2].attributes.isEmpty());
    QCOMPARE(ops[3].kind, DeltaReader::Op::Other);
}

void TestDeltaReader::sameNoteEitherWay_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("taken");

    QTest::newRow("writer's form") << R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"\n"}])"
                                   << true;
    QTest::newRow("white space between tokens") << " [ {\"insert\" : \"a\" } ,\n\t{ \"attributes\" : { "
                                                   "\"list\" : \"checked\" } , \"insert\":\"\\n\"} ] "
                                                << true;
    // The escapes stand for e and a, so the keys are insert and attributes once decoded; comparing
    // the undecoded text would miss both.
    QTest::newRow("escaped key")
        << R"([{"ins\u0065rt":"k","\u0061ttributes":{"italic":true}},{"insert":"\n"}])" << true;
    QTest::newRow("escapes in text") << R"([{"insert":"q\" b\\ s\/ \b\f\t \u00e9\u00E9 \ud83d\ude00\n"}])"
                                     << true;
    // As escapes the lone surrogates are plain ASCII in the body, so the reader takes them, unlike
    // the raw one further down.
    QTest::newRow("escaped lone surrogates") << R"([{"insert":"a\ud800b\udc00"},{"insert":"\n"}])" << true;
    QTest::newRow("raw surrogate pair and non-characters")
        << QString::fromUtf8(
               "[{\"insert\":\"\xF0\x9F\x98\x80 \xEF\xBF\xBF \xEF\xB7\x90\"},{\"insert\":\"\\n\"}]")
        << true;
    // QJsonDocument keeps the last value of a repeated key, so the text must be "second" and the
    // later 7 must cancel the bold.
    QTest::newRow("keys given twice")
        << R"([{"insert":"first","attributes":{"bold":true},"insert":"second","attributes":7},{"insert":"\n"}])"
        << true;
    QTest::newRow("embed after text in one op")
        << R"([{"insert":"x","insert":{"divider":"hr"}},{"insert":"\n"}])" << true;
    QTest::newRow("inserts that insert nothing")
        << R"([{"insert":5},{"insert":[1]},{"insert":null},{"retain":2},{"delete":1},{},{"insert":"a\n"}])"
        << true;
    QTest::newRow("elements that are no ops")
        << R"([1,-2.5e3,"s",[true,false,null],{"insert":"a\n"}])" << true;
    // The innermost string holds a quote and a closing brace; neither may end the string or the
    // attributes object early.
    QTest::newRow("values nested in attributes")
        << R"([{"attributes":{"x":{"y":[1,{"z":"\"}"}]},"link":"u"},"insert":"a"},{"insert":"\n"}])" << true;
    // Both ops are bold but their attributes are spaced differently, which must not show in the
    // note.
    QTest::newRow("attributes with spaces")
        << R"([{"attributes": {"bold" :true},"insert":"a"},{"attributes":{"bold":true},"insert":"b\n"}])"
        << true;
    QTest::newRow("table and attachment embeds")
        << R"([{"insert":{"table":"{\"cells\":[[\"a\",[{\"insert\":\"b\"}]]]}"}},{"insert":"\n"},)"
           R"({"insert":{"image":"ombrel-notes://attachment/x"}},{"insert":"\n"}])"
        << true;
    QTest::newRow("empty array") << "[]" << true;

    // Left to QJsonDocument.
    QTest::newRow("raw control character")
        << QStringLiteral("[{\"insert\":\"a\x01\"},{\"insert\":\"\\n\"}]") << false;
    // A lone surrogate has no UTF-8 form, so toUtf8 replaces it and the reference note does not
    // hold the original code unit.
    QTest::newRow("raw lone surrogate")
        << QStringLiteral("[{\"insert\":\"a") + QChar(0xD800) + QStringLiteral("\"},{\"insert\":\"\\n\"}]")
        << false;
    QTest::newRow("byte order mark") << QChar(0xFEFF) + QStringLiteral(R"([{"insert":"a\n"}])") << false;
    QTest::newRow("number Qt reads loosely") << R"([1.,{"insert":"a\n"}])" << false;
    // The largest double is about 1.8e308, so 1e400 cannot be held.
    QTest::newRow("number beyond a double") << R"([{"insert":"a\n","n":1e400}])" << false;
    // The brackets balance: 300 arrays inside the outer one, 301 levels in all, followed by an
    // ordinary op.
    QTest::newRow("deep nesting") << "[" + QString(300, u'[') + QString(300, u']') +
                                         R"(,{"insert":"deep\n"}])"
                                  << false;
    // From this row on, QJsonDocument reports an error or finds no array, so the note must show
    // the body as plain text. Ops read before the fault must leave no trace in it.
    QTest::newRow("trailing garbage") << R"([{"insert":"a\n"}] x)" << false;
    QTest::newRow("trailing comma") << R"([{"insert":"a\n"},])" << false;
    QTest::newRow("object at the top") << R"({"insert":"a\n"})" << false;
    QTest::newRow("white space only") << " \n " << false;
    QTest::newRow("unterminated string") << R"([{"insert":"a)" << false;
}

void TestDeltaReader::sameNoteEitherWay()
{
    QFETCH(QString, body);
    QFETCH(bool, taken);

    std::vector<DeltaReader::Op> ops;
    QCOMPARE(DeltaReader::read(body, &ops), taken);

    DeltaDocument viaText;
    viaText.loadFromDelta(body);
    DeltaDocument viaValues;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8(), &error);
    // Both conditions are needed: an object at the top parses without error but is no array, and
    // its text is shown as it stands.
    if (error.error == QJsonParseError::NoError && json.isArray())
        viaValues.loadFromDelta(json.array());
    else
        viaValues.textDocument()->setPlainText(body);
    // toRawText keeps the paragraph and line separators that toPlainText would turn into newlines,
    // so a different kind of break is noticed.
    QCOMPARE(viaText.textDocument()->toRawText(), viaValues.textDocument()->toRawText());
    // Covers what raw text cannot show, such as marks, line attributes and the values of embeds.
    QCOMPARE(viaText.toDeltaString(), viaValues.toDeltaString());
}

QTEST_MAIN(TestDeltaReader)
#include "tst_deltareader.moc"
