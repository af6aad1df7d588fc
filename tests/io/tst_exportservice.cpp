/*
 * Drives ExportService with Qt Test and judges it by what lands on disk, in the clipboard text or
 * in the returned result. Notes come either from small helpers that build a body in memory or from
 * an IoStore filled by wholeNote, and the exported file is then read back as bytes, parsed with
 * QTextDocument, or examined with pdftotext, pdfimages and unzip, which must be installed.
 * Data-driven slots pass the format as a plain int that is cast to ExportService::Format. The
 * program has a second role: when an environment variable names a PDF path, main exports one note
 * there and exits, which lets a test start it again under another locale.
 */
#include "IoFixture.h"
#include "document/DeltaConverter.h"
#include "io/ExportService.h"
#include "support/NoteBody.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Set only in the environment of the child that pdfPageFollowsRegion starts. Its value is the path
// the child writes to; unset or empty means a normal test run.
const char kPdfTargetVariable[] = "OMBR_TEST_EXPORT_PDF_TO";
// The UTF-8 byte order mark. Exported HTML files begin with it while convertBody returns text
// without it, so tests that parse a file cut off kBom.size() bytes first.
const QByteArray kBom("\xEF\xBB\xBF");

// Builds a Delta body as compact JSON. The header attribute sits on the newline that ends "Plans",
// because in Delta a line's format belongs to its newline. The accented letter, the dash and the
// emoji take two, three and four bytes in UTF-8, so a wrong encoding step shows up in the byte
// comparisons.
QString richBody()
{
    const QJsonArray ops{
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("Plans")}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")},
                    {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("header"), 1}}}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("Caf\u00E9 ")}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("bold")},
                    {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("bold"), true}}}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral(" \u2014 \U0001F600\n")}},
    };
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array yields an empty array, so expected values may be built with this
// only from real Delta bodies.
QJsonArray opsOf(const QString& body)
{
    return QJsonDocument::fromJson(body.toUtf8()).array();
}

// The second line, "more", must not appear in a suggested name, which is built from the first line
// only. The default id is long enough to show that just its first eight characters, 01234567, are
// used.
Note noteWithText(const QString& firstLine, const QString& id = QStringLiteral("0123456789abcdef"))
{
    Note note;
    note.id = id;
    note.body = textBody(firstLine + QStringLiteral("\nmore"));
    return note;
}

