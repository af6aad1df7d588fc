#include "document/DeltaConverter.h"
#include "io/ExportService.h"
#include "support/NoteBody.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const char kPdfTargetVariable[] = "OMBR_TEST_EXPORT_PDF_TO";
const QByteArray kBom("\xEF\xBB\xBF");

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

QJsonArray opsOf(const QString& body)
{
    return QJsonDocument::fromJson(body.toUtf8()).array();
}

Note noteWithText(const QString& firstLine, const QString& id = QStringLiteral("0123456789abcdef"))
{
    Note note;
    note.id = id;
    note.body = textBody(firstLine + QStringLiteral("\nmore"));
    return note;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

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
    void newExportFollowsTheUmask_data();
    void newExportFollowsTheUmask();

private:
    QTemporaryDir m_dir;
};

void TestExportService::suggestedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");

    const QString sixty = QStringLiteral("abcdefghij").repeated(6);
    QTest::newRow("removed characters") << "Plans: Q3/Q4?" << 0 << "Plans Q3Q4.md";
    QTest::newRow("all nine removed") << "a<b>c:d\"e/f\\g|h?i*j" << 1 << "abcdefghij.html";
    QTest::newRow("nothing left") << "???" << 0 << "note.md";
    QTest::newRow("empty text uses the id") << "" << 2 << "note-01234567.pdf";
    QTest::newRow("cut to 50") << sixty << 0 << sixty.left(50) + ".md";
    QTest::newRow("space at the cut goes")
        << QString(sixty.left(49) + " tail end") << 0 << sixty.left(49) + ".md";
    QTest::newRow("pair at the cut stays whole")
        << QString(sixty.left(49) + QStringLiteral("\U0001F600") + "xyz") << 0 << sixty.left(49) + ".md";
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
    if (title.isEmpty())
        note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    const QString suggested = ExportService::suggestFilename(note, ExportService::Format(format));
    QCOMPARE(suggested, name);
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
    QTest::newRow("markdown") << body << 0 << DeltaConverter::toMarkdown(opsOf(body));
    QTest::newRow("html has no byte order mark") << body << 1 << DeltaConverter::toHtml(opsOf(body));
    QTest::newRow("pdf prints the html") << body << 2 << DeltaConverter::toHtml(opsOf(body));
    QTest::newRow("plain") << body << 3 << DeltaConverter::toPlainText(opsOf(body));
    QTest::newRow("empty") << "" << 1 << "";
    QTest::newRow("plain word kept") << "hello" << 0 << "hello";
    QTest::newRow("object kept") << "{\"insert\":\"x\"}" << 1 << "{\"insert\":\"x\"}";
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
    const QString path = m_dir.filePath(QStringLiteral("export-%1.out").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));

    Note note;
    note.id = QStringLiteral("id");
    note.body = body;
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), true);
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
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(pdf.size() > 500);
}

void TestExportService::pdfPageFollowsRegion_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("mediaBox");
    const QString letter = QStringLiteral("0 0 612 792");
    const QString a4 = QStringLiteral("0 0 595 842");
    QTest::newRow("United States") << "en_US.UTF-8" << letter;
    QTest::newRow("Canada") << "fr_CA.UTF-8" << letter;
    QTest::newRow("Mexico") << "es_MX.UTF-8" << letter;
    QTest::newRow("Germany") << "de_DE.UTF-8" << a4;
    QTest::newRow("France") << "fr_FR.UTF-8" << a4;
    QTest::newRow("no territory") << "C" << a4;
}

// The region is read from the system locale, which a process fixes when it starts:
// each row exports from a fresh copy of this program started in that locale.
void TestExportService::pdfPageFollowsRegion()
{
    QFETCH(QString, locale);
    QFETCH(QString, mediaBox);
    const QString path = m_dir.filePath(QStringLiteral("page-%1.pdf").arg(locale));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QString::fromLatin1(kPdfTargetVariable), path);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QRegularExpression box(QStringLiteral("/MediaBox \\[([0-9 .]+)\\]"));
    const QRegularExpressionMatch match = box.match(QString::fromLatin1(readAll(path)));
    QVERIFY(match.hasMatch());
    QStringList points;
    for (const QString& number : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        points.append(QString::number(qRound(number.toDouble())));
    QCOMPARE(points.join(QLatin1Char(' ')), mediaBox);
}

void TestExportService::failuresAreReportedAndKeepTheTarget_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("format");
    for (const char* where : {"missing folder", "folder as target", "folder not writable"})
        for (int format : {0, 1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1, format %2").arg(QLatin1String(where)).arg(format)))
                << QString::fromLatin1(where) << format;
}

void TestExportService::failuresAreReportedAndKeepTheTarget()
{
    QFETCH(QString, where);
    QFETCH(int, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    if (where == QLatin1String("missing folder")) {
        path = dir.filePath(QStringLiteral("absent/note.out"));
    } else if (where == QLatin1String("folder as target")) {
        path = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
        QVERIFY(writeFile(path + QStringLiteral("/inside.txt"), "kept"));
    } else {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        path = locked + QStringLiteral("/note.out");
        QVERIFY(writeFile(path, "previous"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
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
        ExportService::exportNote(note, path, ExportService::Format(format), false);
    QVERIFY(!result.success);
    QCOMPARE(result.filePath, QString());
    QVERIFY2(result.error.startsWith(QLatin1String("Failed to write file: ")), qPrintable(result.error));
    QVERIFY(result.error.size() > int(qstrlen("Failed to write file: ")));

    if (where == QLatin1String("folder as target")) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(readAll(path + QStringLiteral("/inside.txt")), QByteArray("kept"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    } else if (where == QLatin1String("folder not writable")) {
        QCOMPARE(readAll(path), QByteArray("previous"));
        QFile::setPermissions(QFileInfo(path).path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The child of pdfPageFollowsRegion: one PDF export in this process's locale.
    const QString pdfTarget = qEnvironmentVariable(kPdfTargetVariable);
    if (!pdfTarget.isEmpty()) {
        Note note;
        note.body = richBody();
        return ExportService::exportNote(note, pdfTarget, ExportService::Pdf, false).success ? 0 : 1;
    }
    TestExportService test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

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
    const mode_t old = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([old] { ::umask(old); });
    const QString path = m_dir.filePath(QStringLiteral("umask-%1.out").arg(QTest::currentDataTag()));
    Note note;
    note.body = richBody();
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, ExportService::Format(format), false);
    QVERIFY2(result.success, qPrintable(result.error));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0666 & ~umask);
}

#include "tst_exportservice.moc"
