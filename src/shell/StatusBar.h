#pragma once

#include "sync/SyncEngine.h"

#include <QLabel>
#include <QStatusBar>
#include <QString>

#include <optional>

class AppState;
class QProgressBar;
class QTimer;
class SyncCloudIcon;

// The status bar of the main window and of every note window: the notebook with its
// note count, an optional busy text, the editor's save state and word count, and the
// sync icon. Brief confirmations use the standard message area.
class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    // What the sync icon shows.
    enum class SyncIndicator : int {
        SignedOut = 0,
        Synced = 1,
        Pending = 2,
        Syncing = 3,
        Error = 4,
        Offline = 5,
    };

    explicit StatusBar(QWidget* parent = nullptr);

    void setNotebookInfo(const QString& name, int count);
    void setWordCount(int count);
    void setSavedState(bool saved);
    void setSyncState(StatusBar::SyncIndicator indicator, const QString& tooltip);
    void showProgress(const QString& text);
    void hideProgress();
    void showBrief(const QString& text, int ms);

    // The one rule by which every window turns the sync engine's state, or the
    // sign-in state, into what the icon shows.
    static SyncIndicator indicatorFor(SyncEngine::SyncState state);
    void showSyncEngineState(SyncEngine::SyncState state);
    // Signed out shows the plain cloud; signed in shows the engine's state, or
    // "Signed in" when there is no engine.
    void showSignInState(bool signedIn, const SyncEngine* engine);

    // Tells of a note whose text here the sync replaced with another computer's, until
    // the user opens that note's version history from the notice; an empty id clears it.
    void showSyncNotice(const QString& noteId, const QString& noteTitle);
    QString syncNoticeNoteId() const { return m_noticeNoteId; }
    QString syncNoticeText() const;
    // Keeps the notice in step with the engine's replaced notes; activating it opens the
    // note's version history and marks the notice as seen.
    void followSyncNotices(AppState* state, QWidget* window);

    SyncCloudIcon* syncIcon() const { return m_syncCloudIcon; }

signals:
    void syncNoticeActivated(const QString& noteId);

private:
    void refreshEditorInfo();
    void refreshSyncTooltip();

    QLabel* m_notebookLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_editorInfoLabel = nullptr;
    QLabel* m_separatorLabel = nullptr;
    SyncCloudIcon* m_syncCloudIcon = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QString m_noticeNoteId;
    QString m_noticeTitle;
    QString m_syncTooltip;
    // 0 nothing to show, 1 saving, 2 saved.
    int m_editorState = 0;
    // -1 until the editor reports a count.
    int m_wordCount = -1;
    // Runs from each report of unsaved changes; a save not reported by the time it
    // fires is shown as still under way.
    QTimer* m_savedTimer = nullptr;
};

// The sync state as one glyph of the Material Icons font. The syncing glyph stays for
// at least 600 ms, so that a quick run is seen at all; whatever is asked for meanwhile
// is shown when the hold ends, the last request winning.
class SyncCloudIcon : public QLabel
{
public:
    explicit SyncCloudIcon(QWidget* parent = nullptr);

    void setState(StatusBar::SyncIndicator indicator);
    void apply(StatusBar::SyncIndicator indicator);
    static QColor blend(const QColor& a, const QColor& b, double t);

    StatusBar::SyncIndicator indicator() const { return m_currentIndicator; }
    static QChar glyphFor(StatusBar::SyncIndicator indicator);

private:
    QColor colourFor(StatusBar::SyncIndicator indicator) const;

    StatusBar::SyncIndicator m_currentIndicator = StatusBar::SyncIndicator::SignedOut;
    std::optional<StatusBar::SyncIndicator> m_pendingIndicator;
    QTimer* m_holdTimer = nullptr;
};
