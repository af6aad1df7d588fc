#include "screens/ImportDialog.h"

#include "ScreenFixture.h"
#include "support/TarWriter.h"
#include "support/ZipWriter.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWizardPage>

namespace {

QString joplinId(int n)
{
    return QString::number(n, 16).rightJustified(32, QLatin1Char('0'));
}

QByteArray md(const QString& id)
{
    return (id + QStringLiteral(".md")).toUtf8();
}

// A Joplin export of `notes` notes titled after `titlePattern` (%1 the number, from 1),
// the first `attachments` of them each showing a picture of its own.
QByteArray joplinArchive(int notes, int attachments = 0,
                         const QString& titlePattern = QStringLiteral("Note %1"))
{
    QList<QPair<QByteArray, QByteArray>> members;
    for (int i = 1; i <= notes; ++i) {
        const QString id = joplinId(i);
        const QString picture = joplinId(0x1000 + i);
        QString text = titlePattern.arg(i) + QStringLiteral("\n\nthe text");
        if (i <= attachments) {
            text += QStringLiteral(" ![](:/%1)").arg(picture);
            members.append(
                {md(picture),
                 TarWriter::joplinItem(
                     QStringLiteral("picture.png"),
                     {{"id", picture}, {"mime", "image/png"}, {"file_extension", "png"}, {"type_", "4"}})});
            members.append({"resources/" + picture.toUtf8() + ".png", QByteArray("\x89PNG picture", 12)});
        }
        members.append(
            {md(id),
             TarWriter::joplinItem(text, {{"id", id}, {"parent_id", ""}, {"is_todo", "0"}, {"type_", "1"}})});
    }
    return TarWriter::archive(members);
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A NoteStation export of one notebook holding two notes, the first showing a picture.
QByteArray noteStationArchive()
{
    const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QJsonObject picture{
        {"md5", digest}, {"name", "map.png"}, {"ext", "png"}, {"type", "image"}, {"ref", "r1"}};
    return ZipWriter::archive({
        {"config.json", json({{"notebook", QJsonArray{"nb1"}}, {"note", QJsonArray{"n1", "n2"}}})},
        {"nb1", json({{"title", "Trips"}, {"ctime", 1700000000}, {"mtime", 1700000000}})},
        {"n1", json({{"parent_id", "nb1"},
                     {"title", "Packing"},
                     {"content", "<p>bags <img ref=\"r1\"></p>"},
                     {"attachment", QJsonObject{{"a", picture}}}})},
        {"n2", json({{"parent_id", "nb1"}, {"title", "Route"}, {"content", "<p>north</p>"}})},
        {"file_" + digest.toLatin1(), QByteArray("\x89PNG picture", 12)},
    });
}

QLabel* labelOn(ImportDialog* wizard, int page)
{
    return wizard->page(page)->findChild<QLabel*>();
}

QProgressBar* progressBarOf(ImportDialog* wizard)
{
    return wizard->page(2)->findChild<QProgressBar*>();
}

QRadioButton* radioTitled(ImportDialog* wizard, const QString& text)
{
    for (QRadioButton* radio : wizard->findChildren<QRadioButton*>())
        if (radio->text() == text)
            return radio;
    return nullptr;
}

// What the progress page shows: "busy|text" or "value/maximum|text".
QString progressShown(ImportDialog* wizard)
{
    const QProgressBar* bar = progressBarOf(wizard);
    const QString state = bar->maximum() == 0 ? QStringLiteral("busy")
                                              : QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
    return state + QLatin1Char('|') + labelOn(wizard, 2)->text();
}

struct FileDialogSeen {
    QString caption;
    QString filters;
};

} // namespace

class TestImportDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formatAndFileChoice();
    void resultText_data();
    void resultText();
    void progressIsShownWhileImporting();
    void importsOnceWhenThePageIsEnteredAgain();
    void closingDuringTheImportWaitsForIt();
    void nextWaitsForAChosenFile();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    // Clicks "Browse..." and picks `path` in the file dialog, or cancels it when empty.
    FileDialogSeen browse(ImportDialog* wizard, const QString& path);
    // Shows the wizard and goes on from the format and file pages to the import.
    void startImport(ImportDialog* wizard);

    HubFixture m_hub;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestImportDialog::initTestCase()
{
    keepServicesLocal();
}

void TestImportDialog::init()
{
    QVERIFY(m_hub.open());
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void TestImportDialog::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ImportDialog*>(widget))
            delete widget;
    m_files.reset();
    m_hub.close();
}

QString TestImportDialog::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

