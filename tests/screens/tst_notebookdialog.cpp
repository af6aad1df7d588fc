/*
 * Checks the name that NotebookDialog's static createNotebook and renameNotebook return after the
 * dialog is accepted or dismissed. Each case registers a lambda first and then makes the call; the
 * lambda runs while the call waits, works the dialog's widgets and ends it. States the lambda
 * records go into locals of the test, which are compared after the call returns.
 */
#include "screens/NotebookDialog.h"
#include "support/ModalAnswer.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QPushButton* okOf(QWidget* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

} // namespace

class TestNotebookDialog : public QObject
{
    Q_OBJECT

private slots:
    void createStartsDisabledAndTrims();
    void renameOffersTheCurrentName_data();
    void renameOffersTheCurrentName();
    void cancellingGivesNothing_data();
    void cancellingGivesNothing();
};

void TestNotebookDialog::createStartsDisabledAndTrims()
{
    // One entry per stage: untouched, three spaces, then the spaces plus a name. The field ends as
    // "   Recipes  ", which must come back as "Recipes", and only the last stage enables OK.
    QList<bool> okStates;
    QString title;
    answerNextModalOf<NotebookDialog>([&](NotebookDialog* dialog) {
        title = dialog->windowTitle();
        auto* field = dialog->findChild<QLineEdit*>();
        QCOMPARE(field->placeholderText(), QStringLiteral("Notebook name"));
        okStates << okOf(dialog)->isEnabled();
        QTest::keyClicks(field, QStringLiteral("   "));
        okStates << okOf(dialog)->isEnabled();
        QTest::keyClicks(field, QStringLiteral("Recipes  "));
        okStates << okOf(dialog)->isEnabled();
        okOf(dialog)->click();
    });
    QCOMPARE(NotebookDialog::createNotebook(nullptr), QStringLiteral("Recipes"));
    QCOMPARE(title, QStringLiteral("New Notebook"));
    QCOMPARE(okStates, (QList<bool>{false, false, true}));
}

void TestNotebookDialog::renameOffersTheCurrentName_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("answer");
    QTest::newRow("name") << "  Work "
                          << "Work";
    // Unlike a new name of only spaces, which keeps OK disabled, an offered one leaves it enabled;
    // accepting it returns an empty string, the same answer as cancelling.
    QTest::newRow("only spaces, enabled, gives nothing") << "   "
                                                         << "";
}

void TestNotebookDialog::renameOffersTheCurrentName()
{
    QFETCH(QString, current);
    QFETCH(QString, answer);
    // Starts as false so that a lambda that never ran fails the check below.
    bool okEnabled = false;
    QString shown;
    QString title;
    answerNextModalOf<NotebookDialog>([&](NotebookDialog* dialog) {
        title = dialog->windowTitle();
        auto* field = dialog->findChild<QLineEdit*>();
        // Read before OK is clicked; it equals the untrimmed name only if the field was both
        // filled with it and fully selected.
        shown = field->selectedText();
        okEnabled = okOf(dialog)->isEnabled();
        okOf(dialog)->click();
    });
    QCOMPARE(NotebookDialog::renameNotebook(nullptr, current), answer);
    QCOMPARE(title, QStringLiteral("Rename Notebook"));
    QCOMPARE(shown, current); // all of it selected, ready to be typed over
    QVERIFY(okEnabled);
}

void TestNotebookDialog::cancellingGivesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close") << "close";
}

void TestNotebookDialog::cancellingGivesNothing()
{
    QFETCH(QString, how);
    answerNextModalOf<NotebookDialog>([how](NotebookDialog* dialog) {
        if (how == QLatin1String("cancel"))
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    // Accepting would return "Work", so the empty result can only come from the dismissal.
    QCOMPARE(NotebookDialog::renameNotebook(nullptr, QStringLiteral("Work")), QString());
}

QTEST_MAIN(TestNotebookDialog)
#include "tst_notebookdialog.moc"
