#pragma once

#include <QMainWindow>
#include <QString>

class AppState;
class EditorToolbar;
class FindBar;
class NoteEditor;
class NoteHeaderBar;
class NoteSession;

// A window for one note. It saves by the shared store rule, tells the other views
// through the hub, follows changes made elsewhere and, on closing, keeps a snapshot,
// disposes of an empty note and remembers its geometry.
class NoteWindow : public QMainWindow
{
    Q_OBJECT

public:
    NoteWindow(AppState* state, const QString& noteId, QWidget* parent = nullptr);
    ~NoteWindow() override;

    // Makes the hub build its note windows as this class.
    static void installFactory(AppState* state);

    QString noteIdShown() const { return noteId; }
    NoteEditor* noteEditor() const { return editor; }

    // Stores a pending edit; false only when the store refused it (the edit is then
    // still in the editor, and nothing announced it as saved).
    bool saveNote();
    // saveNote, and when the store refuses the edit, the window says so and why.
    bool maybeSave();
    void reloadNote();
    // Prints the note as its editor shows it, after storing a pending edit.
    void printNote();

signals:
    void windowClosed(const QString& noteId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHeaderBar();
    void createMenuBar();
    void updateTitle();
    void saveVersionIfChanged();
    void shareNote();
    void confirmMoveToTrash();

    AppState* const state;
    const QString noteId;
    NoteHeaderBar* headerBar = nullptr;
    EditorToolbar* toolbar = nullptr;
    NoteEditor* editor = nullptr;
    FindBar* findBar = nullptr;
    NoteSession* m_session = nullptr;
};
