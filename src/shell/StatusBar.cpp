/*
 * Lays out the window's status bar and turns reports from the editor and the sync engine into
 * text, a glyph and a tooltip. The editor's save state and word count are stored first, and one
 * label is then rebuilt from both, so they may arrive in any order. Sync states are mapped to an
 * indicator and passed to the icon, which may hold a change back briefly while the tooltip changes
 * at once. The notice about a replaced note follows the engine's list, and opening the history
 * from it shortens that list again.
 */
#include "shell/StatusBar.h"

#include "document/Style.h"
#include "hub/AppState.h"
#include "screens/VersionHistoryDialog.h"

#include <QApplication>
#include <QPalette>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int kSavingDelayMs = 1500;
constexpr int kSyncingHoldMs = 600;
// The colour of the sync problem glyph and of a conflict in the note list: it reads on
// light and dark windows alike.
const char* const kNoticeColour = "#e07a6b";

} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent)
{
    setStyleSheet(Style::statusBarStylesheet());
    // A style sheet's colour and size do not pass on to child widgets: the labels take
    // the status bar's muted 9-point text themselves.
    const QString labelStyle =
        QStringLiteral("color: %1; font-size: 9pt;").arg(QLatin1String(Style::Color::Muted));

    m_notebookLabel = new QLabel(tr("All Notes"), this);
    m_notebookLabel->setObjectName(QStringLiteral("notebookLabel"));
    m_notebookLabel->setStyleSheet(labelStyle);
    // Plain text, so that a notebook name containing markup is shown as typed.
    m_notebookLabel->setTextFormat(Qt::PlainText);
    addWidget(m_notebookLabel, 1);

    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setStyleSheet(labelStyle);
    m_progressLabel->setTextFormat(Qt::PlainText);
    m_progressLabel->hide();
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // An empty range makes the bar a busy indicator, with no percentage to report.
    m_progressBar->setRange(0, 0);
    m_progressBar->setMaximumWidth(100);
    m_progressBar->setMaximumHeight(14);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();

    m_editorInfoLabel = new QLabel(this);
    m_editorInfoLabel->setObjectName(QStringLiteral("editorInfoLabel"));
    m_editorInfoLabel->setStyleSheet(labelStyle);
    m_editorInfoLabel->setTextFormat(Qt::PlainText);
    m_separatorLabel = new QLabel(QStringLiteral("\u00B7"), this);
    m_separatorLabel->setObjectName(QStringLiteral("separatorLabel"));
    m_separatorLabel->setStyleSheet(labelStyle);
    m_separatorLabel->hide();

    m_syncCloudIcon = new SyncCloudIcon(this);
    m_syncCloudIcon->setObjectName(QStringLiteral("syncCloudIcon"));
    m_syncCloudIcon->setToolTip(tr("Not signed in"));

    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("syncNoticeLabel"));
    m_noticeLabel->setStyleSheet(QStringLiteral("font-size: 9pt;"));
    // The link needs rich text, so showSyncNotice has to escape the note's title.
    m_noticeLabel->setTextFormat(Qt::RichText);
    m_noticeLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_noticeLabel->setToolTip(tr("Open Version History"));
    m_noticeLabel->hide();
    connect(m_noticeLabel, &QLabel::linkActivated, this, [this] {
        // The id is read when the link is used, not when it is connected, because the notice may
        // have moved on to another note since.
        if (!m_noticeNoteId.isEmpty())
            emit syncNoticeActivated(m_noticeNoteId);
    });

    // Permanent widgets stay visible beside a temporary message, unlike the notebook label added
    // with addWidget. They appear in the order they are added here.
    addPermanentWidget(m_noticeLabel);
    addPermanentWidget(m_progressLabel);
    addPermanentWidget(m_progressBar);
    addPermanentWidget(m_editorInfoLabel);
    addPermanentWidget(m_separatorLabel);
    addPermanentWidget(m_syncCloudIcon);

    m_savedTimer = new QTimer(this);
    m_savedTimer->setObjectName(QStringLiteral("savedTimer"));
    m_savedTimer->setSingleShot(true);
    m_savedTimer->setInterval(kSavingDelayMs);
    connect(m_savedTimer, &QTimer::timeout, this, [this] {
        m_editorState = 1;
        refreshEditorInfo();
    });
}

// A negative count shows the name alone; zero is a real count. "Work" with 1 gives "Work (1
// note)", with 0 "Work (0 notes)".
void StatusBar::setNotebookInfo(const QString& name, int count)
{
    if (count < 0) {
        m_notebookLabel->setText(name);
        return;
    }
    // One arg call with three values replaces them in a single pass, so a name that itself
    // contains "%2" is left intact.
    m_notebookLabel->setText(QStringLiteral("%1 (%2 %3)")
                                 .arg(name, QString::number(count), count == 1 ? tr("note") : tr("notes")));
}

void StatusBar::setWordCount(int count)
{
    m_wordCount = count;
    refreshEditorInfo();
}

