#pragma once

#include <QWidget>

class AppState;
class NoteListWidget;
class QLineEdit;
class QTimer;

// The search window: full-text search over the live notes while the user types.
// Its results follow the query only; the main window refreshes it before showing it.
class SearchScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SearchScreen(AppState* state, QWidget* parent = nullptr);

    // Runs the search for the current text at once.
    void refresh();
    // The query field takes the keyboard focus with all its text selected.
    void focusSearch();

private slots:
    void onSearch();

private:
    AppState* const m_state;
    QLineEdit* m_searchField = nullptr;
    NoteListWidget* m_noteList = nullptr;
    QTimer* m_searchTimer = nullptr;
};
