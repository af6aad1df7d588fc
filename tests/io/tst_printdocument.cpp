#include "IoFixture.h"
#include "document/ThemeManager.h"
#include "io/PrintDocument.h"

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The first page of a PDF, rendered at a low resolution.
QImage firstPage(const QString& pdf, const QString& pngBase)
{
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QStringLiteral("1"),
                   QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                   QStringLiteral("-singlefile"), pdf, pngBase});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QImage();
    return QImage(pngBase + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

bool isDarkPixel(QRgb pixel)
{
    return qGray(pixel) < 110;
}

} // namespace

class TestPrintDocument : public QObject
{
    Q_OBJECT

private slots:
    void darkThemePrintsAsTheLightOne();
};

// A page is white paper whatever theme the screen shows: the dark theme adds no dark
// area (a table header, a code block, a chip, a rule) to what the light one prints,
// and the rule stays inside the text margin.
void TestPrintDocument::darkThemePrintsAsTheLightOne()
{
    IoStore store;
    const Note note = store.addNote(QStringLiteral("Colours"));
    const Attachment file = store.addAttachment(note.id, "bytes", QStringLiteral("budget.ods"),
                                                QStringLiteral("application/octet-stream"));
    const QString body = opsBody(
        QStringLiteral(
            R"({"insert":"Colours"},{"insert":"\n","attributes":{"header":1}},)"
            R"({"insert":"a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph a long paragraph\n"},{"insert":"a muted heading"},{"insert":"\n","attributes":{"header":6}},)"
            R"({"insert":"let x = 1;"},{"insert":"\n","attributes":{"code-block":true}},)"
            R"({"insert":"inline","attributes":{"code":true}},{"insert":" code\n"},)"
            R"({"insert":{"table":"{\"cells\":[[\"Head one\",\"Head two\"],[\"a\",\"b\"]],\"hasHeader\":true}"}},)"
            R"({"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},)"
            R"({"insert":{"ombrel-notes-attachment":"ombrel-notes://attachment/)") +
        file.id + QStringLiteral(R"("}},{"insert":"\n"})"));

    QTemporaryDir dir;
    ThemeManager themes(nullptr);
    QImage pages[2];
    const ThemeManager::Theme order[2] = {ThemeManager::Light, ThemeManager::Dark};
    for (int i = 0; i < 2; ++i) {
        themes.applyTheme(order[i]);
        const QString pdf = dir.filePath(QStringLiteral("page-%1.pdf").arg(i));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(PrintDocument::print(body, store.state->attachments(), &printer));
        pages[i] = firstPage(pdf, dir.filePath(QStringLiteral("page-%1").arg(i)));
        QVERIFY(!pages[i].isNull());
    }
    themes.applyTheme(ThemeManager::Light);
    QCOMPARE(pages[1].size(), pages[0].size());

    qint64 darkOnLight = 0;
    qint64 darkOnlyInDark = 0;
    for (int y = 0; y < pages[0].height(); ++y) {
        for (int x = 0; x < pages[0].width(); ++x) {
            const bool light = isDarkPixel(pages[0].pixel(x, y));
            darkOnLight += light;
            darkOnlyInDark += !light && isDarkPixel(pages[1].pixel(x, y));
        }
    }
    // The light page has its text; the dark one adds nothing to it.
    QVERIFY(darkOnLight > 100);
    QVERIFY2(darkOnlyInDark == 0, qPrintable(QString::number(darkOnlyInDark)));

    // Nothing, the rule included, reaches into the right margin (2 cm, some 31 dots here).
    qint64 inMargin = 0;
    for (int y = 0; y < pages[0].height(); ++y)
        for (int x = pages[0].width() - 25; x < pages[0].width(); ++x)
            inMargin += qGray(pages[0].pixel(x, y)) < 245;
    QVERIFY2(inMargin == 0, qPrintable(QString::number(inMargin)));
}

QTEST_MAIN(TestPrintDocument)
#include "tst_printdocument.moc"
