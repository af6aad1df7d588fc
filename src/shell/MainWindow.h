#pragma once

#include "OmbrAccount/AuthState.h"
#include "core/Note.h"
#include "shell/BackupCommands.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class EditorToolbar;
class FindBar;
class NoteEditor;
class NoteHeaderBar;
class NoteListWidget;
class NoteSession;
class NotebookListWidget;
class QLineEdit;
class QPoint;
class QSplitter;
class QStackedWidget;
class QTimer;
class StatusBar;
class WelcomeScreen;

// The application's main window: the notebook pane, the search field with the note
// list, and the editor with its bars. It is where the views meet the services: it
// fills the list from the note store, shows the chosen note in the editor, saves it by
// the shared rule and follows every change made elsewhere.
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

    QWidget* todosWindow() const { return todosScreen; }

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

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenuBar();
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
    void copyAsPlainText();
    void focusSearchField();
    bool editorPageIsCurrent() const;
    void warnSaveFailed();
    bool placeOwnSave(const Note& saved);

    void showNotebookInfo(int listedCount);
    void showNotebookContextMenu(const QString& notebookId, const QPoint& globalPos);
    void onNoteDroppedOnNotebook(const QString& noteId, const QString& notebookId);
    void onAuthStateChanged(OmbrAccount::AuthState authState);
    void showSyncProgress(const QString& label, int current, int total);
    void onNotebookChipClicked();
    void copyAsMarkdown();
    void copyAsHtml();
    void moveOpenNoteToNotebook();
    void exportOpenNote();

    AppState* const state;
    QSplitter* splitter = nullptr;
    QWidget* sidebarPane = nullptr;
    NotebookListWidget* notebookList = nullptr;
    QWidget* listPane = nullptr;
    QLineEdit* searchField = nullptr;
    NoteListWidget* noteList = nullptr;
    QWidget* editorColumn = nullptr;
    NoteHeaderBar* headerBar = nullptr;
    EditorToolbar* toolbar = nullptr;
    NoteEditor* editor = nullptr;
    FindBar* findBar = nullptr;
    QStackedWidget* editorStack = nullptr;
    QWidget* editorPage = nullptr;
    WelcomeScreen* welcomeScreen = nullptr;
    StatusBar* statusBar = nullptr;
    bool focusMode = false;
    bool notebookSidebarVisible = true;
    QList<int> normalSplitterSizes;
    QTimer* searchDebounce = nullptr;
    NoteSession* m_session = nullptr;
    QPointer<QWidget> todosScreen;
    // Notebook names as read during the current list refresh.
    QHash<QString, QString> notebookNames;
    // What the note list shows, and the note this window is writing right now: the
    // refresh that the write triggers puts that one note in place instead of reading
    // every note again.
    QList<Note> listedNotes;
    std::optional<Note> ownSave;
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
    ListSource listedSource;

public:
    // File menu: "Backup Database..." and "Restore Database...".
    void onBackupDatabase();
    void onRestoreDatabase();

private:
    BackupCommands* const m_backupCommands = new BackupCommands(state, this);
};