void StatusBar::setSavedState(bool saved)
{
    if (saved) {
        // A timeout still waiting would otherwise turn "Saved" back into "Saving...".
        m_savedTimer->stop();
        m_editorState = 2;
    } else {
        // Only "Saved" is withdrawn by a new edit. A "Saving..." already on show stays, so it does
        // not flicker while edits keep coming.
        if (m_editorState == 2)
            m_editorState = 0;
        // Starting a running timer begins the full delay again: with edits reported at 0 and 1000
        // ms, "Saving..." appears at 2500 ms.
        m_savedTimer->start();
    }
    refreshEditorInfo();
}

void StatusBar::setSyncState(StatusBar::SyncIndicator indicator, const QString& tooltip)
{
    m_syncCloudIcon->setState(indicator);
    // The state's own tooltip is kept apart from the notice, so the combined text can be rebuilt
    // without old notices piling up in it.
    m_syncTooltip = tooltip;
    refreshSyncTooltip();
}

void StatusBar::refreshSyncTooltip()
{
    const QString notice = syncNoticeText();
    m_syncCloudIcon->setToolTip(notice.isEmpty() ? m_syncTooltip
                                                 : m_syncTooltip + QLatin1Char('\n') + notice);
}

QString StatusBar::syncNoticeText() const
{
    // The id decides, not the title: an untitled note still gets its notice, with a substitute
    // title from the engine.
    if (m_noticeNoteId.isEmpty())
        return QString();
    return SyncEngine::replacedNoteNotice({m_noticeNoteId, m_noticeTitle});
}

void StatusBar::showSyncNotice(const QString& noteId, const QString& noteTitle)
{
    m_noticeNoteId = noteId;
    m_noticeTitle = noteTitle;
    const QString text = syncNoticeText();
    m_noticeLabel->setText(text.isEmpty() ? QString()
                                          : QStringLiteral("<a href=\"history\" style=\"color: %1;\">%2</a>")
                                                .arg(kNoticeColour, text.toHtmlEscaped()));
    m_noticeLabel->setVisible(!text.isEmpty());
    refreshSyncTooltip();
}

// Call it once for each bar: a second call would connect everything again, and one click would
// then open two dialogs.
void StatusBar::followSyncNotices(AppState* state, QWidget* window)
{
    SyncEngine* engine = state ? state->syncEngine() : nullptr;
    if (!engine)
        return;
    const auto show = [this, engine] {
        const QList<SyncEngine::ReplacedNote> replaced = engine->replacedNotes();
        // The engine appends, so the last entry is the latest replacement. After notes A and B
        // were replaced the notice names B; dismissing B brings A forward.
        if (replaced.isEmpty())
            showSyncNotice(QString(), QString());
        else
            showSyncNotice(replaced.last().noteId, replaced.last().title);
    };
    connect(engine, &SyncEngine::replacedNotesChanged, this, show);
    // With the window as context, the connection ends when the window is destroyed, so the dialog
    // never gets a dead parent.
    connect(this, &StatusBar::syncNoticeActivated, window, [state, window](const QString& noteId) {
        auto* dialog = new VersionHistoryDialog(state, noteId, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // show() does not block, so this runs at once. The engine then signals its changed list,
        // which runs the lambda above and clears the notice or moves it to the next note.
        if (SyncEngine* sync = state->syncEngine())
            sync->dismissReplacedNote(noteId);
    });
    // Picks up notes that were replaced before this bar was connected.
    show();
}

void StatusBar::showProgress(const QString& text)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
    m_progressBar->show();
}

void StatusBar::hideProgress()
{
    m_progressLabel->hide();
    m_progressBar->hide();
}

void StatusBar::showBrief(const QString& text, int ms)
{
    // The progress widgets are permanent and would stay visible beside the message, so they are
    // hidden first.
    hideProgress();
    showMessage(text, ms);
}

StatusBar::SyncIndicator StatusBar::indicatorFor(SyncEngine::SyncState state)
{
    switch (state) {
    case SyncEngine::Idle:
        return SyncIndicator::Synced;
    case SyncEngine::Pending:
        return SyncIndicator::Pending;
    case SyncEngine::Syncing:
        return SyncIndicator::Syncing;
    case SyncEngine::Error:
        return SyncIndicator::Error;
    case SyncEngine::Offline:
        return SyncIndicator::Offline;
    }
    // Reached only by a value outside the enumeration.
    return SyncIndicator::Synced;
}

void StatusBar::showSyncEngineState(SyncEngine::SyncState state)
{
    setSyncState(indicatorFor(state), SyncEngine::stateDisplayName(state));
}

void StatusBar::showSignInState(bool signedIn, const SyncEngine* engine)
{
    if (!signedIn)
        setSyncState(SyncIndicator::SignedOut, tr("Not signed in"));
    else if (engine)
        showSyncEngineState(engine->state());
    else
        setSyncState(SyncIndicator::Synced, tr("Signed in"));
}

