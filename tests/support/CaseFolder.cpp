/*
 * Turns the folders of a suite into test data rows and checks a test's output against the expected
 * file of its case. addCaseRows() puts a CaseFolder into each row; the test reads input() from it
 * and passes its result to differenceFrom(), which returns an empty string on a match and
 * otherwise a message to fail with.
 */
#include "CaseFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

const char kInputFile[] = "input";
const char kActualFile[] = "actual";

// A file that cannot be opened reads as empty; only `ok` tells it apart from one that really is
// empty.
QByteArray readAll(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

} // namespace

CaseFolder::CaseFolder(const QString& folder, const QString& expectedFile)
    : m_folder(folder), m_expectedFile(expectedFile)
{
}

QString CaseFolder::name() const
{
    return QFileInfo(m_folder).fileName();
}

QString CaseFolder::input() const
{
    return QString::fromUtf8(readAll(QDir(m_folder).filePath(QLatin1String(kInputFile))));
}

QString CaseFolder::expected() const
{
    return QString::fromUtf8(readAll(QDir(m_folder).filePath(m_expectedFile)));
}

QString CaseFolder::actualPath() const
{
    // The same place below the build tree as the case has below tests/.
    const QString relative = QDir(QStringLiteral(OMBR_TESTS_SOURCE_DIR)).relativeFilePath(m_folder);
    QString file = QLatin1String(kActualFile);
    // Keeps the ending that follows "expected", so "expected.md" gives "actual.md" and the outputs
    // of one case do not overwrite each other.
    if (m_expectedFile != QLatin1String("expected"))
        file += m_expectedFile.mid(int(qstrlen("expected")));
    return QDir(QStringLiteral(OMBR_TESTS_BINARY_DIR)).filePath(relative + QLatin1Char('/') + file);
}

QString CaseFolder::differenceFrom(const QString& actual) const
{
    const QString expectedPath = QDir(m_folder).filePath(m_expectedFile);
    const QByteArray actualBytes = actual.toUtf8();
    bool readable = false;
    const QByteArray expectedBytes = readAll(expectedPath, &readable);
    const QString actualFile = actualPath();
    // Without the check of `readable`, an empty output would match an expected file that is
    // missing.
    if (readable && expectedBytes == actualBytes) {
        // A stale file from an earlier failure would only mislead.
        QFile::remove(actualFile);
        return QString();
    }
    if (!readable)
        return QStringLiteral("%1 cannot be read").arg(expectedPath);

    QDir().mkpath(QFileInfo(actualFile).path());
    QFile out(actualFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(actualBytes) != actualBytes.size())
        return QStringLiteral("the output differs from %1, and %2 cannot be written")
            .arg(expectedPath, actualFile);
    // Closing flushes the buffered bytes, so that diff reads the complete file.
    out.close();

    QProcess diff;
    // Puts diff's own error messages into the same text as its output.
    diff.setProcessChannelMode(QProcess::MergedChannels);
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), expectedPath, actualFile});
    // Fails when diff cannot be started as well as when it takes over ten seconds. The message
    // then still names the written file.
    if (!diff.waitForFinished(10000))
        return QStringLiteral("the output differs from %1; it is in %2 (diff did not run: %3)")
            .arg(expectedPath, actualFile, diff.errorString());
    return QStringLiteral("the output differs from the expected file:\n") +
           QString::fromUtf8(diff.readAllStandardOutput());
}

void addCaseRows(const QString& suite, const QString& expectedFile)
{
    QTest::addColumn<CaseFolder>("caseFolder");
    const QDir dir(suite);
    QVERIFY2(dir.exists(), qPrintable(QStringLiteral("no case folders in %1").arg(suite)));
    int rows = 0;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = dir.filePath(name);
        // A suite may mix kinds of output, so a case without this expected file is skipped, not
        // failed.
        if (!QFileInfo::exists(QDir(folder).filePath(expectedFile)))
            continue;
        // A missing input would otherwise be read as empty text and tested as such.
        QVERIFY2(QFileInfo::exists(QDir(folder).filePath(QLatin1String(kInputFile))),
                 qPrintable(QStringLiteral("%1 has %2 but no input").arg(folder, expectedFile)));
        QTest::newRow(qPrintable(name)) << CaseFolder(folder, expectedFile);
        ++rows;
    }
    QVERIFY2(rows > 0, qPrintable(QStringLiteral("no case in %1 holds %2").arg(suite, expectedFile)));
}
