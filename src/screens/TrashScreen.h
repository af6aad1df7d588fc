#pragma once

#include "screens/NoteListCache.h"

#include <QWidget>

class AppState;
class NoteListWidget;
class QPushButton;

// The trash window: the notes in the trash, with Restore, Delete Permanently and
// Empty Trash. It is reloaded when the main window shows it, after each of its own
// actions and, while it is open, whenever a note is trashed or changed elsewhere.
class TrashScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TrashScreen(AppState* state, QWidget* parent = nullptr);

    // Reloads the trash; Restore and Delete Permanently wait for a selected row.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload(bool keepRowActions);
    void onRestore();
    void onDeletePermanently();
    void onEmptyTrash();
    void setRowActionsEnabled(bool enabled);

    AppState* const m_state;
    NoteListWidget* m_noteList = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_emptyTrashButton = nullptr;
    NoteListCache m_listed{NoteRepository::ListKind::Trash};
    // A change while the window was hidden is read when it is shown again.
    bool m_stale = false;
};
