#include "shell/MainWindow.h"

#include "core/AppState.h"
#include "core/PreferencesRepository.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(AppState* state, QWidget* parent)
    : QMainWindow(parent)
    , state(state)
{
    setWindowTitle(QStringLiteral("Ombrel Notes"));
    resize(1200, 800);
    setCentralWidget(new QWidget(this));
    createMenuBar();
}

MainWindow::~MainWindow()
{
    delete todosScreen;
}

void MainWindow::createMenuBar()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* quit = file->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &MainWindow::onQuit);
}

void MainWindow::showTodosWindow()
{
    if (!todosScreen) {
        todosScreen = new QWidget(nullptr);
        todosScreen->setWindowTitle(tr("To-Dos — Ombrel Notes"));
    }
    if (!todosScreen->isVisible())
        todosScreen->resize(600, 500);
    todosScreen->show();
    todosScreen->raise();
    todosScreen->activateWindow();
}

void MainWindow::saveCurrentNote()
{
    // The window has no editor of its own yet, so there is no pending edit.
}

void MainWindow::onQuit()
{
    if (PreferencesRepository* preferences = state->preferences()) {
        preferences->set(QStringLiteral("restore_note_windows"), state->openNoteWindowIds().join(QLatin1Char(',')));
        preferences->setBool(QStringLiteral("restore_todos_window"), todosScreen && todosScreen->isVisible());
    }
    saveCurrentNote();
    QApplication::closeAllWindows();
    QApplication::quit();
}