// A file that can't be opened reads as empty, the same as a file of no bytes. A test that expects
// empty content therefore needs another check that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly cuts any existing content, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the standard output of a tool. On failure it returns a text in angle brackets holding
// the error output, so a caller that searches the result fails and prints the cause. An empty
// folder leaves the tool in this process's working directory.
QString run(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // waitForFinished is false both when the program could not be started and when it runs for
    // over 60 seconds. The two-argument arg() fills both places in one pass, so a percent sign in
    // the error text is not taken for a placeholder.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A plain red picture encoded in memory. RGB32 has no alpha channel, so there is no transparency
// mask for pdfimages to list beside the picture.
QByteArray pngBytes()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A note as a new user writes one: a heading, a bullet list, a numbered list, a
// checklist, a centred line, a picture and an attached file.
struct WholeNote {
    Note note;
    Attachment picture;
    Attachment file;
    // The bytes as they were handed to the store, kept so that tests can check that an export
    // carries them unchanged.
    QByteArray pictureBytes;
};

// The order matters: the note must exist before attachments can be added under its id, and the
// body can be written only once both attachment ids are known. The store has to outlive the
// export, since tests pass its attachment repository along.
WholeNote wholeNote(IoStore& store)
{
    WholeNote whole;
    whole.note = store.addNote(QStringLiteral("Trip"));
    whole.pictureBytes = pngBytes();
    whole.picture = store.addAttachment(whole.note.id, whole.pictureBytes, QStringLiteral("view.png"),
                                        QStringLiteral("image/png"));
    whole.file = store.addAttachment(whole.note.id, "tickets", QStringLiteral("tickets (v2).txt"),
                                     QStringLiteral("text/plain"));
    // One insert operation that refers to an attachment by id. It is filled in twice below, once
    // for the picture and once for the file.
    const QString embed =
        QStringLiteral("{\"insert\":{\"ombrel-notes-attachment\":\"ombrel-notes://attachment/%1\"}}");
    // Each line is a text insert followed by a newline that carries the line's format, so "milk"
    // is a bullet because of the operation after it. Neighbouring lines of the same kind are meant
    // to become one list, and the two checklist lines differ only in being checked or not. Each
    // embed gets a plain newline and so stands on a line of its own.
    whole.note.body = opsBody(
        QStringLiteral(R"({"insert":"Trip"},{"insert":"\n","attributes":{"header":1}},)"
                       R"({"insert":"milk"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                       R"({"insert":"eggs"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                       R"({"insert":"alpha"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                       R"({"insert":"beta"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                       R"({"insert":"bought bread"},{"insert":"\n","attributes":{"list":"checked"}},)"
                       R"({"insert":"call the hotel"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
                       R"({"insert":"centred"},{"insert":"\n","attributes":{"align":"center"}},)") +
        embed.arg(whole.picture.id) + QStringLiteral(R"(,{"insert":"\n"},)") + embed.arg(whole.file.id) +
        QStringLiteral(R"(,{"insert":"\n"})"));
    // Stores the finished body too, so the note in the repository and the returned one agree.
    store.state->notes()->update(whole.note);
    return whole;
}

// Finds the first block containing the text, case included. With no match it returns an invalid
// block, whose textList() is null, so a missing line fails the caller's check instead of crashing
// it.
QTextBlock blockWithText(const QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            return block;
    return QTextBlock();
}

// The addresses of the pictures and links of an exported HTML or Markdown text.
QStringList referencedPaths(const QString& text)
{
    // The first group catches a quoted src or href, the second a Markdown target. The Markdown
    // part stops at the first closing bracket, so a raw "attachments/tickets (v2).txt" would come
    // out as "attachments/tickets (v2"; the bundle test thus also requires brackets in paths to be
    // percent-encoded.
    static const QRegularExpression reference(QStringLiteral("(?:src|href)=\"([^\"]+)\"|\\]\\(([^)]+)\\)"));
    QStringList paths;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Just one of the two groups takes part in a match; the other is empty, which tells the
        // two forms apart.
        paths.append(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    }
    return paths;
}

} // namespace

// Qt Test finds the private slots through the meta-object and calls a slot once per row of the
// slot of the same name ending in _data.
class TestExportService : public QObject
{
    Q_OBJECT

private slots:
    void suggestedName_data();
    void suggestedName();
    void convertBody_data();
    void convertBody();
    void textExportReplacesTheFile_data();
    void textExportReplacesTheFile();
    void pdfExport();
    void pdfPageFollowsRegion_data();
    void pdfPageFollowsRegion();
    void failuresAreReportedAndKeepTheTarget_data();
    void failuresAreReportedAndKeepTheTarget();
    void htmlReadBackHasListsChecksAndPictures();
    void markdownNamesPicturesAndFiles();
    void pdfHasMarkersNamesAndThePicture();
    void bundleHoldsTheNoteAndItsAttachments_data();
    void bundleHoldsTheNoteAndItsAttachments();
    void hostileBodyExportsAsText_data();
    void hostileBodyExportsAsText();
    void unsafeLinksNeverReachTheFile_data();
    void unsafeLinksNeverReachTheFile();
    void clipboardCopiesReferToAttachments();
    void newExportFollowsTheUmask_data();
    void newExportFollowsTheUmask();

private:
    // Shared by the tests for the whole run and removed with the object, so each test must use
    // file names of its own. Tests that count all the entries of a folder, or change its
    // permissions, make a separate QTemporaryDir.
    QTemporaryDir m_dir;
};

// Format numbers map to extensions: 0 to .md, 1 to .html, 2 to .pdf and 3 to .txt. Number 9
// matches no format and falls back to .txt.
void TestExportService::suggestedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");

    const QString sixty = QStringLiteral("abcdefghij").repeated(6);
    // The colon, the slash and the question mark are dropped rather than replaced, so "Q3/Q4"
    // closes up to "Q3Q4".
    QTest::newRow("removed characters") << "Plans: Q3/Q4?" << 0 << "Plans Q3Q4.md";
    QTest::newRow("all nine removed") << "a<b>c:d\"e/f\\g|h?i*j" << 1 << "abcdefghij.html";
    // A first line made only of removed characters gives "note", while a note with no text at all
    // gives "note-" and part of its id, as the next row shows.
    QTest::newRow("nothing left") << "???" << 0 << "note.md";
    QTest::newRow("empty text uses the id") << "" << 2 << "note-01234567.pdf";
    QTest::newRow("cut to 50") << sixty << 0 << sixty.left(50) + ".md";
    // Character 50 is the space, so the cut leaves a trailing space, which is then trimmed, and 49
    // letters remain.
    QTest::newRow("space at the cut goes")
        << QString(sixty.left(49) + " tail end") << 0 << sixty.left(49) + ".md";
    // The emoji takes two UTF-16 units, here the 50th and 51st. A cut after 50 would split it, so
    // the whole emoji goes and 49 letters remain.
    QTest::newRow("pair at the cut stays whole")
        << QString(sixty.left(49) + QStringLiteral("\U0001F600") + "xyz") << 0 << sixty.left(49) + ".md";
    // With 48 letters in front, the emoji fills units 49 and 50 exactly and is kept.
    QTest::newRow("pair before the cut kept")
        << QString(sixty.left(48) + QStringLiteral("\U0001F600") + "xyz") << 0
        << sixty.left(48) + QStringLiteral("\U0001F600") + ".md";
    QTest::newRow("plain text") << "Notes" << 3 << "Notes.txt";
    QTest::newRow("unknown format is plain text") << "Notes" << 9 << "Notes.txt";
    QTest::newRow("dots and scripts stay") << ".hidden \u65E5\u8A18" << 0 << ".hidden \u65E5\u8A18.md";
}

void TestExportService::suggestedName()
{
    QFETCH(QString, title);
    QFETCH(int, format);
    QFETCH(QString, name);
    Note note = noteWithText(title);
    // An empty first line would still leave "more" in the body. The row for empty text needs a
    // body that is nothing but a newline.
    if (title.isEmpty())
        note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    const QString suggested = ExportService::suggestFilename(note, ExportService::Format(format));
    QCOMPARE(suggested, name);
    // Checks that no surrogate stands alone. The comparison above has already passed, so the name
    // ends in an extension and reading the unit after a high surrogate stays in range.
    for (int i = 0; i < suggested.size(); ++i)
        QVERIFY(!suggested.at(i).isSurrogate() ||
                (suggested.at(i).isHighSurrogate() ? suggested.at(i + 1).isLowSurrogate()
                                                   : suggested.at(i - 1).isHighSurrogate()));
}

void TestExportService::convertBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");

    const QString body = richBody();
    // For a Delta body the expected text comes straight from DeltaConverter, so these rows check
    // which converter is chosen for a format, not what the converter writes.
    QTest::newRow("markdown") << body << 0 << DeltaConverter::toMarkdown(opsOf(body));
    QTest::newRow("html has no byte order mark") << body << 1 << DeltaConverter::toHtml(opsOf(body));
    QTest::newRow("pdf prints the html") << body << 2 << DeltaConverter::toHtml(opsOf(body));
    QTest::newRow("plain") << body << 3 << DeltaConverter::toPlainText(opsOf(body));
    // An empty body stays empty even for HTML; no html or body tags are put around it.
    QTest::newRow("empty") << "" << 1 << "";
    QTest::newRow("plain word kept") << "hello" << 0 << "hello";
    // Valid JSON that is an object, not an array, is not a Delta body. It is passed on as text,
    // and in HTML it is escaped into one paragraph.
    QTest::newRow("object kept as text") << "{\"insert\":\"x\"}" << 0 << "{\"insert\":\"x\"}";
    QTest::newRow("object as escaped html")
        << "{\"insert\":\"x\"}" << 1
        << "<html><body>\n<p>{&quot;insert&quot;:&quot;x&quot;}</p>\n</body></html>";
}

void TestExportService::convertBody()
{
    QFETCH(QString, body);
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(ExportService::convertBody(body, ExportService::Format(format)), expected);
}

void TestExportService::textExportReplacesTheFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");

    const QString body = richBody();
    QTest::newRow("markdown") << 0 << body
                              << ExportService::convertBody(body, ExportService::Markdown).toUtf8();
    // The mark is added when the file is written, not by convertBody, so the expected bytes put it
    // in front.
    QTest::newRow("html starts with the mark")
        << 1 << body << kBom + ExportService::convertBody(body, ExportService::Html).toUtf8();
    QTest::newRow("plain") << 3 << body << DeltaConverter::toPlainText(opsOf(body)).toUtf8();
    QTest::newRow("not delta, as it is") << 0 << "{\"a\":1}" << QByteArray("{\"a\":1}");
    QTest::newRow("empty body, empty file") << 0 << "" << QByteArray();
}

void TestExportService::textExportReplacesTheFile()
{
    QFETCH(int, format);
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    // The row name is part of the file name, and the count at the end matches on it as a prefix.
    // No row name may begin with the whole of another, or that count would include the other row's
    // file.
    const QString path = m_dir.filePath(QStringLiteral("export-%1.out").arg(QTest::currentDataTag()));
    // Old content to be replaced. If the export wrote over it without cutting it, the rest of the
    // 4096 bytes would remain, most plainly in the row that expects an empty file.
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));

    Note note;
    note.id = QStringLiteral("id");
    note.body = body;
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), false);
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.filePath, path);
    QCOMPARE(result.error, QString());
    QCOMPARE(readAll(path), expected);
    // Nothing of the temporary file is left beside the target.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("export-%1*").arg(QTest::currentDataTag())}).size(),
             1);
}

