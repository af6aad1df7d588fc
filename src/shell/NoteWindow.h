#pragma once

#include <QMainWindow>
#include <QString>

class AppState;
class NoteEditor;

// A window for one note. It saves by the shared store rule, tells the other views
// through the hub, follows changes made elsewhere and, on closing, keeps a snapshot,
// disposes of an empty note and remembers its geometry.
class NoteWindow : public QMainWindow
{
    Q_OBJECT

public:
    NoteWindow(AppState* state, const QString& noteId, QWidget* parent = nullptr);
    ~NoteWindow() override;

    QString noteIdShown() const { return noteId; }
    NoteEditor* noteEditor() const { return editor; }

    void saveNote();
    void reloadNote();

signals:
    void windowClosed(const QString& noteId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateTitle();
    void saveVersionIfChanged();

    AppState* const state;
    const QString noteId;
    NoteEditor* editor = nullptr;
    QString lastSnapshotBody;
};
