/*
 * Builds a dialog with three format choices, a checkbox for attachments and OK and Cancel buttons,
 * and lets the caller read the choice back. Nothing is exported here: the accessors look at the
 * widgets themselves, so they work only while the dialog exists.
 */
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
    m_markdownRadio = new QRadioButton(tr("Markdown (.md)"), formatBox);
    m_htmlRadio = new QRadioButton(tr("HTML (.html)"), formatBox);
    m_pdfRadio = new QRadioButton(tr("PDF (.pdf)"), formatBox);
    // Sharing formatBox as parent makes the three buttons exclusive, so checking another one
    // unchecks this.
    m_markdownRadio->setChecked(true);
    formatLayout->addWidget(m_markdownRadio);
    formatLayout->addWidget(m_htmlRadio);
    formatLayout->addWidget(m_pdfRadio);
    layout->addWidget(formatBox);

    m_attachmentsCheck = new QCheckBox(tr("Include attachments (ZIP bundle)"), this);
    layout->addWidget(m_attachmentsCheck);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ExportDialog::~ExportDialog() = default;

ExportService::Format ExportDialog::selectedFormat() const
{
    if (m_htmlRadio->isChecked())
        return ExportService::Html;
    if (m_pdfRadio->isChecked())
        return ExportService::Pdf;
    // Markdown needs no test of its own: it is what remains when neither other button is checked.
    return ExportService::Markdown;
}

bool ExportDialog::includeAttachments() const
{
    return m_attachmentsCheck->isChecked();
}