void TestExportService::pdfExport()
{
    const QString path = m_dir.filePath(QStringLiteral("note.pdf"));
    QVERIFY(writeFile(path, "old content"));
    Note note;
    note.body = richBody();
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Pdf, false);
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.filePath, path);
    const QByteArray pdf = readAll(path);
    // PDF bytes are not compared in full; the signature proves the old content is gone, and the
    // size rules out a file that is little more than a header.
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(pdf.size() > 500);
}

void TestExportService::pdfPageFollowsRegion_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("mediaBox");
    // Page sizes in points, 72 to the inch: Letter is 8.5 by 11 inches, so 612 by 792. A4 is 210
    // by 297 mm, about 595.28 by 841.89, which rounds to 595 by 842.
    const QString letter = QStringLiteral("0 0 612 792");
    const QString a4 = QStringLiteral("0 0 595 842");
    QTest::newRow("United States") << "en_US.UTF-8" << letter;
    QTest::newRow("Canada") << "fr_CA.UTF-8" << letter;
    QTest::newRow("Mexico") << "es_MX.UTF-8" << letter;
    QTest::newRow("Germany") << "de_DE.UTF-8" << a4;
    QTest::newRow("France") << "fr_FR.UTF-8" << a4;
    // The C locale names no country, so this row fixes the default as A4.
    QTest::newRow("no territory") << "C" << a4;
}

