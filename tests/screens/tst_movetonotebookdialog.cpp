/*
 * Checks which rows of a MoveToNotebookDialog can be chosen and which id comes back. Some cases
 * build the dialog directly and inspect its list and OK button; the others call the static
 * selectNotebook, with an answer registered beforehand that acts on the dialog while the call is
 * still waiting. All but the empty-list case use the same three notebooks.
 */
#include "core/Notebook.h"
#include "screens/MoveToNotebookDialog.h"
#include "support/ModalAnswer.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

QList<Notebook> notebooks()
{
    QList<Notebook> list;
    // std::pair deduces const char* for both parts, so names of different lengths still give the
    // single element type a braced list needs.
    for (const auto& [id, name] :
         {std::pair{"nb-a", "Archive"}, std::pair{"nb-h", "Home"}, std::pair{"nb-w", "Work"}}) {
        Notebook notebook;
        notebook.id = QString::fromLatin1(id);
        notebook.name = QString::fromLatin1(name);
        list.append(notebook);
    }
    return list;
}

QPushButton* okOf(QWidget* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

} // namespace

class TestMoveToNotebookDialog : public QObject
{
    Q_OBJECT

private slots:
    void currentNotebookCannotBeChosen();
    void doubleClickChoosesAtOnce();
    void noteInNoNotebookSeesAllEnabled();
    void emptyListOnlyCancels();
};

void TestMoveToNotebookDialog::currentNotebookCannotBeChosen()
{
    MoveToNotebookDialog dialog(notebooks(), QStringLiteral("nb-h"), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Move to Notebook"));
    auto* list = dialog.findChild<QListWidget*>();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(1)->text(), QStringLiteral("Home (current)"));
    QVERIFY(!(list->item(1)->flags() & Qt::ItemIsEnabled));
    QVERIFY(list->item(0)->flags() & Qt::ItemIsEnabled);
    // No row is current at the start, so OK is disabled and the selected id empty until a
    // choosable row is made current.
    QCOMPARE(list->currentItem(), nullptr);
    QVERIFY(!okOf(&dialog)->isEnabled());
    QCOMPARE(dialog.selectedId(), QString());

    // Neither making it current nor double-clicking it chooses it.
    list->setCurrentRow(1);
    QVERIFY(!okOf(&dialog)->isEnabled());
    emit list->itemDoubleClicked(list->item(1));
    // An accept() would have set the result to Accepted; Rejected is also the value a dialog
    // starts with.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    list->setCurrentRow(2);
    QVERIFY(okOf(&dialog)->isEnabled());
    QCOMPARE(dialog.selectedId(), QStringLiteral("nb-w"));
}

void TestMoveToNotebookDialog::doubleClickChoosesAtOnce()
{
    answerNextModalOf<MoveToNotebookDialog>([](MoveToNotebookDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        // A double click makes the row current first, as a real one does.
        list->setCurrentRow(0);
        emit list->itemDoubleClicked(list->item(0));
    });
    // Row 0 is choosable because the current notebook is nb-w, in row 2.
    QCOMPARE(MoveToNotebookDialog::selectNotebook(nullptr, notebooks(), QStringLiteral("nb-w")),
             QStringLiteral("nb-a"));

    answerNextModalOf<MoveToNotebookDialog>([](MoveToNotebookDialog* dialog) {
        // Row 2 is a valid choice here, so the empty result shows that Escape discards it.
        dialog->findChild<QListWidget*>()->setCurrentRow(2);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(MoveToNotebookDialog::selectNotebook(nullptr, notebooks(), QString()), QString());
}

void TestMoveToNotebookDialog::noteInNoNotebookSeesAllEnabled()
{
    MoveToNotebookDialog dialog(notebooks(), QString(), nullptr);
    auto* list = dialog.findChild<QListWidget*>();
    for (int row = 0; row < list->count(); ++row) {
        QVERIFY(list->item(row)->flags() & Qt::ItemIsEnabled);
        QVERIFY(!list->item(row)->text().endsWith(QLatin1String("(current)")));
        // Each row carries its notebook's id under Qt::UserRole, in the order the list was given.
        QCOMPARE(list->item(row)->data(Qt::UserRole).toString(), notebooks().at(row).id);
    }
}

void TestMoveToNotebookDialog::emptyListOnlyCancels()
{
    // Starts as true so that the last check fails if the answer never runs.
    bool okEnabled = true;
    answerNextModalOf<MoveToNotebookDialog>([&okEnabled](MoveToNotebookDialog* dialog) {
        okEnabled = okOf(dialog)->isEnabled();
        dialog->close();
    });
    QCOMPARE(MoveToNotebookDialog::selectNotebook(nullptr, {}, QString()), QString());
    QVERIFY(!okEnabled);
}

QTEST_MAIN(TestMoveToNotebookDialog)
#include "tst_movetonotebookdialog.moc"
