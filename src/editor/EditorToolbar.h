#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QToolBar>

class NoteEditor;
class QAction;
class QComboBox;

// The row of formatting buttons above a note's editor. Every button calls one
// command of the bound editor, and the editor's report of the formatting at the
// caret sets the buttons back; the toolbar keeps no document state of its own.
class EditorToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit EditorToolbar(QWidget* parent = nullptr);

    void connectEditor(NoteEditor* editor);
    void setEditorActive(bool active);
    void updateState(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
                     const QString& listType, bool codeBlock, bool blockquote, bool inTable,
                     Qt::Alignment alignment);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void promptInsertTable();
    bool handleEditorShortcut(const QKeyEvent* event);

    // Not owned; guarded so a toolbar that outlives its editor does nothing.
    QPointer<NoteEditor> editor;
    QAction* boldAction = nullptr;
    QAction* italicAction = nullptr;
    QAction* underlineAction = nullptr;
    QAction* strikethroughAction = nullptr;
    QAction* inlineCodeAction = nullptr;
    QComboBox* headingBox = nullptr;
    QAction* bulletListAction = nullptr;
    QAction* numberedListAction = nullptr;
    QAction* checkboxListAction = nullptr;
    QAction* codeBlockAction = nullptr;
    QAction* blockquoteAction = nullptr;
    QAction* alignLeftAction = nullptr;
    QAction* alignCenterAction = nullptr;
    QAction* alignRightAction = nullptr;
    QAction* linkAction = nullptr;
    QAction* dividerAction = nullptr;
    QAction* tableAction = nullptr;
    QAction* attachmentAction = nullptr;
    bool isUpdatingState = false;
    // The direct action-to-command connections of the bound editor, dropped on rebinding.
    QList<QMetaObject::Connection> editorConnections;
};