// The region is read from the system locale, which a process fixes when it starts:
// each row exports from a fresh copy of this program started in that locale.
void TestExportService::pdfPageFollowsRegion()
{
    QFETCH(QString, locale);
    QFETCH(QString, mediaBox);
    const QString path = m_dir.filePath(QStringLiteral("page-%1.pdf").arg(locale));
    // Starts from the full environment so that the child keeps what it needs to run, such as
    // library paths and the Qt platform. LC_ALL overrides the other locale variables, including
    // any inherited ones.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QString::fromLatin1(kPdfTargetVariable), path);
    QProcess child;
    child.setProcessEnvironment(environment);
    // The variable set above makes main export and return before it reaches the tests. Without it
    // the child would run this whole test again.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QRegularExpression box(QStringLiteral("/MediaBox \\[([0-9 .]+)\\]"));
    // Latin-1 turns each byte into one character, so the binary parts of the PDF cannot upset the
    // search.
    const QRegularExpressionMatch match = box.match(QString::fromLatin1(readAll(path)));
    QVERIFY(match.hasMatch());
    // Rounds each number before comparing, so 841.89 counts as 842 and small differences in how
    // the size is written do not matter.
    QStringList points;
    for (const QString& number : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        points.append(QString::number(qRound(number.toDouble())));
    QCOMPARE(points.join(QLatin1Char(' ')), mediaBox);
}

void TestExportService::failuresAreReportedAndKeepTheTarget_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("bundle");
    // Three places, three formats and two bundle settings give 18 rows. The same promises are
    // checked for each: no success, no path, a readable error and an untouched target.
    for (const char* where : {"missing folder", "folder as target", "folder not writable"})
        for (int format : {0, 1, 2})
            for (bool bundle : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, format %2%3")
                                             .arg(QLatin1String(where))
                                             .arg(format)
                                             .arg(QLatin1String(bundle ? ", bundle" : ""))))
                    << QString::fromLatin1(where) << format << bundle;
}

