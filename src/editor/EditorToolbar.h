#pragma once

#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <utility>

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
    void changeEvent(QEvent* event) override;

private:
    void createActions();
    void promptInsertTable();
    bool handleEditorShortcut(const QKeyEvent* event);

    // Not owned; guarded so a toolbar that outlives its editor does nothing.
    QPointer<NoteEditor> m_editor;
    QAction* m_boldAction = nullptr;
    QAction* m_italicAction = nullptr;
    QAction* m_underlineAction = nullptr;
    QAction* m_strikethroughAction = nullptr;
    QAction* m_inlineCodeAction = nullptr;
    QComboBox* m_headingBox = nullptr;
    QAction* m_bulletListAction = nullptr;
    QAction* m_numberedListAction = nullptr;
    QAction* m_checkboxListAction = nullptr;
    QAction* m_codeBlockAction = nullptr;
    QAction* m_blockquoteAction = nullptr;
    QAction* m_alignLeftAction = nullptr;
    QAction* m_alignCenterAction = nullptr;
    QAction* m_alignRightAction = nullptr;
    QAction* m_linkAction = nullptr;
    QAction* m_dividerAction = nullptr;
    QAction* m_tableAction = nullptr;
    QAction* m_attachmentAction = nullptr;
    // How each button's icon is painted, so a new palette repaints them all.
    QList<std::pair<QAction*, std::function<QIcon()>>> m_iconPainters;
    bool m_isUpdatingState = false;
    // The direct action-to-command connections of the bound editor, dropped on rebinding.
    QList<QMetaObject::Connection> m_editorConnections;
};
