#pragma once

#include "core/Notebook.h"

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

// Picks the notebook a note moves to. The note's own notebook is listed but cannot
// be chosen; the dialog offers notebooks only, so it never takes a note out of one.
class MoveToNotebookDialog : public QDialog
{
    Q_OBJECT

public:
    MoveToNotebookDialog(const QList<Notebook>& notebooks, const QString& currentNotebookId,
                         QWidget* parent = nullptr);
    ~MoveToNotebookDialog() override;

    QString selectedId() const;

    // The chosen notebook's id, or "" when cancelled.
    static QString selectNotebook(QWidget* parent, const QList<Notebook>& notebooks,
                                  const QString& currentNotebookId);

private:
    QListWidget* m_listWidget = nullptr;
};