void TestExportService::failuresAreReportedAndKeepTheTarget()
{
    QFETCH(QString, where);
    QFETCH(int, format);
    QFETCH(bool, bundle);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    if (where == QLatin1String("missing folder")) {
        path = dir.filePath(QStringLiteral("absent/note.out"));
    } else if (where == QLatin1String("folder as target")) {
        path = dir.filePath(QStringLiteral("taken"));
        // A bundle is written to a .zip path, so the folder in the way must carry that ending for
        // the bundle rows to run into it.
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(bundle ? "taken.zip" : "taken")));
        if (bundle)
            path += QStringLiteral(".zip");
        // The file inside shows later that the folder was neither replaced nor emptied.
        QVERIFY(writeFile(path + QStringLiteral("/inside.txt"), "kept"));
    } else {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        path = locked + QString::fromLatin1(bundle ? "/note.zip" : "/note.out");
        QVERIFY(writeFile(path, "previous"));
        // Without write permission on the folder no entry can be created or renamed in it, though
        // the file inside can still be read for the check afterwards.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Permission bits do not hold root back, and the export would then succeed. A trial file
        // detects this; the permissions are put back before skipping so that the temporary folder
        // can be deleted.
        QFile probe(locked + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(locked,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("this user may write into a read-only folder (root)");
        }
    }

    Note note;
    note.body = richBody();
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), bundle);
    QVERIFY(!result.success);
    QCOMPARE(result.filePath, QString());
    QVERIFY2(result.error.startsWith(QLatin1String("Failed to write file: ")), qPrintable(result.error));
    // There must be a reason after the fixed prefix, not the prefix alone.
    QVERIFY(result.error.size() > int(qstrlen("Failed to write file: ")));

    if (where == QLatin1String("folder as target")) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(readAll(path + QStringLiteral("/inside.txt")), QByteArray("kept"));
        // Only the folder itself may be there; a second entry would be a leftover temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    } else if (where == QLatin1String("folder not writable")) {
        QCOMPARE(readAll(path), QByteArray("previous"));
        // QTemporaryDir can remove the file inside only if the folder is writable again.
        QFile::setPermissions(QFileInfo(path).path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        // A failed export must not create the missing parent folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    }
}

