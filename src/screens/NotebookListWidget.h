#pragma once

#include "core/Notebook.h"

#include <QHash>
#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QString>

// The notebook sidebar of the main window: All Notes, one row per live notebook,
// Trash and "New Notebook…", each with its note count where one applies. It reads no
// repository: its owner hands it the notebooks and counts and acts on its signals.
// Rows are painted by NotebookListDelegate from the data roles below.
class NotebookListWidget : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int kRowKindRole = Qt::UserRole;
    static constexpr int kNotebookIdRole = Qt::UserRole + 1;
    static constexpr int kNameRole = Qt::UserRole + 2;
    static constexpr int kCountRole = Qt::UserRole + 3;
    static constexpr int kIsDefaultRole = Qt::UserRole + 4;
    static constexpr int kIsSharedRole = Qt::UserRole + 5;

    // The drag format of the note list: the note id's UTF-8 bytes.
    static constexpr char kNoteMimeType[] = "application/x-ombrel-note-id";

    enum RowKind {
        AllNotesRow = 0,
        NotebookRow = 1,
        TrashRow = 2,
        NewNotebookRow = 3,
    };

    explicit NotebookListWidget(QWidget* parent = nullptr);

    void setNotebooks(const QList<Notebook>& notebooks, const QHash<QString, int>& counts,
                      const QString& currentNotebookId, int trashCount);
    QString selectedNotebookId() const;

signals:
    void allNotesSelected();
    void notebookSelected(const QString& notebookId);
    void trashSelected();
    void newNotebookRequested();
    void notebookContextMenuRequested(const QString& notebookId, const QPoint& globalPos);
    void noteDroppedOnNotebook(const QString& noteId, const QString& targetNotebookId);

protected:
    // Return, Enter and Space on the current row answer as a click on it does, so that
    // every row, "Trash" and "New Notebook…" too, is in reach of the keyboard.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Notes are taken only from this program's own note list: a drag from anywhere
    // else, even one that carries the note format, cannot move a note.
    virtual bool acceptsDragSource(const QObject* source) const;

private:
    bool isNoteDrag(const QDropEvent* event) const;
    QListWidgetItem* noteTargetAt(const QPoint& pos) const;

    void onItemActivated(QListWidgetItem* item);
    void onContextMenu(const QPoint& pos);
};
