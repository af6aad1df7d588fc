#pragma once

#include "OmbrAccount/AuthState.h"
#include "OmbrUpdate/Config.h"
#include "core/Note.h"
#include "core/NoteChangeLog.h"
#include "core/NoteSummary.h"
#include "shell/BackupCommands.h"
#include "shell/NoteSession.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

class AppState;
class NoteEditor;
class NoteListWidget;
class NoteRepository;
class NotePane;
class NotebookListWidget;
class QAction;
class QKeyEvent;
class QLineEdit;
class QPoint;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class SearchScreen;
class SharedScreen;
class StatusBar;
class TodosScreen;
class TrashScreen;
class WelcomeScreen;

// The application's main window: the notebook pane, the search field with the note
// list, and the note pane (the editor with its bars and every command on the note).
// It is where the views meet the services: it fills the list from the note store,
// shows the chosen note in the pane and follows every change made elsewhere.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(AppState* state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the to-do window, created on first use and reused afterwards.
    void showTodosWindow();
    // Writes the pending edit of the open note, if any. False only when there was an
    // edit to write and the store refused it; the edit is then still in the editor.
    bool saveCurrentNote();
    // File > Quit: remembers the open note windows and the to-do window for the next
    // start, closes every window and leaves the event loop.
    void onQuit();
    // The pause after the last keystroke in the search field before the list is read
    // again, 300 ms unless set.
    void setSearchDelay(int milliseconds);
    int searchDelay() const;

    QWidget* todosWindow() const;

    void refreshNoteList();
    void loadNoteInEditor(const QString& id, bool force);
    void saveVersionIfChanged();
    void onNewNote();
    void onNewNoteInWindow();
    // Moves the note the user is looking at to the trash: the note open in the editor,
    // or the list's selected note when the editor shows none.
    void onDeleteNote(bool confirm);
    void updateEditorStackPage();

    void refreshNotebookSidebar();
    void switchNotebook(const QString& id);
    void promptNewNotebook();
    void renameNotebook(const QString& id);
    void deleteNotebook(const QString& id);

    // Focus mode hides both side panes; the sidebar flag hides only the notebooks. Both
    // are kept in the settings group "mainWindow" and survive restarts.
    void toggleFocusMode();
    void setFocusMode(bool on);
    void toggleNotebookSidebar();
    void setNotebookSidebarVisible(bool visible);
    void updateSidebarVisibility();
    void saveLayout();
    void restoreLayout();
    void onPreferenceChanged(const QString& key);
    void applyFontScale();
    void applyStenoMode();
    void applyTrayPreferences();
    // How often the window, hidden in the tray, asks whether the tray is still there.
    static constexpr int kTrayCheckIntervalMs = 3000;
    QSystemTrayIcon* tray() const { return m_trayIcon; }
    // Whether the desktop offers a system tray; QSystemTrayIcon's own answer unless set.
    static void setSystemTrayProbe(bool (*probe)());
    QList<int> splitterSizes() const;

    void onPrintNote();
    void onPrintPreview();

    // The secondary windows: each is made on first use, kept and reused, and read
    // again and brought to the front every time it is asked for.
    void showSearchWindow();
    void showTrashWindow();
    void showSharedWithMeWindow();
    void showSharedByMeWindow();
    // Gives `window` its title, its first size unless it is open already (an open
    // window keeps the size the user gave it) and brings it to the front. `parent` is
    // not used: the secondary windows stand on their own.
    static void showAsWindow(QWidget* window, const QString& title, QSize size, QWidget* parent);
    // A version history dialog of the open note, one more on every call.
    void showVersionHistory();
    // The account entries that fit the sign-in state.
    void updateAuthUI();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenuBar();
    void createFormatMenu();
    // The Format entry whose key `event` was typed on, matched by the physical key.
    QAction* physicalKeyAction(const QKeyEvent* event) const;
    bool isSignedIn() const;
    void forceFullResync();
    void loadSampleNotes();
    void showAboutBox();
    void showWhatsNew();
    void checkForUpdates();
    // The welcome page's sign-in button.
    void startSignIn();
    // Routes the update library's reports to the status bar.
    OmbrUpdate::StatusHandler updateStatusHandler();
    void createUI();
    void connectSignals();

    QString openNoteId() const;
    void onNoteSelected(const QString& id);
    void trashNote(const QString& id, bool confirm);
    void clearEditor();
    void reloadCheck();
    void onNoteUpdatedExternally(const QString& id, QObject* source);
    void onNoteDeletedExternally(const QString& id);
    void onAttachmentsChanged();
    void focusSearchField();
    bool editorPageIsCurrent() const;
    void warnSaveFailed();
    // What this window does after each save of its pane: forget its own write, and let
    // go of a note that is no longer stored.
    void afterSaveAttempt(NoteSession::SaveResult result);

    void showNotebookInfo(int listedCount);
    void showNotebookContextMenu(const QString& notebookId, const QPoint& globalPos);
    void showNoteContextMenu(const QString& noteId, const QPoint& globalPos);
    void trashFromNoteMenu(const QString& noteId);
    void onPendingEditsFlushRequested(const QString& noteId);
    void openNoteWindowFor(const QString& noteId);
    void showAccountScreen();
    // The sharing commands of the two menus.
    void onNoteDroppedOnNotebook(const QString& noteId, const QString& notebookId);
    void onAuthStateChanged(OmbrAccount::AuthState authState);
    void showSyncProgress(const QString& label, int current, int total);
    void onNotebookChipClicked();
    void createTrayIcon();
    void showFromTray();
    // Quit: every window's close handling, then the end of the event loop; stops while
    // a window keeps an edit the store refused. File > Quit also records the windows
    // to reopen at the next start.
    void quitApplication(bool rememberWindows);
    bool closeWindowsForQuit();
    void endEventLoop();
    // A tray icon is shown and the desktop has a tray to show it in, at this moment.
    bool trayInUse() const;
    void onTrayCheck();
    void onLastWindowClosed();

    AppState* const m_state;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarPane = nullptr;
    NotebookListWidget* m_notebookList = nullptr;
    QWidget* m_listPane = nullptr;
    QLineEdit* m_searchField = nullptr;
    NoteListWidget* m_noteList = nullptr;
    QWidget* m_editorColumn = nullptr;
    // The editor page, and its editor, which the Edit and Format menus act on.
    NotePane* m_pane = nullptr;
    NoteEditor* m_editor = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    WelcomeScreen* m_welcomeScreen = nullptr;
    StatusBar* m_statusBar = nullptr;
    QAction* m_signInAction = nullptr;
    QAction* m_signOutAction = nullptr;
    QAction* m_manageAccountAction = nullptr;
    QAction* m_sharedWithMeAction = nullptr;
    QAction* m_sharedByMeAction = nullptr;
    bool m_focusMode = false;
    bool m_notebookSidebarVisible = true;
    QList<int> m_normalSplitterSizes;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QTimer* m_trayCheck = nullptr;
    bool m_closeToTray = false;
    bool m_quitting = false;
    QAction* m_focusModeAction = nullptr;
    QAction* m_notebookSidebarAction = nullptr;
    struct PhysicalKeyAction {
        int key;
        Qt::KeyboardModifiers modifiers;
        QAction* action;
    };
    QList<PhysicalKeyAction> m_physicalKeyActions;
    QTimer* m_searchDebounce = nullptr;
    QPointer<TodosScreen> m_todosScreen;
    QPointer<SearchScreen> m_searchScreen;
    QPointer<TrashScreen> m_trashScreen;
    QPointer<SharedScreen> m_sharedWithMeScreen;
    QPointer<SharedScreen> m_sharedByMeScreen;
    // Notebook names as read during the current list refresh.
    QHash<QString, QString> m_notebookNames;
    // What the note list shows, and the point of the notes file's change log it was
    // read at: a refresh after a save puts the notes written since in place instead of
    // reading every note again. Invalid when the list must be read again in full (the
    // notebooks' names it shows may have changed).
    QList<NoteSummary> m_listedNotes;
    NoteChangeLog::Point m_listedAt;
    // The point of the change log the sidebar's counts were read at, and the note this
    // window is saving when nothing else was written since: a save writes a body alone,
    // never a notebook or a place in the trash, so the counts stay as they are.
    NoteChangeLog::Point m_countedAt;
    QString m_ownSaveId;
    // What listedNotes was read for: a save placed into a list read for another query,
    // notebook or order would not match what a fresh read gives.
    struct ListSource {
        QString query;
        QString notebookId;
        bool oldestFirst = false;
        bool operator==(const ListSource& other) const
        {
            return query == other.query && notebookId == other.notebookId && oldestFirst == other.oldestFirst;
        }
    };
    ListSource currentListSource() const;
    ListSource m_listedSource;
    // The list a search replaced, kept with its source and point of the change log, so
    // that clearing the search shows it again with only what was written since put in
    // place, instead of reading every note again.
    QList<NoteSummary> m_keptNotes;
    ListSource m_keptSource;
    NoteChangeLog::Point m_keptAt;
    // The rows may show what a fresh read would not (a notebook renamed): the next
    // refresh reads the list in full.
    void forgetListedRead();
    // Puts the notes written since the list was read where a fresh read would list
    // them; false when the change log cannot tell or too much changed.
    bool placeChanges(NoteRepository* notes, const ListSource& source);
    void refreshCountsAfterWrite();

public:
    // File menu: "Backup Database..." and "Restore Database...".
    void onBackupDatabase();
    void onRestoreDatabase();

    // The member-sharing dialog for a note or a notebook, over this window.
    void shareNote(const QString& noteId);
    void shareNotebook(const QString& notebookId);

private:
    BackupCommands* const m_backupCommands = new BackupCommands(m_state, this);
};