void TestExportService::htmlReadBackHasListsChecksAndPictures()
{
    IoStore store;
    const WholeNote whole = wholeNote(store);
    const QString path = m_dir.filePath(QStringLiteral("whole.html"));
    const ExportService::ExportResult result =
        ExportService::exportNote(whole.note, path, ExportService::Html, false, store.state->attachments());
    QVERIFY2(result.success, qPrintable(result.error));
    const QString html = QString::fromUtf8(readAll(path).mid(kBom.size()));

    QTextDocument document;
    document.setHtml(html);
    const QTextBlock milk = blockWithText(document, QStringLiteral("milk"));
    const QTextBlock eggs = blockWithText(document, QStringLiteral("eggs"));
    QVERIFY(milk.textList());
    // Comparing the pointers proves that both lines belong to one list; two lists of one item each
    // would look alike but fail here.
    QCOMPARE(milk.textList(), eggs.textList());
    QCOMPARE(milk.textList()->format().style(), QTextListFormat::ListDisc);
    const QTextBlock first = blockWithText(document, QStringLiteral("alpha"));
    QVERIFY(first.textList());
    QCOMPARE(first.textList(), blockWithText(document, QStringLiteral("beta")).textList());
    QCOMPARE(first.textList()->format().style(), QTextListFormat::ListDecimal);
    const QTextBlock done = blockWithText(document, QStringLiteral("bought bread"));
    const QTextBlock open = blockWithText(document, QStringLiteral("call the hotel"));
    QVERIFY(done.textList());
    QCOMPARE(done.textList(), open.textList());
    QCOMPARE(done.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
    QCOMPARE(open.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    QVERIFY(html.contains(QStringLiteral("\u2611 <s>bought bread</s>")));
    QVERIFY(done.text().startsWith(QChar(0x2611)));
    QVERIFY(open.text().startsWith(QChar(0x2610)));
    QTextBlock::iterator struck = done.begin();
    ++struck; // after the box and its space
    QVERIFY(!struck.atEnd() && struck.fragment().charFormat().fontStrikeOut());
    QVERIFY(!blockWithText(document, QStringLiteral("centred")).textList());
    // The alignment value can also hold vertical flags, so only its horizontal part is compared.
    QCOMPARE(blockWithText(document, QStringLiteral("centred")).blockFormat().alignment() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);

    // The picture is inside the file, as the stored bytes; the file is named.
    QStringList images;
    // An image is a fragment with an image format, so every fragment of every block is visited;
    // its name is the src address.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.append(it.fragment().charFormat().toImageFormat().name());
    QCOMPARE(images.size(), 1);
    const QString prefix = QStringLiteral("data:image/png;base64,");
    QVERIFY(images.first().startsWith(prefix));
    // Decoding the data address must give the stored bytes exactly, which a picture encoded anew
    // need not do.
    QCOMPARE(QByteArray::fromBase64(images.first().mid(prefix.size()).toLatin1()), whole.pictureBytes);
    QVERIFY(document.toPlainText().contains(QStringLiteral("tickets (v2).txt")));
}

void TestExportService::markdownNamesPicturesAndFiles()
{
    IoStore store;
    const WholeNote whole = wholeNote(store);
    const QString path = m_dir.filePath(QStringLiteral("whole.md"));
    const ExportService::ExportResult result = ExportService::exportNote(
        whole.note, path, ExportService::Markdown, false, store.state->attachments());
    QVERIFY2(result.success, qPrintable(result.error));
    const QString markdown = QString::fromUtf8(readAll(path));
    // The export is a single file, so the picture travels inside it as base64. The failure message
    // shows only the first 400 characters because that text is long.
    QVERIFY2(markdown.contains(QStringLiteral("![view.png](data:image/png;base64,") +
                               QString::fromLatin1(whole.pictureBytes.toBase64()) + QLatin1Char(')')),
             qPrintable(markdown.left(400)));
    // An attached file is given by its bare name on its own line, not as a link, as a lone
    // Markdown file has nothing to link to.
    QVERIFY2(markdown.contains(QStringLiteral("\ntickets (v2).txt\n")), qPrintable(markdown));
    QVERIFY(markdown.contains(QStringLiteral("- [x] bought bread\n- [ ] call the hotel\n")));
}

void TestExportService::pdfHasMarkersNamesAndThePicture()
{
    IoStore store;
    const WholeNote whole = wholeNote(store);
    const QString path = m_dir.filePath(QStringLiteral("whole.pdf"));
    const ExportService::ExportResult result =
        ExportService::exportNote(whole.note, path, ExportService::Pdf, false, store.state->attachments());
    QVERIFY2(result.success, qPrintable(result.error));
    // The layout option keeps each marker on the same output line as its text, which the searches
    // below rely on.
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (const QString& line :
         {QStringLiteral("\u2022 milk"), QStringLiteral("\u2022 eggs"), QStringLiteral("1. alpha"),
          QStringLiteral("2. beta"), QStringLiteral("\u2611 bought bread"),
          QStringLiteral("\u2610 call the hotel"), QStringLiteral("tickets (v2).txt")})
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" in:\n") + text));
    const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A heading line, a rule, then one line per picture.
    QCOMPARE(images.size(), 3);
    // The type column must say "image"; a mask would be listed under another type.
    QVERIFY2(images.last().contains(QLatin1String(" image ")), qPrintable(images.last()));
}

void TestExportService::bundleHoldsTheNoteAndItsAttachments_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("noteFile");
    QTest::newRow("markdown") << 0 << "Trip.md";
    QTest::newRow("html") << 1 << "Trip.html";
    QTest::newRow("pdf") << 2 << "Trip.pdf";
}

