/*
 * Runs DeltaConverter over note bodies and checks the Markdown, HTML and plain text it returns.
 * The rendering tests take their bodies from case folders: bodyOf parses a folder's input, the
 * converter's result goes to differenceFrom, and a non-empty difference fails the row and becomes
 * its message. The other tests build their bodies in code, because they cover rules that are
 * easier to state as rows or loops: what counts as a body, which links survive export, and what
 * becomes of a table too large for a grid.
 */
#include "document/DeltaConverter.h"

#include "support/CaseFolder.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestDeltaConverter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a _data slot with the test of the same name, so the file named here must be
    // the form that test produces.
    void toMarkdown_data() { addRenderingRows("expected.md"); }
    void toMarkdown();
    void toHtml_data() { addRenderingRows("expected.html"); }
    void toHtml();
    void toPlainText_data() { addRenderingRows("expected.txt"); }
    void toPlainText();
    void plainTextOfBodyText_data();
    void plainTextOfBodyText();
    void exportedLinks_data();
    void exportedLinks();
    void tooLargeTableIsWrittenAsItsText();

private:
    // The cases live in cases/rendering: each holds a body as `input` and the exact
    // Markdown, HTML and plain text it must give as expected.md, expected.html and
    // expected.txt (a form left out is not checked).
    static void addRenderingRows(const char* expectedFile);
    static QJsonArray bodyOf(const CaseFolder& caseFolder);

    TestDataDir m_dataDir;
};

void TestDeltaConverter::addRenderingRows(const char* expectedFile)
{
    addCaseRows(QStringLiteral(OMBR_TEST_DATA "/cases/rendering"), QLatin1String(expectedFile));
}

QJsonArray TestDeltaConverter::bodyOf(const CaseFolder& caseFolder)
{
    // Input that is not a JSON array gives an empty array here instead of an error, so a malformed
    // case shows up only as a difference in the output.
    return QJsonDocument::fromJson(caseFolder.input().toUtf8()).array();
}

void TestDeltaConverter::toMarkdown()
{
    QFETCH(CaseFolder, caseFolder);
    const QString difference = caseFolder.differenceFrom(DeltaConverter::toMarkdown(bodyOf(caseFolder)));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDeltaConverter::toHtml()
{
    QFETCH(CaseFolder, caseFolder);
    const QString difference = caseFolder.differenceFrom(DeltaConverter::toHtml(bodyOf(caseFolder)));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDeltaConverter::toPlainText()
{
    QFETCH(CaseFolder, caseFolder);
    const QString difference = caseFolder.differenceFrom(DeltaConverter::toPlainText(bodyOf(caseFolder)));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDeltaConverter::plainTextOfBodyText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    // The image between the two texts leaves no character behind, so "a" and "b\n" join up as
    // "ab\n".
    QTest::newRow("delta") << R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":"b\n"}])"
                           << "ab\n";
    QTest::newRow("not json is kept") << "just [text\n"
                                      << "just [text\n";
    // This text parses as JSON, yet only an array counts as a body, so it comes back unchanged.
    QTest::newRow("json object is kept") << R"({"insert":"a"})"
                                         << R"({"insert":"a"})";
}

void TestDeltaConverter::plainTextOfBodyText()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(DeltaConverter::toPlainText(body), expected);
}

void TestDeltaConverter::exportedLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("followed");

    QTest::newRow("http") << "http://example.com/a" << true;
    QTest::newRow("https, upper case") << "HTTPS://example.com" << true;
    QTest::newRow("mailto") << "mailto:a@example.com" << true;
    QTest::newRow("relative path") << "notes/other.html" << true;
    // A colon ends a scheme only when no slash comes before it. Here "dir/" comes first, so the
    // link is relative and stays.
    QTest::newRow("relative with colon later") << "dir/a:b" << true;
    QTest::newRow("fragment") << "#top" << true;
    QTest::newRow("attachment") << "ombrel-notes://attachment/0b1c" << true;
    // The application's own scheme is not enough by itself; the attachment row above passes and
    // this one does not.
    QTest::newRow("own scheme, not an attachment") << "ombrel-notes://settings" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("javascript, mixed case and spaces") << "  JaVaScRiPt:alert(1)" << false;
    // URL parsers drop tabs, so a browser would read this as a javascript link although the raw
    // text does not start with that scheme.
    QTest::newRow("javascript split by a tab") << "java\tscript:alert(1)" << false;
    // The hex escape stops at "j", which is no hex digit, so the string is one control character
    // followed by the scheme.
    QTest::newRow("javascript behind a control character") << "\x01javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("vbscript") << "vbscript:msgbox" << false;
}

