#pragma once

#include <QObject>
#include <QString>

class AppState;
class QMainWindow;
class QWidget;
class SyncEngine;

// The main window's "Backup Database..." and "Restore Database..." commands around the
// backup service: the file dialogs, the questions, the messages and, while a user is
// signed in, a restore between two syncs behind a progress window.
class BackupCommands : public QObject
{
    Q_OBJECT

public:
    // The window parents every dialog and shows the status-bar messages; the commands
    // live as long as it does.
    BackupCommands(AppState* state, QMainWindow* window);

    // Asks where to save, then writes the backup there.
    void backupDatabase();
    // Asks for a backup, then restores it.
    void restoreDatabase();

    // The commands once the file is chosen.
    void backupTo(const QString& path);
    void restoreFrom(const QString& path);

private:
    void importSignedOut(const QString& path);
    void restoreSignedIn(const QString& path, SyncEngine* engine);
    static void warnUnreadable(QWidget* parent, const QString& error);

    AppState* const m_state;
    QMainWindow* const m_window;
};