void TestExportService::bundleHoldsTheNoteAndItsAttachments()
{
    QFETCH(int, format);
    QFETCH(QString, noteFile);
    IoStore store;
    const WholeNote whole = wholeNote(store);
    // A second file of the same name, not shown in the text, goes along under its own.
    store.addAttachment(whole.note.id, "other", QStringLiteral("Tickets (v2).txt"),
                        QStringLiteral("text/plain"));
    QTemporaryDir dir;
    // The chosen name ends in the note's own extension, yet the result must be Trip.zip, with the
    // note kept inside under the chosen name.
    const QString chosen = dir.filePath(noteFile);
    const ExportService::ExportResult result = ExportService::exportNote(
        whole.note, chosen, ExportService::Format(format), true, store.state->attachments());
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.filePath, dir.filePath(QStringLiteral("Trip.zip")));
    QVERIFY(!QFileInfo::exists(chosen));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             {QStringLiteral("Trip.zip")});

    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(unpacked));
    // The result of unzip is not looked at here; if it fails, the list of names below is empty and
    // the comparison fails.
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), result.filePath, QStringLiteral("-d"), unpacked});
    QDir folder(unpacked + QStringLiteral("/attachments"));
    QStringList names = folder.entryList(QDir::Files);
    names.sort();
    // The two names differ only in case and are treated as equal, so the later one gets " (2)"
    // before its extension. Sorting goes by character code, which puts "T" before "t".
    QCOMPARE(names, QStringList({QStringLiteral("Tickets (v2) (2).txt"), QStringLiteral("tickets (v2).txt"),
                                 QStringLiteral("view.png")}));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("view.png"))), whole.pictureBytes);
    QCOMPARE(readAll(folder.filePath(QStringLiteral("tickets (v2).txt"))), QByteArray("tickets"));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("Tickets (v2) (2).txt"))), QByteArray("other"));

    const QByteArray noteBytes = readAll(unpacked + QLatin1Char('/') + noteFile);
    QVERIFY(!noteBytes.isEmpty());
    if (format == ExportService::Pdf) {
        QVERIFY(noteBytes.startsWith("%PDF-"));
        return;
    }
    // Every picture and link of the note resolves inside the unpacked bundle.
    const QStringList paths = referencedPaths(QString::fromUtf8(noteBytes));
    // One picture and one file are embedded in the body. The extra attachment is packed but not
    // mentioned, so it adds no third path.
    QCOMPARE(paths.size(), 2);
    for (const QString& reference : paths) {
        QVERIFY2(reference.startsWith(QLatin1String("attachments/")), qPrintable(reference));
        // Paths in the note are percent-encoded, while the files on disk have plain names.
        const QString decoded = QUrl::fromPercentEncoding(reference.toUtf8());
        QVERIFY2(QFileInfo(unpacked + QLatin1Char('/') + decoded).isFile(), qPrintable(decoded));
    }
}

void TestExportService::hostileBodyExportsAsText_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("markdown") << 0;
    QTest::newRow("html") << 1;
    QTest::newRow("pdf") << 2;
}

// Sync and backups can bring a body that is not a Delta array; it is text, whatever
// markup it holds, and nothing it names is read.
void TestExportService::hostileBodyExportsAsText()
{
    QFETCH(int, format);
    Note note;
    note.id = QStringLiteral("hostile");
    // The body begins with "<", so it cannot be parsed as JSON and takes the plain text route.
    note.body = QStringLiteral("<script>alert(1)</script><a href=\"javascript:alert(2)\">click</a>"
                               "<img src=\"/dev/zero\"><img src=\"http://127.0.0.1:9/pixel.png\">");
    const QString path = m_dir.filePath(QStringLiteral("hostile-%1").arg(format));
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), false);
    QVERIFY2(result.success, qPrintable(result.error));
    const QByteArray bytes = readAll(path);
    if (format == ExportService::Markdown) {
        // Markdown gets the body byte for byte, with nothing escaped.
        QCOMPARE(bytes, note.body.toUtf8());
    } else if (format == ExportService::Html) {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(bytes.mid(kBom.size())));
        // Reading the HTML back must show the markup as visible text, which holds only if it was
        // escaped; the checks below make sure no real tag is in the bytes.
        QCOMPARE(document.toPlainText(), note.body);
        QVERIFY(!bytes.contains("<script"));
        QVERIFY(!bytes.contains("<img"));
        QVERIFY(!bytes.contains("<a "));
    } else {
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        // Only a short piece is searched for, because page layout may break the long body over
        // several lines.
        QVERIFY2(text.contains(QStringLiteral("<script>alert(1)</script>")), qPrintable(text));
    }
}

void TestExportService::unsafeLinksNeverReachTheFile_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("javascript in capitals, spaced") << " JavaScript:alert(1)";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("data") << "data:text/html;base64,PHNjcmlwdD4=";
}

