#pragma once

#include "core/Note.h"
#include "core/NoteSummary.h"

#include <QList>
#include <QListView>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

// The list of notes of the main window's middle pane and of the search, trash and
// shared-notes windows. It shows the notes in exactly the order it is given, never
// reads a repository and reports what the user does through signals carrying note
// ids. Every row is painted by NoteListDelegate from the item data roles below.
//
// The rows live in a model of the list's own rather than in one toolkit item per
// note: a list of a hundred thousand notes is replaced by a search's five results in
// the time the five take, not in the time it takes to take down a hundred thousand
// items.
class NoteListWidget : public QListView
{
    Q_OBJECT

public:
    static constexpr int kNoteIdRole = Qt::UserRole;
    static constexpr int kTitleRole = Qt::UserRole + 1;
    static constexpr int kPreviewRole = Qt::UserRole + 2;
    static constexpr int kUpdatedAtRole = Qt::UserRole + 3;
    static constexpr int kNotebookNameRole = Qt::UserRole + 4;
    static constexpr int kTitleDerivedRole = Qt::UserRole + 5;
    static constexpr int kIsSharedRole = Qt::UserRole + 6;
    static constexpr int kSyncStatusRole = Qt::UserRole + 7;

    // A drag carries one note: the UTF-8 bytes of its id under this type.
    static constexpr char kNoteMimeType[] = "application/x-ombrel-note-id";

    explicit NoteListWidget(QWidget* parent = nullptr);
    ~NoteListWidget() override;

    void setNotebookNameResolver(std::function<QString(const QString&)> resolver);
    void setNotes(const QList<Note>& notes);
    // The same for notes read without their bodies, as the main window reads its list.
    void setSummaries(const QList<NoteSummary>& notes);
    // The same, from a caller that knows that of the notes it gives only those at
    // `changedRows` can show other texts than this list shows for them: the other rows
    // are not looked at, so a list of a hundred thousand costs what changed.
    void setSummaries(const QList<NoteSummary>& notes, const QList<int>& changedRows);
    void selectNote(const QString& noteId);
    QString selectedNoteId() const;

    // The rows as the view and the delegate read them.
    int count() const;
    QModelIndex rowIndex(int row) const;
    int currentRow() const;
    void setCurrentRow(int row);
    // The first row showing the note; -1 when none does.
    int rowOfNote(const QString& noteId) const;

signals:
    void noteSelected(const QString& noteId);
    void noteDoubleClicked(const QString& noteId);
    void noteActivated(const QString& noteId);
    void noteDeleteRequested(const QString& noteId);
    void noteContextMenuRequested(const QString& noteId, const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The current note and the note at the top of the viewport with its offset.
    struct ViewPosition {
        QString currentId;
        QString anchorId;
        int anchorTop = 0;
    };

    class RowModel;

    static bool sameRow(const NoteSummary& shown, const NoteSummary& note);
    bool sameRowOrder(const QList<NoteSummary>& notes) const;
    bool findSingleMove(const QList<NoteSummary>& notes, int* from, int* to) const;
    bool findSingleInsertOrRemoval(const QList<NoteSummary>& notes, int* at) const;
    // Every row, or only the rows at `only`.
    void updateRowsInPlace(const QList<NoteSummary>& notes, const QList<int>* only = nullptr);
    void updateRow(const QList<NoteSummary>& notes, int row);
    void applySummaries(const QList<NoteSummary>& notes, const QList<int>* changedRows);
    void rebuildRows(const QList<NoteSummary>& notes);
    void releaseSomeRows();
    ViewPosition viewPosition() const;
    void restoreViewPosition(const ViewPosition& position);
    QString idAt(const QModelIndex& index) const;

    void onDoubleClicked(const QModelIndex& index);
    void onContextMenu(const QPoint& pos);

    std::function<QString(const QString&)> m_notebookNameResolver;
    RowModel* const m_model;
    // Rows of earlier builds, let go of a piece at a time once the list is idle.
    std::vector<QList<NoteSummary>> m_released;
    QTimer* const m_releaseTimer;
};
