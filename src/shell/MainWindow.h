#pragma once

#include <QMainWindow>
#include <QPointer>

class AppState;

// The application's main window.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(AppState* state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the to-do window, created on first use and reused afterwards.
    void showTodosWindow();
    // Writes the pending edit of the open note, if any.
    void saveCurrentNote();
    // File > Quit: remembers the open note windows and the to-do window for the next
    // start, closes every window and leaves the event loop.
    void onQuit();

    QWidget* todosWindow() const { return todosScreen; }

private:
    void createMenuBar();

    AppState* const state;
    QPointer<QWidget> todosScreen;
};