void TestExportService::unsafeLinksNeverReachTheFile()
{
    QFETCH(QString, address);
    QJsonObject link{{QStringLiteral("link"), address}};
    // The same address is used as a link and as a picture source, so both routes into the output
    // are tried.
    const QJsonArray ops{
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("click me")},
                    {QStringLiteral("attributes"), link}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}},
        QJsonObject{{QStringLiteral("insert"), QJsonObject{{QStringLiteral("image"), address}}}},
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}}};
    Note note;
    note.id = QStringLiteral("links");
    note.body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    // For " JavaScript:alert(1)" this gives "javascript": the space is trimmed, the part before
    // the first colon is taken, and it is put in lower case.
    const QString scheme = address.trimmed().section(QLatin1Char(':'), 0, 0).toLower();
    for (const ExportService::Format format : {ExportService::Markdown, ExportService::Html}) {
        const QString path = m_dir.filePath(QStringLiteral("links-%1").arg(int(format)));
        const ExportService::ExportResult result = ExportService::exportNote(note, path, format, false);
        QVERIFY2(result.success, qPrintable(result.error));
        const QString text = QString::fromUtf8(readAll(path));
        // Only the address is dropped; the words of the link have to stay.
        QVERIFY2(text.contains(QLatin1String("click me")), qPrintable(text));
        // The output is put in lower case as well, so an address that kept its capitals would
        // still be found.
        QVERIFY2(!text.toLower().contains(scheme + QLatin1Char(':')), qPrintable(text));
    }
}

void TestExportService::clipboardCopiesReferToAttachments()
{
    IoStore store;
    const WholeNote whole = wholeNote(store);
    AttachmentRepository* attachments = store.state->attachments();
    const QString markdown =
        ExportService::convertBody(whole.note.body, ExportService::Markdown, attachments);
    // Apart from its attachment lines, the Markdown copy is the one without them.
    const QString plain = ExportService::convertBody(whole.note.body, ExportService::Markdown);
    // Takes everything before "centred", that is the heading and all three lists, which come ahead
    // of the attachment lines.
    QCOMPARE(markdown.section(QStringLiteral("centred"), 0, 0),
             plain.section(QStringLiteral("centred"), 0, 0));
    // With a repository, convertBody writes the picture's name and its internal address, whereas
    // exportNote puts the bytes into a Markdown file. HTML text has the picture inline in both
    // cases.
    QVERIFY2(
        markdown.contains(QStringLiteral("![view.png](ombrel-notes://attachment/%1)").arg(whole.picture.id)),
        qPrintable(markdown));
    QVERIFY(markdown.contains(
        QStringLiteral("[tickets (v2).txt](ombrel-notes://attachment/%1)").arg(whole.file.id)));
    const QString html = ExportService::convertBody(whole.note.body, ExportService::Html, attachments);
    QVERIFY(html.contains(QStringLiteral("<img src=\"data:image/png;base64,")));
    QVERIFY(html.contains(QStringLiteral("<li>milk</li>")));
}

int main(int argc, char** argv)
{
    // Both roles of the program need the application object, as laying out and printing a PDF uses
    // fonts.
    QApplication app(argc, argv);
    // The child of pdfPageFollowsRegion: one PDF export in this process's locale.
    const QString pdfTarget = qEnvironmentVariable(kPdfTargetVariable);
    if (!pdfTarget.isEmpty()) {
        Note note;
        note.body = richBody();
        // The exit code is all the parent learns directly; it checks for 0 before it reads the
        // file.
        return ExportService::exportNote(note, pdfTarget, ExportService::Pdf, false).success ? 0 : 1;
    }
    TestExportService test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

// The masks are octal. Against 0666 they leave 0644, 0664 and 0600. A file fixed at 0600, as
// temporary files often are, would pass only the strict row, so the other two are needed.
void TestExportService::newExportFollowsTheUmask_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("umask");
    QTest::newRow("markdown, usual umask") << 0 << 022;
    QTest::newRow("html, group may write") << 1 << 002;
    QTest::newRow("pdf, strict umask") << 2 << 077;
}

void TestExportService::newExportFollowsTheUmask()
{
    // An exported note is a document of the user's: it is made as their other files
    // are, unlike the program's own private files.
    QFETCH(int, format);
    QFETCH(int, umask);
    // The umask belongs to the whole process. The local variable hides the function's name, hence
    // the leading colons.
    const mode_t old = ::umask(mode_t(umask));
    // A failed check returns from the slot at once. The guard still puts the old mask back, so
    // later tests do not create files under this one.
    const auto restore = qScopeGuard([old] { ::umask(old); });
    const QString path = m_dir.filePath(QStringLiteral("umask-%1.out").arg(QTest::currentDataTag()));
    Note note;
    note.body = richBody();
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), false);
    QVERIFY2(result.success, qPrintable(result.error));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Keeps only the permission bits, dropping the file type, and compares them: for 022, 0666 &
    // ~022 is 0644.
    QCOMPARE(int(info.st_mode & 0777), 0666 & ~umask);
}

#include "tst_exportservice.moc"
