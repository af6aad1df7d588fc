/*
 * Drives an ExportDialog through its own widgets, one data row per run, and checks that the format
 * and the attachments flag it reports follow what was clicked.
 */
#include "screens/ExportDialog.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QtTest>

class TestExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void formatAndAttachments_data();
    void formatAndAttachments();
};

void TestExportDialog::formatAndAttachments_data()
{
    QTest::addColumn<QString>("choose"); // the radio button's text; empty: untouched
    QTest::addColumn<bool>("attachments");
    QTest::addColumn<int>("format");
    QTest::newRow("untouched") << "" << false << 0;
    QTest::newRow("markdown") << "Markdown (.md)" << true << 0;
    QTest::newRow("html") << "HTML (.html)" << false << 1;
    QTest::newRow("pdf") << "PDF (.pdf)" << true << 2;
}

void TestExportDialog::formatAndAttachments()
{
    QFETCH(QString, choose);
    QFETCH(bool, attachments);
    QFETCH(int, format);
    ExportDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Note"));
    const QList<QRadioButton*> radios = dialog.findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 3);
    auto* check = dialog.findChild<QCheckBox*>();
    QCOMPARE(check->text(), QStringLiteral("Include attachments (ZIP bundle)"));
    QVERIFY(!check->isChecked());

    // The untouched row matches no button, so its format 0 must come from the dialog's own
    // preselection.
    for (QRadioButton* radio : radios)
        if (radio->text() == choose)
            radio->click();
    // click() toggles, so one click means checked only because the box was verified unchecked
    // above.
    if (attachments)
        check->click();
    int checked = 0;
    for (QRadioButton* radio : radios)
        checked += radio->isChecked() ? 1 : 0;
    // Choosing HTML or PDF has to release the button that was checked before, so the count stays
    // 1.
    QCOMPARE(checked, 1);
    QCOMPARE(int(dialog.selectedFormat()), format);
    QCOMPARE(dialog.includeAttachments(), attachments);
}

QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
