#pragma once

#include "screens/NoteListCache.h"

#include <QWidget>

class AppState;
class NoteListWidget;
class QLabel;

// The shared notes: those shared with the user by others, or the user's own notes
// that are shared. The list follows every note write; while the window is hidden it
// only notes that it is behind and catches up when it is shown again.
class SharedScreen : public QWidget
{
    Q_OBJECT

public:
    enum Mode {
        SharedWithMe = 0,
        SharedByMe = 1,
    };
    Q_ENUM(Mode)

    SharedScreen(AppState* state, Mode mode, QWidget* parent = nullptr);

    Mode currentMode() const { return m_mode; }

    // Reloads the list for the mode.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onNotesChanged();

    AppState* const m_state;
    const Mode m_mode;
    NoteListWidget* m_noteList = nullptr;
    QLabel* m_emptyLabel = nullptr;
    NoteListCache m_listed;
    // A note was written since the last refresh while the window was hidden.
    bool m_stale = true;
};
