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
    nameEdit = new QLineEdit(this);
    nameEdit->setText(initialName);
    nameEdit->selectAll();
    nameEdit->setPlaceholderText(tr("Notebook name"));
    layout->addRow(tr("Name:"), nameEdit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);

    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(!initialName.isEmpty());
    connect(nameEdit, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    nameEdit->setFocus();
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
    return dialog.nameEdit->text().trimmed();
}
