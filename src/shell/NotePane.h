#pragma once

#include "core/Note.h"
#include "shell/NoteSession.h"
#include "shell/ShareDialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class EditorToolbar;
class FindBar;
class NoteEditor;
class NoteHeaderBar;
class QMainWindow;
class StatusBar;

// The editor page of a window: the header bar, the formatting toolbar, the editor and
// the find bar over one note, with the session that stores it. Every command on the
// shown note is here, once, for the main window and the note windows alike; a window
// routes its menus and keys to it and keeps only what belongs to the window itself
// (its lists, its title, closing).
//
// One rule holds for every command that hands the note on (export, the clipboard
// copies, print): it starts from what the editor shows. When the store refuses the
// pending edit, the pane says so and the command stops; nothing older leaves the
// program in its place.
class NotePane : public QWidget
{
    Q_OBJECT

public:
    // `window` is the window the pane fills: the parent of its dialogs, the source its
    // saves go out under, and where the word-deleting Ctrl+Backspace is guarded.
    // `opener` words the sharing dialog for that kind of window.
    NotePane(AppState* state, QMainWindow* window, ShareDialogs::Opener opener, QWidget* parent = nullptr);

    NoteHeaderBar* headerBar() const { return m_headerBar; }
    EditorToolbar* toolbar() const { return m_toolbar; }
    NoteEditor* editor() const { return m_editor; }
    FindBar* findBar() const { return m_findBar; }
    NoteSession* session() const { return m_session; }
    // The note shown; empty when none is.
    QString noteId() const;

    // The window's status bar follows the editor (word count, saved state), the sync
    // engine and the sign-in state; the pane's brief confirmations go there too.
    void connectStatusBar(StatusBar* statusBar);

    // Shows note `id` with its toolbar and header bar (notebook chip, "Updated %1",
    // to-do flag, shared mark); a note that is not stored leaves the editor cleared
    // and the bars inactive. The note shown.
    std::optional<Note> load(const QString& id, bool force);
    // Empties the editor and makes both bars inactive.
    void clear();
    // The note went to the trash: the editor is emptied and the toolbar hidden; the
    // header bar keeps its last texts.
    void clearAfterTrash();

    // Stores a pending edit; false only when the store refused it (the edit is then
    // still in the editor, and nothing announced it as saved). Every attempt is
    // reported through `saveAttempted`.
    bool save();
    // save, and when the store refuses the edit, "Save Failed" says why.
    bool maybeSave();
    void warnSaveFailed();
    // A snapshot of the editor's text when it changed since the last load or snapshot.
    void saveVersionIfChanged();

    // The commands on the shown note; each does nothing while no note is shown.
    void exportNote();
    void copyAsPlainText();
    void copyAsMarkdown();
    void copyAsHtml();
    // Asks for another notebook and moves the note there.
    void promptMoveToNotebook();
    // "Move to Trash" asked about note `noteId` (shown or not); true on Yes.
    bool askMoveToTrash(const QString& noteId);
    // Asks, then moves the shown note to the trash.
    void confirmMoveToTrash();
    // Stores the pending edit, so the copy in the trash holds it, then moves the note
    // to the trash without a question; true when it went.
    bool moveToTrash();
    void showVersionHistory();
    void shareNote();
    void printNote();
    void printPreview();

signals:
    // After every save attempt, with its outcome.
    void saveAttempted(NoteSession::SaveResult result);
    // The notebook the shown note is filed in, after a load or a move; "" for none.
    void notebookShown(const QString& notebookName);
    // The shown note went to the trash through `moveToTrash`.
    void movedToTrash(const QString& noteId);

private:
    void connectHeaderBar();
    void showNotebookOf(const Note& note);

    AppState* const m_state;
    QMainWindow* const m_window;
    const ShareDialogs::Opener m_opener;
    NoteHeaderBar* const m_headerBar;
    EditorToolbar* const m_toolbar;
    NoteEditor* const m_editor;
    FindBar* const m_findBar;
    NoteSession* const m_session;
    QPointer<StatusBar> m_statusBar;
};
