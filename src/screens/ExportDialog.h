#pragma once

#include "io/ExportService.h"

#include <QDialog>

class QCheckBox;
class QRadioButton;

// Picks the export format and whether attachments go along. Built on the caller's
// stack and read through the two accessors once accepted; it starts at Markdown
// without attachments every time.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDialog(QWidget* parent = nullptr);
    ~ExportDialog() override;

    ExportService::Format selectedFormat() const;
    bool includeAttachments() const;

private:
    QRadioButton* m_markdownRadio = nullptr;
    QRadioButton* m_htmlRadio = nullptr;
    QRadioButton* m_pdfRadio = nullptr;
    QCheckBox* m_attachmentsCheck = nullptr;
};