void TestDeltaConverter::exportedLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, followed);

    QJsonObject attributes{{QStringLiteral("link"), url}};
    const QJsonArray line{
        QJsonObject{{QStringLiteral("attributes"), attributes}, {QStringLiteral("insert"), "go"}},
        QJsonObject{{QStringLiteral("insert"), "\n"}}};
    // A table embed holds its cells as JSON text inside the body's JSON, hence the separate
    // serialisation. The single cell reuses the linked run without the newline.
    const QString cell = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("cells"), QJsonArray{QJsonArray{QJsonArray{line.at(0)}}}}})
            .toJson(QJsonDocument::Compact));
    QJsonArray body = line;
    body.append(QJsonObject{{QStringLiteral("insert"), QJsonObject{{QStringLiteral("table"), cell}}}});

    const QString html = DeltaConverter::toHtml(body);
    const QString anchor = QStringLiteral("<a href=\"%1\">go</a>").arg(url.toHtmlEscaped());
    if (followed) {
        // One anchor comes from the paragraph and one from the table cell, so both paths must
        // apply the same link rule.
        QCOMPARE(html.count(anchor), 2);
    } else {
        // The text stays, in its paragraph and in its cell, without any anchor.
        QVERIFY2(!html.contains(QLatin1String("<a ")), qPrintable(html));
        QVERIFY(html.contains(QLatin1String("<p>go</p>")));
        // The table says nothing about hasHeader, and its first row is still expected as header
        // cells.
        QVERIFY(html.contains(QLatin1String("<th>go</th>")));
    }
}

void TestDeltaConverter::tooLargeTableIsWrittenAsItsText()
{
    // One row of 1000 cells and 999 empty rows: 1000 x 1000 as a grid, a few
    // kilobytes as stored. Rows keep their own length; rows without text give nothing.
    QJsonArray wide{
        QJsonArray{QJsonObject{{QStringLiteral("insert"), QStringLiteral("a|b")}}},
        QJsonArray{QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("bold"), true}}},
                               {QStringLiteral("insert"), QStringLiteral("<c>")}}}};
    while (wide.size() < 1000)
        wide.append(QJsonArray());
    QJsonArray rows{wide};
    // Stops at 999 so that the row appended next is the thousandth.
    while (rows.size() < 999)
        rows.append(QJsonArray());
    // This cell is a bare string, not an array of operations, and its text must still appear.
    rows.append(QJsonArray{QStringLiteral("last")});
    const QString table = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("cells"), rows}}).toJson(QJsonDocument::Compact));
    const QJsonArray body{
        QJsonObject{{QStringLiteral("insert"), QJsonObject{{QStringLiteral("table"), table}}}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("after")}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}},
    };

    // Cells with text are joined by " | " and rows become paragraphs. The pipe inside "a|b" is
    // escaped so that it stays apart from the separators.
    QCOMPARE(DeltaConverter::toMarkdown(body), QStringLiteral("a\\|b | **<c>**\n\nlast\n\nafter\n"));
    // HTML needs no escape for the pipe but does for the angle brackets. The newline that ended
    // the table's line shows up as the empty paragraph, which Markdown does not have.
    QCOMPARE(DeltaConverter::toHtml(body),
             QStringLiteral("<html><body>\n<p>a|b | <strong>&lt;c&gt;</strong></p>\n<p>last</p>\n<p></p>\n"
                            "<p>after</p>\n</body></html>"));
}

// The converter is run without a GUI application, so code it reaches must not need fonts or other
// GUI resources.
QTEST_GUILESS_MAIN(TestDeltaConverter)
#include "tst_deltaconverter.moc"
