#pragma once

#include "core/Note.h"
#include "core/NoteSummary.h"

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
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QTimer;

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

    AppState* const state;
    QSplitter* splitter = nullptr;
    QWidget* sidebarPane = nullptr;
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
    // The sign-in and first-run page; the editor stack shows it, as its first page,
    // once the window has one.
    QWidget* welcomeScreen = nullptr;
    bool focusMode = false;
    bool notebookSidebarVisible = true;
    QList<int> normalSplitterSizes;
    QTimer* searchDebounce = nullptr;
    QString lastSnapshotBody;
    QPointer<QWidget> todosScreen;
    // Notebook names as read during the current list refresh.
    QHash<QString, QString> notebookNames;
    // What the note list shows, and the note this window is writing right now: the
    // refresh that the write triggers puts that one note in place instead of reading
    // every note again.
    QList<NoteSummary> listedNotes;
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
};