// State 2 with 120 words gives "Saved   ·   Words: 120"; state 0 gives the words alone. With state
// 0 and no count yet the text is empty, and the separator goes too.
void StatusBar::refreshEditorInfo()
{
    QStringList parts;
    if (m_editorState == 1)
        parts.append(tr("Saving..."));
    else if (m_editorState == 2)
        parts.append(tr("Saved"));
    if (m_wordCount >= 0)
        parts.append(tr("Words: %1").arg(m_wordCount));
    const QString text = parts.join(QStringLiteral("   \u00B7   "));
    m_editorInfoLabel->setText(text);
    m_separatorLabel->setVisible(!text.isEmpty());
}

SyncCloudIcon::SyncCloudIcon(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // A fixed width keeps the neighbouring labels still when the glyph changes.
    setFixedWidth(24);
    setTextFormat(Qt::PlainText);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setObjectName(QStringLiteral("holdTimer"));
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kSyncingHoldMs);
    QObject::connect(m_holdTimer, &QTimer::timeout, this, [this] {
        // With nothing waiting, the syncing glyph stays: the run has outlasted the hold, and its
        // end state will be applied directly by setState.
        if (m_pendingIndicator) {
            const StatusBar::SyncIndicator next = *m_pendingIndicator;
            m_pendingIndicator.reset();
            apply(next);
        }
    });
    apply(StatusBar::SyncIndicator::SignedOut);
}

// Syncing at 0 ms, Synced at 200 and Error at 400 shows the syncing glyph until 600, then Error;
// Synced is never drawn.
void SyncCloudIcon::setState(StatusBar::SyncIndicator indicator)
{
    if (indicator == StatusBar::SyncIndicator::Syncing) {
        // A state left waiting belongs to the run before. Kept, it would replace the syncing glyph
        // of the new run when the restarted hold ends.
        m_pendingIndicator.reset();
        apply(indicator);
        m_holdTimer->start();
        return;
    }
    if (m_holdTimer->isActive()) {
        m_pendingIndicator = indicator;
        return;
    }
    apply(indicator);
}

// Draws at once, regardless of the hold. Since the indicator is recorded here, indicator() tells
// what is on show, not what was last asked for.
void SyncCloudIcon::apply(StatusBar::SyncIndicator indicator)
{
    m_currentIndicator = indicator;
    setText(QString(glyphFor(indicator)));
    setStyleSheet(QStringLiteral("font-family: 'Material Icons'; font-size: 17px; color: %1;")
                      .arg(colourFor(indicator).name()));
}

// Mixes each channel linearly: t = 0 gives a, t = 1 gives b, and t must stay between them to keep
// channels in range. Fractions are cut off: black and white at 0.55 give 140.25, so 140. The
// result is opaque whatever the inputs' alpha.
QColor SyncCloudIcon::blend(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](int x, int y) { return static_cast<int>(x * (1.0 - t) + y * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), 255);
}

// These are private-use code points, which mean something only in the icon font that apply sets in
// the style sheet.
QChar SyncCloudIcon::glyphFor(StatusBar::SyncIndicator indicator)
{
    switch (indicator) {
    case StatusBar::SyncIndicator::SignedOut:
        return QChar(0xE2BD);
    case StatusBar::SyncIndicator::Synced:
        return QChar(0xE2BF);
    case StatusBar::SyncIndicator::Pending:
        return QChar(0xE2C2);
    case StatusBar::SyncIndicator::Syncing:
        return QChar(0xE2C3);
    case StatusBar::SyncIndicator::Error:
        return QChar(0xE629);
    case StatusBar::SyncIndicator::Offline:
        return QChar(0xE2C1);
    }
    return QChar(0xE2BD);
}

QColor SyncCloudIcon::colourFor(StatusBar::SyncIndicator indicator) const
{
    // The icon's own palette takes on the colour its style sheet names, so blending
    // from it would fade the icon a little more with every change. The application
    // palette is what the icon's palette holds before that, and follows the theme.
    const QPalette base = QApplication::palette(this);
    const QColor text = base.color(QPalette::WindowText);
    const QColor window = base.color(QPalette::Window);
    // The blended colours move from the text towards the window background, so a larger share
    // looks fainter: 0.55 for signed out, 0.45 for offline, 0.2 while changes wait or are sent.
    // Synced and Error keep fixed colours in every theme.
    switch (indicator) {
    case StatusBar::SyncIndicator::SignedOut:
        return blend(text, window, 0.55);
    case StatusBar::SyncIndicator::Synced:
        return QColor(82, 176, 122);
    case StatusBar::SyncIndicator::Pending:
    case StatusBar::SyncIndicator::Syncing:
        return blend(text, window, 0.2);
    case StatusBar::SyncIndicator::Error:
        // The same colour as kNoticeColour; change both together to keep the icon and the notice
        // matching.
        return QColor(224, 122, 107);
    case StatusBar::SyncIndicator::Offline:
        return blend(text, window, 0.45);
    }
    return blend(text, window, 0.55);
}
