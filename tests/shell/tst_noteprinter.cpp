/*
 * Checks how a note becomes a printable document and a PDF. The early tests convert pixel font
 * sizes to points on plain text documents and on a copy built from an editor, while the later ones
 * print an editor to a file in the test's data directory. That file is read back with the external
 * programs pdftotext and pdftoppm, which must be installed for those tests to pass. A new data
 * directory and hub are made for every test and removed after it.
 */
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "io/PrintDocument.h"
#include "shell/NotePrinter.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// Returns the program's standard output. A failure comes back as text such as "<pdftotext failed:
// ...>", so a later search for the note's words fails and prints the reason.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // ends up here as well as a timeout after 30 seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfText(const QString& path)
{
    // The "-" makes pdftotext write to standard output instead of to a file.
    return run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
}

// The share of the rendered first page that is not white: a page that prints only
// margins and blank space gives (almost) none.
double inkedShare(const QString& pdfPath, const QString& pngBase)
{
    // Renders page 1 alone at 50 dpi, which is enough to measure coverage. With -singlefile the
    // output is named exactly pngBase plus ".png", without a page number. The result is ignored,
    // because a failed run shows up as an image that cannot be loaded.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("1"),
         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
         pdfPath, pngBase});
    const QImage page(pngBase + QStringLiteral(".png"));
    // A negative share lies below any threshold, so a missing or unreadable image fails the
    // caller's check.
    if (page.isNull())
        return -1;
    // Counts pixels with a grey value under 200 of 255, so very light shades count as blank. Dark
    // blue has a grey value of about 20 and is counted.
    qint64 inked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200)
                ++inked;
    // The cast to double avoids an integer division, which would give 0 for every page that is not
    // fully inked.
    return double(inked) / (qint64(page.width()) * page.height());
}

// Builds a format whose size is stored in pixels, the form that convertPixelFontsToPoints has to
// replace.
QTextCharFormat pixelFormat(int px)
{
    QTextCharFormat format;
    QFont font;
    font.setPixelSize(px);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

} // namespace

class TestNotePrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pixelFontsBecomePoints();
    void blockFormatsBecomePoints();
    void printCopyLeavesTheEditorAlone();
    void documentTitle_data();
    void documentTitle();
    void pdfHoldsTheNoteText();
    void pageWithAnImageIsNotBlank();
    void unwritableTargetIsAFailure();

private:
    std::unique_ptr<TestDataDir> m_data;
    // Owned by this class and deleted in cleanup; null between tests.
    AppState* m_hub = nullptr;
};

void TestNotePrinter::initTestCase()
{
    // The hub's services are pointed at a port that answers nothing.
    pointServicesAt(9);
}

void TestNotePrinter::init()
{
    // The directory comes first, so it is in place when the hub is created and initialised.
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    m_hub = new AppState;
    QVERIFY(m_hub->initialize());
}

void TestNotePrinter::cleanup()
{
    // The hub goes before its data directory, with pending deferred deletions flushed in between,
    // so nothing left over from it outlives the files.
    delete m_hub;
    m_hub = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

// Covers the document's default font and the text fragments. A pixel is 1/96 inch and a point 1/72
// inch, so the factor is 0.75: 16 px becomes 12 pt and 13 px becomes 9.75 pt.
void TestNotePrinter::pixelFontsBecomePoints()
{
    QTextDocument document;
    QFont base;
    base.setPixelSize(16);
    document.setDefaultFont(base);
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("small"), pixelFormat(13));
    QTextCharFormat points;
    points.setFontPointSize(20);
    cursor.insertText(QStringLiteral("points"), points);

    PrintDocument::convertPixelFontsToPoints(&document);

    QCOMPARE(document.defaultFont().pointSizeF(), 12.0);
    const QTextBlock block = document.begin();
    auto it = block.begin();
    QCOMPARE(it.fragment().text(), QStringLiteral("small"));
    QCOMPARE(it.fragment().charFormat().font().pointSizeF(), 9.75);
    // Setting a point size is not enough; the pixel size must also be gone from the format.
    QVERIFY(!it.fragment().charFormat().hasProperty(QTextFormat::FontPixelSize));
    ++it;
    QCOMPARE(it.fragment().text(), QStringLiteral("points"));
    // Text that already had a size in points must not be scaled: 20 stays 20, not 15.
    QCOMPARE(it.fragment().charFormat().fontPointSize(), 20.0);
}

// A list marker and an empty line take their size from the block's own character
// format, which no text fragment carries.
void TestNotePrinter::blockFormatsBecomePoints()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // Three different sizes keep the sources apart: the list item's block has 24 px (18 pt), its
    // text 16 px (12 pt) and the empty block 20 px (15 pt). A conversion that looked only at
    // fragments would miss the first and the last.
    cursor.setBlockCharFormat(pixelFormat(24));
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("item"), pixelFormat(16));
    cursor.insertBlock(QTextBlockFormat(), pixelFormat(20));

    PrintDocument::convertPixelFontsToPoints(&document);

    const QTextBlock item = document.begin();
    QVERIFY(item.textList());
    QCOMPARE(item.charFormat().font().pointSizeF(), 18.0);
    const QTextBlock empty = item.next();
    // This block has no text and so no fragment to read a size from; its own character format is
    // the one place to check.
    QVERIFY(empty.text().isEmpty());
    QCOMPARE(empty.charFormat().font().pointSizeF(), 15.0);
    QVERIFY(!empty.charFormat().hasProperty(QTextFormat::FontPixelSize));
}

