/*
 * Pins the exact Delta JSON that the loader makes from small pieces of Markdown. The data function
 * fills a table with a Markdown text and its expected JSON per row, and the test function, which
 * Qt Test runs once for each row, converts the first and compares it with the second. In the
 * expected JSON a line's text comes first and a separate "\n" insert closes it; that insert
 * carries the attributes of the whole line, while bold and italic sit on the text itself.
 */
#include "io/SampleNotesLoader.h"

#include <QJsonDocument>
#include <QtTest>

class TestSampleNotesLoader : public QObject
{
    Q_OBJECT

private slots:
    void markdownToDelta_data();
    void markdownToDelta();
};

void TestSampleNotesLoader::markdownToDelta_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("delta");

    QTest::newRow("headings") << "# One\n## Two\n### Three\n"
                              << R"([{"insert":"One"},{"attributes":{"header":1},"insert":"\n"},)"
                                 R"({"insert":"Two"},{"attributes":{"header":2},"insert":"\n"},)"
                                 R"({"insert":"Three"},{"attributes":{"header":3},"insert":"\n"}])";
    QTest::newRow("hash without blank stays plain") << "#tag"
                                                    << R"([{"insert":"#tag"},{"insert":"\n"}])";
    // The last line has no newline of its own, yet its closing insert is expected all the same.
    QTest::newRow("checklists") << "- [ ] open\n- [x] done\n- [X] DONE"
                                << R"([{"insert":"open"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
                                   R"({"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                                   R"({"insert":"DONE"},{"attributes":{"list":"checked"},"insert":"\n"}])";
    QTest::newRow("checklist without blank is a bullet")
        << "- [ ]open"
        << R"([{"insert":"[ ]open"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    QTest::newRow("bullets and quote")
        << "- dash\n* star\n> said"
        << R"([{"insert":"dash"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"insert":"star"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"insert":"said"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    // The number, its dot and the blanks after it are dropped, so "12." leaves no trace in the
    // JSON. Blanks before the number are accepted, unlike those before a "-" in the next row.
    QTest::newRow("ordered keeps only the text")
        << "12.  step one\n  3. indented"
        << R"([{"insert":"step one"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
           R"({"insert":"indented"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    QTest::newRow("leading blanks defeat other prefixes")
        << "  - not a bullet"
        << R"([{"insert":"  - not a bullet"},{"insert":"\n"}])";
    QTest::newRow("number without blank is plain") << "3.14"
                                                   << R"([{"insert":"3.14"},{"insert":"\n"}])";
    QTest::newRow("italic word") << "an *odd* word"
                                 << R"([{"insert":"an "},{"attributes":{"italic":true},"insert":"odd"},)"
                                    R"({"insert":" word"},{"insert":"\n"}])";
    // The single "*" toggles italic without ending the bold around it, so "both" carries the two
    // attributes.
    QTest::newRow("italic inside bold")
        << "**bold *both* bold**"
        << R"([{"attributes":{"bold":true},"insert":"bold "},)"
           R"({"attributes":{"bold":true,"italic":true},"insert":"both"},)"
           R"({"attributes":{"bold":true},"insert":" bold"},{"insert":"\n"}])";
    // Bold does not carry over the line break: "plain" is expected without attributes.
    QTest::newRow("unclosed marker runs to the end of the line")
        << "**open\nplain"
        << R"([{"attributes":{"bold":true},"insert":"open"},{"insert":"\n"},)"
           R"({"insert":"plain"},{"insert":"\n"}])";
    // Three line ends are expected, for a, the empty line and b. The final newline closes b and
    // does not open a fourth line.
    QTest::newRow("empty lines, no extra line at the end")
        << "a\n\nb\n"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("heading with inline styles")
        << "## **Date:** today"
        << R"([{"attributes":{"bold":true},"insert":"Date:"},{"insert":" today"},)"
           R"({"attributes":{"header":2},"insert":"\n"}])";
}

void TestSampleNotesLoader::markdownToDelta()
{
    QFETCH(QString, markdown);
    QFETCH(QString, delta);
    const QString body = SampleNotesLoader::markdownToDeltaJson(markdown);
    // This compares text, not parsed JSON, so key order and spacing count too.
    QCOMPARE(body, delta);
    QVERIFY(QJsonDocument::fromJson(body.toUtf8()).isArray());
}

QTEST_GUILESS_MAIN(TestSampleNotesLoader)
#include "tst_samplenotesloader.moc"
