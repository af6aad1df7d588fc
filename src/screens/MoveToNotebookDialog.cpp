/*
 * Shows a list of notebooks and hands back the id of the one picked. Each row stores its
 * notebook's id under Qt::UserRole, and the OK button, the double click and selectedId() all work
 * from that id, so the shown text has no bearing on the result. selectNotebook() runs the dialog
 * modally and reads the choice while the dialog still exists.
 */
#include "screens/MoveToNotebookDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

MoveToNotebookDialog::MoveToNotebookDialog(const QList<Notebook>& notebooks, const QString& currentNotebookId,
                                           QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Move to Notebook"));
    setMinimumSize(300, 250);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select a notebook:"), this));
    m_listWidget = new QListWidget(this);
    layout->addWidget(m_listWidget);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // No notebook is chosen at first; the currentItemChanged handler below enables the button.
    ok->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (const Notebook& notebook : notebooks) {
        auto* item = new QListWidgetItem(notebook.name, m_listWidget);
        item->setData(Qt::UserRole, notebook.id);
        if (notebook.id == currentNotebookId) {
            // Without ItemIsEnabled the row cannot be picked by hand; the handlers below compare
            // ids as well, so they do not depend on this flag.
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setText(tr("%1 (current)").arg(notebook.name));
        }
    }

    connect(m_listWidget, &QListWidget::currentItemChanged, ok,
            [ok, currentNotebookId](QListWidgetItem* current) {
                ok->setEnabled(current && current->data(Qt::UserRole).toString() != currentNotebookId);
            });
    // A double click bypasses the OK button, so its enabled state does not help here and the id is
    // tested again.
    connect(m_listWidget, &QListWidget::itemDoubleClicked, this,
            [this, currentNotebookId](QListWidgetItem* item) {
                if (item && item->data(Qt::UserRole).toString() != currentNotebookId)
                    accept();
            });
}

MoveToNotebookDialog::~MoveToNotebookDialog() = default;

QString MoveToNotebookDialog::selectedId() const
{
    const QListWidgetItem* current = m_listWidget->currentItem();
    return current ? current->data(Qt::UserRole).toString() : QString();
}

QString MoveToNotebookDialog::selectNotebook(QWidget* parent, const QList<Notebook>& notebooks,
                                             const QString& currentNotebookId)
{
    MoveToNotebookDialog dialog(notebooks, currentNotebookId, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedId();
}