void TestNotePrinter::printCopyLeavesTheEditorAlone()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n1"), QStringLiteral("[{\"insert\":\"Heading\\n\"}]"), true);
    const int pixels = editor.document()->begin().begin().fragment().charFormat().font().pixelSize();
    // pixelSize() is -1 for a font sized in points, so this makes sure the editor really uses
    // pixels and the conversion below has something to do.
    QVERIFY(pixels > 0);
    // Becomes the parent of the copy and deletes it at the end of the test, so the copy needs no
    // delete of its own.
    QObject owner;

    QTextDocument* copy = NotePrinter::buildPrintDocument(&editor, &owner);
    QVERIFY(copy);
    QCOMPARE(copy->parent(), &owner);
    QCOMPARE(copy->documentMargin(), 36.0);
    QCOMPARE(copy->toPlainText(), editor.toPlainText());
    QCOMPARE(copy->begin().begin().fragment().charFormat().font().pointSizeF(), pixels * 72.0 / 96.0);
    // Converting the editor's own document instead of a copy would change its fonts on screen; its
    // size must be the same as before.
    QCOMPARE(editor.document()->begin().begin().fragment().charFormat().font().pixelSize(), pixels);
    // A null editor is accepted and gives a null document.
    QVERIFY(!NotePrinter::buildPrintDocument(nullptr, &owner));
}

void TestNotePrinter::documentTitle_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::newRow("first line") << "[{\"insert\":\"Groceries\\nmilk\\n\"}]"
                                << "Groceries";
    // The title is not taken from a later line: with "milk" on the second line, the result is
    // still "Untitled".
    QTest::newRow("empty first line") << "[{\"insert\":\"\\nmilk\\n\"}]"
                                      << "Untitled";
    // The empty body marks the row in which no note is inserted, so the title is asked for an id
    // the store does not hold.
    QTest::newRow("purged") << QString() << "Untitled";
}

void TestNotePrinter::documentTitle()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    QString id = QStringLiteral("missing");
    if (!body.isEmpty()) {
        Note note;
        note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        note.body = body;
        note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(m_hub->notes()->insert(note));
        id = note.id;
    }
    QCOMPARE(NotePrinter::documentTitle(m_hub->notes(), id), title);
}

void TestNotePrinter::pdfHoldsTheNoteText()
{
    NoteEditor editor;
    // The list attribute sits on the line break after "bullet item", which is how this format
    // marks a whole line as a bullet. The next insert starts with another break, leaving a blank
    // line before "last line".
    editor.loadNote(QStringLiteral("n1"),
                    QStringLiteral("[{\"insert\":\"Printed heading\\n\"},{\"insert\":\"bullet item\"},"
                                   "{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}},"
                                   "{\"insert\":\"\\nlast line\\n\"}]"),
                    true);
    const QString path = m_data->filePath(QStringLiteral("note.pdf"));
    QCOMPARE(NotePrinter::printToPdf(&editor, path, QStringLiteral("Printed heading")),
             NotePrinter::Outcome::Printed);
    const QString text = pdfText(path);
    // On failure the message is the whole extracted text, or the error text from run.
    QVERIFY2(text.contains(QStringLiteral("Printed heading")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("bullet item")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("last line")), qPrintable(text));
}

void TestNotePrinter::pageWithAnImageIsNotBlank()
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    const QString imagePath = m_data->filePath(QStringLiteral("block.png"));
    QVERIFY(image.save(imagePath));

    NoteEditor editor;
    // The picture is inserted as an attachment, so this editor gets the hub's repository and a
    // note that is really stored, unlike the tests that load a made-up id.
    editor.setAttachmentRepository(m_hub->attachments());
    Note note;
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The note holds a single empty line, so the ink found on the page can only come from the
    // picture.
    note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_hub->notes()->insert(note));
    editor.loadNote(note.id, note.body, true);
    QVERIFY(editor.insertAttachmentFromPath(imagePath));
    // The editor is never shown, so it is given a definite size here.
    editor.resize(600, 400);

    const QString path = m_data->filePath(QStringLiteral("image.pdf"));
    QCOMPARE(NotePrinter::printToPdf(&editor, path, QStringLiteral("Untitled")),
             NotePrinter::Outcome::Printed);
    const double inked = inkedShare(path, m_data->filePath(QStringLiteral("page")));
    // The picture is about a quarter of the page's width across: a few percent of its area.
    QVERIFY2(inked > 0.02, qPrintable(QString::number(inked)));
}

void TestNotePrinter::unwritableTargetIsAFailure()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n1"), QStringLiteral("[{\"insert\":\"text\\n\"}]"), true);
    // The folders are never created, so the file cannot be opened for writing.
    const QString path = m_data->filePath(QStringLiteral("no/such/folder/note.pdf"));
    // Accepts any warning text, but one must appear, or the test fails. The failure itself has to
    // reach the caller as the returned outcome.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QCOMPARE(NotePrinter::printToPdf(&editor, path, QStringLiteral("text")), NotePrinter::Outcome::Failed);
}

QTEST_MAIN(TestNotePrinter)
#include "tst_noteprinter.moc"
