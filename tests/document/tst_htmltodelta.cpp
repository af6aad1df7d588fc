#include "document/DeltaConverter.h"
#include "document/HtmlToDelta.h"

#include "support/CaseFolder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static QString compact(const QJsonArray& ops)
{
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

class TestHtmlToDelta : public QObject
{
    Q_OBJECT

private slots:
    void convert_data() { addCaseRows(QStringLiteral(OMBR_TEST_DATA "/cases/import-html")); }
    void convert();
    void fromMarkdown_data() { addCaseRows(QStringLiteral(OMBR_TEST_DATA "/cases/import-markdown")); }
    void fromMarkdown();
    void malformedInputStillEndsInALine_data();
    void malformedInputStillEndsInALine();
    void markupLoadsNoResources();
    void unclosedFurnitureKeepsItsText();
    void exportedHtmlKeepsItsInlineMarks();

private:
    // The cases live in cases/import-html and cases/import-markdown: markup as `input`
    // and, as `expected`, the exact ops it must give in Qt's compact JSON.
    TestDataDir m_dataDir;
};

void TestHtmlToDelta::convert()
{
    QFETCH(CaseFolder, caseFolder);
    const QString difference = caseFolder.differenceFrom(compact(HtmlToDelta::convert(caseFolder.input())));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestHtmlToDelta::fromMarkdown()
{
    QFETCH(CaseFolder, caseFolder);
    const QString difference =
        caseFolder.differenceFrom(compact(HtmlToDelta::fromMarkdown(caseFolder.input())));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestHtmlToDelta::malformedInputStillEndsInALine_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("markup");

    QTest::newRow("stray brackets") << false << "<<<>>></></p>&&#;";
    QTest::newRow("unclosed table") << false << "<table><tr><td>a<td><table><tr>";
    QTest::newRow("unclosed script") << false << "<p>kept</p><script>no end";
    QTest::newRow("image without source only") << false << "<img>";
    QTest::newRow("control characters") << false << QString::fromUtf8("\x01\x02<p>\x7f</p>\xef\xbf\xbc");
    QTest::newRow("markdown of symbols") << true << "|||\n---\n> \n- \n```";
    QTest::newRow("markdown table without body") << true << "| a |\n|---|\n";
}

void TestHtmlToDelta::malformedInputStillEndsInALine()
{
    // A paste or an import must always give a body the editor can take: at least one
    // line, ending in its own newline op, with nothing but insert ops.
    QFETCH(bool, markdown);
    QFETCH(QString, markup);
    const QJsonArray ops = markdown ? HtmlToDelta::fromMarkdown(markup) : HtmlToDelta::convert(markup);
    QVERIFY(!ops.isEmpty());
    QCOMPARE(ops.last().toObject().value(QLatin1String("insert")).toString(), QStringLiteral("\n"));
    for (const QJsonValue& op : ops) {
        const QJsonValue insert = op.toObject().value(QLatin1String("insert"));
        QVERIFY2(insert.isObject() || !insert.toString().isEmpty(), qPrintable(compact(ops)));
    }
}

void TestHtmlToDelta::markupLoadsNoResources()
{
    // Pasted and imported pages may name any local path. A style sheet that would make
    // everything bold shows whether a file was read; a FIFO shows whether the parser
    // would have hung on a device (nothing ever writes to it but the watchdog below).
    const QString css = m_dataDir.filePath(QStringLiteral("bold.css"));
    QFile cssFile(css);
    QVERIFY(cssFile.open(QIODevice::WriteOnly));
    cssFile.write("p, td { font-weight: bold }\n");
    cssFile.close();
    const QString fifo = m_dataDir.filePath(QStringLiteral("pipe.css"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QString html = QStringLiteral("<html><head>"
                                        "<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">"
                                        "<link rel=\"stylesheet\" type=\"text/css\" href=\"file://%1\">"
                                        "<link rel=\"stylesheet\" type=\"text/css\" href=\"%2\">"
                                        "<style>@import url(\"%2\");</style></head><body>"
                                        "<p style=\"background-image:url(%2)\">Hello</p>"
                                        "<table background=\"%2\"><tr><td>cell</td></tr></table>"
                                        "<img src=\"%2\"></body></html>")
                             .arg(css, fifo);

    std::atomic<bool> done{false};
    std::atomic<bool> fifoRead{false};
    std::thread watchdog([&] {
        const QByteArray path = QFile::encodeName(fifo);
        while (!done) {
            // Opening the write end without blocking only succeeds while someone holds
            // the read end; closing it again lets that reader see the end of the file.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                fifoRead = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const QJsonArray ops = HtmlToDelta::convert(html);
    done = true;
    watchdog.join();

    QVERIFY(!fifoRead);
    const QString text = compact(ops);
    QVERIFY2(text.contains(QLatin1String("{\"insert\":\"Hello\"}")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("bold")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("{\"insert\":{\"image\":\"") + fifo + QLatin1String("\"}}")),
             qPrintable(text));
}

void TestHtmlToDelta::unclosedFurnitureKeepsItsText()
{
    // A page full of opening tags whose closing tags never come: every one of them
    // stays for the parser, while a complete element after them is still removed.
    // (bench_htmltodelta times pastes of this kind at full size.)
    const int count = 1000;
    QString html;
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<nav><ASIDE class=\"a\">n");
    html += QStringLiteral("<Style>gone</STYLE><p>end</p>");

    QString text;
    for (const QJsonValue& op : HtmlToDelta::convert(html))
        text += op.toObject().value(QLatin1String("insert")).toString();
    QCOMPARE(text, QString(count, QLatin1Char('n')) + QStringLiteral("\nend\n"));
}

void TestHtmlToDelta::exportedHtmlKeepsItsInlineMarks()
{
    // The program's own HTML export read back: every inline mark survives the trip.
    const QJsonArray ops =
        QJsonDocument::fromJson(R"([{"attributes":{"bold":true},"insert":"b"},{"insert":" "},)"
                                R"({"attributes":{"italic":true},"insert":"i"},{"insert":" "},)"
                                R"({"attributes":{"underline":true},"insert":"u"},{"insert":" "},)"
                                R"({"attributes":{"strike":true},"insert":"s"},{"insert":"\n"}])")
            .array();
    QCOMPARE(compact(HtmlToDelta::convert(DeltaConverter::toHtml(ops))), compact(ops));
}

QTEST_MAIN(TestHtmlToDelta)
#include "tst_htmltodelta.moc"
