#include "document/DeltaDocument.h"
#include "document/DeltaSerializer.h"
#include "document/EditorTheme.h"
#include "document/RichTextProperties.h"
#include "support/CaseFolder.h"
#include "support/NoteBody.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>

// Loading a body and saving it again is what every note open and autosave does, so
// the stored bytes must survive it exactly. The cases live in cases/roundtrip: each
// stored body as `input`, and as `expected` the bytes it must come back as.
class TestDeltaRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void storedLinesStayLines_data();
    void storedLinesStayLines();

    void framingBlocksAreWrittenOnceUsed();
    void checklistMarkerOutranksStoredKind();
    void centreOutranksOtherAlignments();
    void nestedTableIsWrittenAfterItsTable();
    void falseMarkGivesWayToRealMark();
    void embedsAreRecognisedByTheirKey();
    void foreignObjectCharactersAreDropped();
    void cellsAreWrittenAsMiniDeltas();
    void textFormIsQtsCompactJson();

private:
    static QString save(const QTextDocument* document)
    {
        return DeltaSerializer::serializeToString(document);
    }
    static QString roundTripOf(const QString& body)
    {
        DeltaDocument document;
        document.loadFromDelta(body);
        return document.toDeltaString();
    }

    TestDataDir m_data;
};

void TestDeltaRoundTrip::initTestCase()
{
    QVERIFY(m_data.isValid());
}

void TestDeltaRoundTrip::roundTrip_data()
{
    addCaseRows(QStringLiteral(OMBR_TEST_DATA "/cases/roundtrip"));
}

void TestDeltaRoundTrip::roundTrip()
{
    QFETCH(CaseFolder, caseFolder);

    DeltaDocument document;
    document.loadFromDelta(caseFolder.input());
    const QString saved = document.toDeltaString();
    const QString difference = caseFolder.differenceFrom(saved);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(saved, QString::fromUtf8(QJsonDocument(document.toDelta()).toJson(QJsonDocument::Compact)));
    // What the writer produced is its own form: opening and saving it again must not
    // change a single byte, or every open would look like an edit.
    QCOMPARE(roundTripOf(saved), saved);
}

void TestDeltaRoundTrip::storedLinesStayLines_data()
{
    // The saved form is given as any JSON of it; U+2028 is the in-line break.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("saved");

    QTest::newRow("carriage return inside a checklist line")
        << R"([{"insert":"one\rtwo"},{"attributes":{"list":"checked"},"insert":"\n"}])"
        << R"([{"insert":"one\u2028two"},{"attributes":{"list":"checked"},"insert":"\n"}])";
    QTest::newRow("windows line ends")
        << R"([{"insert":"a\r\nb\r\n"}])"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("carriage return ending an op before its line's newline")
        << R"([{"insert":"a\r"},{"attributes":{"list":"bullet"},"insert":"\n"}])"
        << R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    QTest::newRow("carriage returns not before a newline")
        << R"([{"insert":"a\r"},{"insert":"\r\n"},{"insert":{"divider":"hr"}},{"insert":"\r"},{"insert":"\n"}])"
        << R"([{"insert":"a\u2028"},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"}])";
    QTest::newRow("table embed followed by a carriage return")
        << R"([{"insert":{"table":""}},{"insert":"\r"}])"
        << R"([{"insert":{"table":""}},{"insert":"\u2028"},{"insert":"\n"}])";
    QTest::newRow("paragraph separator and frame marks")
        << R"([{"insert":"a\u2029b\ufdd0c\ufdd1d"},{"attributes":{"header":3},"insert":"\n"}])"
        << R"([{"insert":"a\u2028b\ufffdc\ufffdd"},{"attributes":{"header":3},"insert":"\n"}])";
    QTest::newRow("line breaks in table cells")
        << R"([{"insert":{"table":"{\"cells\":[[\"x\\ry\",[{\"insert\":\"p\\r\\nq\\u2029r\"}]]],\"hasHeader\":false}"}},{"insert":"\n"}])"
        << QString::fromUtf8(R"([{"insert":{"table":"{\"cells\":[[[{\"insert\":\"x y\"}],)"
                             R"([{\"insert\":\"p\"},{\"insert\":\"\\n\"},{\"insert\":\"q r\"}]]],)"
                             R"(\"hasHeader\":false}"}},{"insert":"\n"}])");
}

