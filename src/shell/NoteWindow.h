#pragma once

#include <QMainWindow>
#include <QString>

class AppState;
class NoteEditor;
class NotePane;
class StatusBar;

// A window for one note: its pane holds the editor and every command on the note;
// the window routes its menus and keys there. It tells the other views of each save
// through the hub, follows changes made elsewhere and, on closing, keeps a snapshot,
// disposes of an empty note and remembers its geometry.
class NoteWindow : public QMainWindow
{
    Q_OBJECT

public:
    NoteWindow(AppState* hub, const QString& shownNoteId, QWidget* parent = nullptr);
    ~NoteWindow() override;

    // Makes the hub build its note windows as this class.
    static void installFactory(AppState* state);

    QString noteIdShown() const { return m_noteId; }
    NoteEditor* noteEditor() const;

    // Stores a pending edit; false only when the store refused it (the edit is then
    // still in the editor, and nothing announced it as saved).
    bool saveNote();
    // saveNote, and when the store refuses the edit, the window says so and why.
    bool maybeSave();
    void reloadNote();
    void updateTitle();
    void saveVersionIfChanged();
    // The notebook chip: asks for another notebook and moves the note there.
    void promptMoveToNotebook();
    void exportNote();
    // Prints the note as its editor shows it, after storing a pending edit.
    void printNote();

signals:
    void windowClosed(const QString& noteId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHeaderBar();
    void createMenuBar();

    AppState* const m_state;
    const QString m_noteId;
    // The editor page: the store rule, the snapshot baseline, the disposal of an empty
    // note and the note's commands.
    NotePane* m_pane = nullptr;
    StatusBar* m_statusBar = nullptr;
    // A window can be asked to close again before it is gone (a trash move closes it,
    // then the command that made the move closes it too): its close handling saves,
    // snapshots, disposes and reports once.
    bool m_closeHandled = false;
};
