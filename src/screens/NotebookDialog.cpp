/*
 * Builds a one-field form and turns its outcome into a string. Both static entry points go through
 * run(), which shows the dialog from the stack, blocks in exec() and reads the line edit before
 * the dialog goes away; they differ only in title and starting text.
 */
#include "screens/NotebookDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

NotebookDialog::NotebookDialog(const QString& title, const QString& initialName, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(350);

    auto* layout = new QFormLayout(this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setText(initialName);
    m_nameEdit->selectAll();
    m_nameEdit->setPlaceholderText(tr("Notebook name"));
    layout->addRow(tr("Name:"), m_nameEdit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);

    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // setText() ran before the connection below, so the first state has to be set here: an empty
    // starting name leaves OK disabled. From then on the trimmed text decides, so typing three
    // spaces keeps it disabled.
    ok->setEnabled(!initialName.isEmpty());
    connect(m_nameEdit, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    m_nameEdit->setFocus();
}

NotebookDialog::~NotebookDialog() = default;

QString NotebookDialog::createNotebook(QWidget* parent)
{
    return run(tr("New Notebook"), QString(), parent);
}

QString NotebookDialog::renameNotebook(QWidget* parent, const QString& currentName)
{
    return run(tr("Rename Notebook"), currentName, parent);
}

QString NotebookDialog::run(const QString& title, const QString& initialName, QWidget* parent)
{
    NotebookDialog dialog(title, initialName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.m_nameEdit->text().trimmed();
}
