#pragma once

#include <QDateTime>
#include <QFrame>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

// The strip above a note's editor: where the note lives, when it changed, and the
// note's actions. It carries out nothing itself; every control only asks, and the
// window that owns the bar does the work and feeds the state back through the setters.
class NoteHeaderBar : public QFrame
{
    Q_OBJECT

public:
    explicit NoteHeaderBar(QWidget* parent = nullptr);

    void setEditorActive(bool active);
    void setNotebookName(const QString& name);
    void setNotebookChipTooltip(const QString& text);
    void setMeta(const QString& text);
    // Shows "Updated %1" for that time and keeps it current as the time ages.
    void setUpdatedAt(const QDateTime& time);
    void setFocusMode(bool focus);
    void setCanShare(bool can);
    void setIsShared(bool shared);
    void setIncludeInTodosChecked(bool checked);
    void setFocusToggleVisible(bool visible);

signals:
    void focusToggleClicked();
    void notebookChipClicked();
    void copyAsPlainTextRequested();
    void copyAsMarkdownRequested();
    void copyAsHtmlRequested();
    void shareRequested();
    void historyRequested();
    void includeInTodosToggled(bool enabled);
    void moveToNotebookRequested();
    void exportRequested();
    void printRequested();
    void deleteRequested();

private:
    void updateShareButton();
    void showUpdatedAt();

    QToolButton* sidebarToggle = nullptr;
    QPushButton* notebookChip = nullptr;
    QLabel* metaLabel = nullptr;
    QToolButton* copyButton = nullptr;
    QToolButton* shareButton = nullptr;
    QToolButton* historyButton = nullptr;
    QToolButton* moreButton = nullptr;
    QMenu* copyMenu = nullptr;
    QMenu* moreMenu = nullptr;
    QAction* includeInTodosAction = nullptr;
    QAction* moveToNotebookAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* moveToTrashAction = nullptr;
    QTimer* metaClock = nullptr;
    QDateTime updatedAt;
    bool focusMode = false;
    bool canShare = false;
    bool isShared = false;
    bool isEditorActive = false;
};