void TestDeltaRoundTrip::storedLinesStayLines()
{
    QFETCH(QString, body);
    QFETCH(QString, saved);
    const QString expected =
        QString::fromUtf8(QJsonDocument::fromJson(saved.toUtf8()).toJson(QJsonDocument::Compact));
    QVERIFY2(!expected.isEmpty() && expected != QLatin1String("null"), qPrintable(saved));

    const QString once = roundTripOf(body);
    QCOMPARE(once, expected);
    QCOMPARE(roundTripOf(once), once);
}

void TestDeltaRoundTrip::framingBlocksAreWrittenOnceUsed()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':'a'},{'insert':'\\n'}]"));
    QTextDocument* doc = document.textDocument();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertBlock();
    QTextTable* table =
        DeltaDocument::insertTableWithFramingMarkers(cursor, 1, 1, EditorTheme::tableFormat(false));
    QVERIFY(table);

    const QString tableOp =
        json("{'insert':{'table':'{`cells`:[[[]]],`hasHeader`:false}'}},{'insert':'\\n'}");
    // The block the user opened stays a line; the one Qt made after the table is left out.
    QCOMPARE(document.toDeltaString(),
             json("[{'insert':'a'},{'insert':'\\n'},{'insert':'\\n'},%1]").arg(tableOp));

    QTextCursor after(doc->findBlock(table->lastPosition() + 1));
    QVERIFY(after.blockFormat().boolProperty(kTableFramingProperty));
    after.insertText(QStringLiteral("typed"));
    QCOMPARE(document.toDeltaString(),
             json("[{'insert':'a'},{'insert':'\\n'},{'insert':'\\n'},%1,{'insert':'typed'},{'insert':'\\n'}]")
                 .arg(tableOp));

    QTextCursor replace(doc->findBlock(table->lastPosition() + 1));
    replace.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat attachment;
    attachment.setObjectType(kAttachmentObjectType);
    attachment.setProperty(kEmbedKeyProperty, QStringLiteral("ombrel-notes-attachment"));
    attachment.setProperty(kEmbedValueProperty, QStringLiteral("ombrel-notes://attachment/x1"));
    replace.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
    QCOMPARE(document.toDeltaString(),
             json("[{'insert':'a'},{'insert':'\\n'},{'insert':'\\n'},%1,"
                  "{'insert':{'ombrel-notes-attachment':'ombrel-notes://attachment/x1'}},{'insert':'\\n'}]")
                 .arg(tableOp));
}

void TestDeltaRoundTrip::checklistMarkerOutranksStoredKind()
{
    DeltaDocument document;
    document.loadFromDelta(json("[{'insert':'task'},{'attributes':{'list':'unchecked'},'insert':'\\n'}]"));
    QTextCursor cursor(document.textDocument());
    QTextBlockFormat format = cursor.blockFormat();
    format.setMarker(QTextBlockFormat::MarkerType::Checked);
    cursor.setBlockFormat(format);
    QCOMPARE(document.toDeltaString(),
             json("[{'insert':'task'},{'attributes':{'list':'checked'},'insert':'\\n'}]"));
}

void TestDeltaRoundTrip::centreOutranksOtherAlignments()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignJustify | Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter);
    cursor.setBlockFormat(format);
    cursor.insertText(QStringLiteral("x"));
    QCOMPARE(save(&doc), json("[{'insert':'x'},{'attributes':{'align':'center'},'insert':'\\n'}]"));
}

void TestDeltaRoundTrip::nestedTableIsWrittenAfterItsTable()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("top"));
    QTextTable* outer = cursor.insertTable(1, 2, EditorTheme::tableFormat(false));
    QTextCursor first = outer->cellAt(0, 0).firstCursorPosition();
    first.insertText(QStringLiteral("a"));
    QTextTable* inner = first.insertTable(1, 1, EditorTheme::tableFormat(false));
    inner->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("in"));
    outer->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("b"));

    const QJsonArray ops = DeltaSerializer::serialize(&doc);
    QStringList tables;
    for (const QJsonValue& op : ops) {
        const QJsonObject insert = op.toObject().value(QLatin1String("insert")).toObject();
        if (insert.contains(QLatin1String("table")))
            tables << insert.value(QLatin1String("table")).toString();
    }
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.at(0),
             json("{'cells':[[[{'insert':'a'},{'insert':'\\n'}],[{'insert':'b'}]]],'hasHeader':false}"));
    QCOMPARE(tables.at(1), json("{'cells':[[[{'insert':'in'}]]],'hasHeader':false}"));
}

