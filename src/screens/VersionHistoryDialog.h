#pragma once

#include <QDialog>
#include <QString>

class AppState;
class NoteEditor;
class QListWidget;
class QPushButton;

// The stored versions (snapshots) of one note: a list, a read-only preview of the
// selected one, a button that stores the note as it is now and one that puts an older
// version back. Opened without blocking; the opener sets delete-on-close.
class VersionHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    VersionHistoryDialog(AppState* state, const QString& noteId, QWidget* parent = nullptr);
    ~VersionHistoryDialog() override;

    void loadSnapshots();
    void onSnapshotSelected(int row);
    void onSaveSnapshot();
    void onRestore();

private:
    // Whether the note exists and the user may change it; another's note shared to
    // read only can be looked through but neither snapshotted nor restored.
    bool noteIsEditable() const;

    AppState* const m_state;
    const QString m_noteId;
    QListWidget* m_listWidget = nullptr;
    NoteEditor* m_preview = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    bool m_editable = false;
};
