#include "screens/ExportDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

ExportDialog::ExportDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Export Note"));
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);

    auto* formatBox = new QGroupBox(tr("Format"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    markdownRadio = new QRadioButton(tr("Markdown (.md)"), formatBox);
    htmlRadio = new QRadioButton(tr("HTML (.html)"), formatBox);
    pdfRadio = new QRadioButton(tr("PDF (.pdf)"), formatBox);
    markdownRadio->setChecked(true);
    formatLayout->addWidget(markdownRadio);
    formatLayout->addWidget(htmlRadio);
    formatLayout->addWidget(pdfRadio);
    layout->addWidget(formatBox);

    attachmentsCheck = new QCheckBox(tr("Include attachments (ZIP bundle)"), this);
    layout->addWidget(attachmentsCheck);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ExportDialog::~ExportDialog() = default;

ExportService::Format ExportDialog::selectedFormat() const
{
    if (htmlRadio->isChecked())
        return ExportService::Html;
    if (pdfRadio->isChecked())
        return ExportService::Pdf;
    return ExportService::Markdown;
}

bool ExportDialog::includeAttachments() const
{
    return attachmentsCheck->isChecked();
}
