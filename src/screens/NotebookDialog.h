#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for a notebook name when a notebook is created or renamed. The static helpers
// run it modally and give back the trimmed name, or "" when the user cancelled.
class NotebookDialog : public QDialog
{
    Q_OBJECT

public:
    NotebookDialog(const QString& title, const QString& initialName, QWidget* parent = nullptr);
    ~NotebookDialog() override;

    static QString createNotebook(QWidget* parent);
    static QString renameNotebook(QWidget* parent, const QString& currentName);

private:
    static QString run(const QString& title, const QString& initialName, QWidget* parent);

    QLineEdit* m_nameEdit = nullptr;
};