void TestDeltaRoundTrip::falseMarkGivesWayToRealMark()
{
    DeltaDocument document;
    document.loadFromDelta(
        json("[{'attributes':{'bold':false,'italic':false},'insert':'word'},{'insert':'\\n'}]"));
    QTextCursor cursor(document.textDocument());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(700);
    cursor.mergeCharFormat(bold);
    QCOMPARE(document.toDeltaString(),
             json("[{'attributes':{'bold':true,'italic':false},'insert':'word'},{'insert':'\\n'}]"));
}

void TestDeltaRoundTrip::embedsAreRecognisedByTheirKey()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // An embed key without an object type: no handler draws it, but it is still an embed.
    QTextCharFormat undrawn;
    undrawn.setProperty(kEmbedKeyProperty, QStringLiteral("formula"));
    undrawn.setProperty(kEmbedValueProperty, QStringLiteral("x"));
    undrawn.setFontItalic(true);
    cursor.insertText(QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("b"),
                      undrawn);
    QCOMPARE(save(&doc), json("[{'attributes':{'italic':true},'insert':'a'},{'insert':{'formula':'x'}},"
                              "{'attributes':{'italic':true},'insert':'b'},{'insert':'\\n'}]"));
}

void TestDeltaRoundTrip::foreignObjectCharactersAreDropped()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("a"));
    QTextImageFormat image;
    image.setName(QStringLiteral("file:///tmp/x.png"));
    cursor.insertImage(image);
    cursor.insertText(QStringLiteral("b"));
    // Nothing is left where the object stood, so the text around it is one piece.
    QCOMPARE(save(&doc), json("[{'insert':'ab'},{'insert':'\\n'}]"));
}

void TestDeltaRoundTrip::cellsAreWrittenAsMiniDeltas()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextTable* table = cursor.insertTable(1, 2, EditorTheme::tableFormat(true));
    QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
    QTextCharFormat bold;
    bold.setFontWeight(700);
    cell.insertText(QStringLiteral("one"), bold);
    cell.insertBlock();
    cell.insertText(QStringLiteral("two") + QChar(QChar::ObjectReplacementCharacter), QTextCharFormat());

    QCOMPARE(
        QJsonDocument(DeltaSerializer::serializeCell(table->cellAt(0, 0))).toJson(QJsonDocument::Compact),
        json("[{'attributes':{'bold':true},'insert':'one'},{'insert':'\\n'},{'insert':'two'}]").toUtf8());
    QCOMPARE(DeltaSerializer::serializeCell(table->cellAt(0, 1)), QJsonArray());
}

void TestDeltaRoundTrip::textFormIsQtsCompactJson()
{
    // Every UTF-16 code unit, so lone surrogates and (where a high one meets a low one)
    // a valid pair, control characters, quotes and backslashes all occur.
    QString every;
    for (char16_t u = 1; u < 0xFFFF; ++u) {
        if (u != u'\n')
            every.append(QChar(u));
    }
    const QString odd =
        QStringLiteral("q\"b\\s/t\t\x01\x1f\x7f") + QChar(0xD800) + QStringLiteral("\u00e9\U0001F600");
    const QJsonArray ops{
        QJsonObject{{QStringLiteral("insert"), every}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}},
        QJsonObject{{QStringLiteral("attributes"), QJsonObject{{odd, odd}, {QStringLiteral("n"), 2.5}}},
                    {QStringLiteral("insert"), odd}},
        QJsonObject{{QStringLiteral("insert"), QJsonObject{{odd, odd}}}},
        QJsonObject{
            {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("x"), QJsonArray{1, QJsonObject{}}}}},
            {QStringLiteral("insert"), QStringLiteral("\n")}},
    };
    DeltaDocument document;
    document.loadFromDelta(ops);
    const QString text = document.toDeltaString();
    QCOMPARE(text, QString::fromUtf8(QJsonDocument(document.toDelta()).toJson(QJsonDocument::Compact)));
    QVERIFY(text.contains(QStringLiteral("\\ud800")));
}

QTEST_MAIN(TestDeltaRoundTrip)
#include "tst_deltaroundtrip.moc"
