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

protected:
    void changeEvent(QEvent* event) override;

private:
    // Paints the icons and the notebook chip in the colours of the palette now in
    // effect; run at construction and again whenever the theme changes.
    void applyLook();
    void updateShareButton();
    void showUpdatedAt();

    QToolButton* m_sidebarToggle = nullptr;
    QPushButton* m_notebookChip = nullptr;
    QLabel* m_metaLabel = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_shareButton = nullptr;
    QToolButton* m_historyButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    QMenu* m_copyMenu = nullptr;
    QMenu* m_moreMenu = nullptr;
    QAction* m_includeInTodosAction = nullptr;
    QAction* m_moveToNotebookAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_moveToTrashAction = nullptr;
    QTimer* m_metaClock = nullptr;
    QDateTime m_updatedAt;
    bool m_focusMode = false;
    bool m_canShare = false;
    bool m_isShared = false;
    bool m_isEditorActive = false;
};