FileDialogSeen TestImportDialog::browse(ImportDialog* wizard, const QString& path)
{
    FileDialogSeen seen;
    bool answered = false;
    answerNextModal<QFileDialog>(this, [&](QFileDialog* dialog) {
        answered = true;
        seen.caption = dialog->windowTitle();
        seen.filters = dialog->nameFilters().join(QStringLiteral(";;"));
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed in as a user would: the dialog's own selection follows its folder
        // model, which fills in the background.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QPushButton* button = nullptr;
    for (QPushButton* candidate : wizard->page(1)->findChildren<QPushButton*>())
        if (candidate->text() == QLatin1String("Browse..."))
            button = candidate;
    if (!button) {
        qWarning("no Browse... button");
        return seen;
    }
    button->click();
    if (!answered)
        qWarning("no file dialog came up");
    return seen;
}

void TestImportDialog::startImport(ImportDialog* wizard)
{
    wizard->show();
    QCOMPARE(wizard->currentId(), 0);
    wizard->next();
    wizard->next();
    QCOMPARE(wizard->currentId(), 2);
}

void TestImportDialog::formatAndFileChoice()
{
    ImportDialog wizard(m_hub.hub.get(), nullptr);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Import Notes"));
    QCOMPARE(wizard.minimumWidth(), 450);
    QCOMPARE(wizard.pageIds(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(wizard.page(0)->title(), QStringLiteral("Select Format"));
    QCOMPARE(wizard.page(1)->title(), QStringLiteral("Select File"));
    QCOMPARE(wizard.page(2)->title(), QStringLiteral("Importing..."));
    QCOMPARE(wizard.page(3)->title(), QStringLiteral("Import Complete"));
    QVERIFY(wizard.page(2)->isCommitPage());
    QVERIFY(wizard.page(3)->isFinalPage());
    QRadioButton* jex = radioTitled(&wizard, QStringLiteral("Joplin Export (.jex)"));
    QRadioButton* nsx = radioTitled(&wizard, QStringLiteral("Synology NoteStation (.nsx)"));
    QVERIFY(jex && nsx);
    QVERIFY(jex->isChecked());
    QVERIFY(!nsx->isChecked());
    QCOMPARE(progressShown(&wizard), QStringLiteral("busy|Starting import..."));

    // Every label that shows a file name, a title from an archive or an importer's
    // message shows it as text.
    for (int page : {1, 2, 3})
        QCOMPARE(labelOn(&wizard, page)->textFormat(), Qt::PlainText);
    QLabel* fileLabel = labelOn(&wizard, 1);
    QCOMPARE(fileLabel->text(), QStringLiteral("No file selected"));

    const QString marked = writeFile(QStringLiteral("<b>Notes.jex"), joplinArchive(1));
    FileDialogSeen seen = browse(&wizard, marked);
    QCOMPARE(seen.caption, QStringLiteral("Select Import File"));
    QCOMPARE(seen.filters, QStringLiteral("Joplin Export (*.jex);;All Files (*)"));
    QCOMPARE(fileLabel->text(), marked);

    // A cancelled dialog keeps the earlier choice; the filter follows the format.
    nsx->click();
    QVERIFY(!jex->isChecked());
    seen = browse(&wizard, QString());
    QCOMPARE(seen.filters, QStringLiteral("NoteStation Export (*.nsx);;All Files (*)"));
    QCOMPARE(fileLabel->text(), marked);

    // The choices survive going forward and back.
    wizard.show();
    wizard.next();
    wizard.back();
    QCOMPARE(wizard.currentId(), 0);
    QVERIFY(nsx->isChecked());
    QCOMPARE(fileLabel->text(), marked);
}

void TestImportDialog::resultText_data()
{
    QTest::addColumn<bool>("noteStation");
    QTest::addColumn<QString>("fileName"); // empty: no file chosen
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("messageFollows"); // the importer's own message after `expected`
    QTest::addColumn<int>("notesStored");

    QTest::newRow("notes with attachments") << false << "export.jex" << joplinArchive(12, 3)
                                            << "Imported: 12 notes\nAttachments: 3" << false << 12;
    QTest::newRow("empty archive")
        << false << "empty.jex" << TarWriter::end()
        << "Imported: 0 notes\nErrors: 1\n\nFailed to read archive or archive is empty" << false << 0;
    QTest::newRow("noteStation export")
        << true << "export.nsx" << noteStationArchive() << "Imported: 2 notes\nAttachments: 1" << false << 2;
    // The radio button alone picks the importer: a Joplin file read as a NoteStation
    // export fails as a whole and writes nothing.
    QTest::newRow("noteStation chosen for a jex file")
        << true << "<b>Notes.jex" << joplinArchive(2)
        << "Imported: 0 notes\nErrors: 1\n\nFailed to extract archive: " << true << 0;
}

void TestImportDialog::resultText()
{
    QFETCH(bool, noteStation);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, archive);
    QFETCH(QString, expected);
    QFETCH(bool, messageFollows);
    QFETCH(int, notesStored);

    ImportDialog wizard(m_hub.hub.get(), nullptr);
    if (noteStation)
        radioTitled(&wizard, QStringLiteral("Synology NoteStation (.nsx)"))->click();
    if (!fileName.isEmpty())
        browse(&wizard, writeFile(fileName, archive));
    startImport(&wizard);
    QTRY_COMPARE(wizard.currentId(), 3);

    const QString shown = labelOn(&wizard, 3)->text();
    if (messageFollows) {
        QVERIFY2(shown.startsWith(expected), qPrintable(shown));
        QVERIFY2(shown.size() > expected.size(), qPrintable(shown));
    } else {
        QCOMPARE(shown, expected);
    }
    QCOMPARE(m_hub.notes()->getAll().size(), notesStored);
}

void TestImportDialog::progressIsShownWhileImporting()
{
    ImportDialog wizard(m_hub.hub.get(), nullptr);
    browse(&wizard,
           writeFile(QStringLiteral("export.jex"), joplinArchive(20, 0, QStringLiteral("<b>Note</b> %1"))));

    // A timer stands for the window system: it runs whenever the import lets events
    // through, and notes what the page shows at that moment.
    QStringList seen;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (wizard.currentId() == 2 && (seen.isEmpty() || seen.last() != progressShown(&wizard)))
            seen.append(progressShown(&wizard));
    });
    watcher.start();
    startImport(&wizard);
    QTRY_COMPARE(wizard.currentId(), 3);
    watcher.stop();

    QVERIFY2(seen.contains(QStringLiteral("busy|Reading archive...")), qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains(QStringLiteral("5/20|Importing: <b>Note</b> 5")), qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains(QStringLiteral("20/20|Importing: <b>Note</b> 20")), qPrintable(seen.join('\n')));
    QCOMPARE(labelOn(&wizard, 3)->text(), QStringLiteral("Imported: 20 notes"));
}

void TestImportDialog::importsOnceWhenThePageIsEnteredAgain()
{
    ImportDialog wizard(m_hub.hub.get(), nullptr);
    browse(&wizard, writeFile(QStringLiteral("export.jex"), joplinArchive(3)));

    // Back from the progress page before the import began: nothing is imported while
    // the user changes the choice.
    startImport(&wizard);
    wizard.back();
    QCOMPARE(wizard.currentId(), 1);
    QTest::qWait(300);
    QCOMPARE(m_hub.notes()->getAll().size(), 0);
    QVERIFY(labelOn(&wizard, 3)->text().isEmpty());

    // Forth, back and forth again within the delay: one import.
    wizard.next();
    wizard.back();
    wizard.next();
    QCOMPARE(wizard.currentId(), 2);
    QTRY_COMPARE(wizard.currentId(), 3);
    QCOMPARE(labelOn(&wizard, 3)->text(), QStringLiteral("Imported: 3 notes"));
    QTest::qWait(300);
    QCOMPARE(m_hub.notes()->getAll().size(), 3);

    // Even a walk back past the commit page and in again imports nothing more.
    wizard.back();
    wizard.back();
    wizard.next();
    QCOMPARE(wizard.currentId(), 2);
    QTest::qWait(300);
    QCOMPARE(m_hub.notes()->getAll().size(), 3);
}

void TestImportDialog::closingDuringTheImportWaitsForIt()
{
    // Made as the main window makes it: closing deletes it.
    QPointer<ImportDialog> wizard = new ImportDialog(m_hub.hub.get(), nullptr);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    browse(wizard, writeFile(QStringLiteral("export.jex"), joplinArchive(20)));

    // A close that reaches the wizard while the import lets events through (a click
    // on the window's close box, say), with every deletion it asked for carried out
    // at once.
    bool closeTried = false;
    bool keptOpen = false;
    QTimer closer;
    closer.setInterval(0);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (closeTried || !wizard || !labelOn(wizard, 2)->text().startsWith(QLatin1String("Importing")))
            return;
        closeTried = true;
        wizard->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptOpen = wizard && wizard->isVisible();
    });
    closer.start();
    startImport(wizard);
    QTRY_VERIFY(wizard.isNull());
    closer.stop();

    QVERIFY(closeTried);
    QVERIFY(keptOpen);
    // The import ran to its end, then the wizard closed.
    QCOMPARE(m_hub.notes()->getAll().size(), 20);
}

void TestImportDialog::nextWaitsForAChosenFile()
{
    ImportDialog wizard(m_hub.hub.get(), nullptr);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    QCOMPARE(wizard.currentId(), 1);
    QAbstractButton* next = wizard.button(QWizard::NextButton);
    QVERIFY(!next->isEnabled());
    wizard.next();
    QCOMPARE(wizard.currentId(), 1);

    // A cancelled dialog chooses nothing.
    browse(&wizard, QString());
    QVERIFY(!next->isEnabled());

    browse(&wizard, writeFile(QStringLiteral("export.jex"), joplinArchive(1)));
    QVERIFY(next->isEnabled());
    QTRY_COMPARE(wizard.focusWidget(), next);
    wizard.next();
    QCOMPARE(wizard.currentId(), 2);
    QTRY_COMPARE(wizard.currentId(), 3);
    QCOMPARE(labelOn(&wizard, 3)->text(), QStringLiteral("Imported: 1 note"));
}

QTEST_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
