#include "shell/StatusBar.h"

#include "document/Style.h"

#include <QApplication>
#include <QPalette>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int kSavingDelayMs = 1500;
constexpr int kSyncingHoldMs = 600;

} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent)
{
    setStyleSheet(Style::statusBarStylesheet());
    // A style sheet's colour and size do not pass on to child widgets: the labels take
    // the status bar's muted 9-point text themselves.
    const QString labelStyle =
        QStringLiteral("color: %1; font-size: 9pt;").arg(QLatin1String(Style::Color::Muted));

    notebookLabel = new QLabel(tr("All Notes"), this);
    notebookLabel->setObjectName(QStringLiteral("notebookLabel"));
    notebookLabel->setStyleSheet(labelStyle);
    notebookLabel->setTextFormat(Qt::PlainText);
    addWidget(notebookLabel, 1);

    progressLabel = new QLabel(this);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setStyleSheet(labelStyle);
    progressLabel->setTextFormat(Qt::PlainText);
    progressLabel->hide();
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 0);
    progressBar->setMaximumWidth(100);
    progressBar->setMaximumHeight(14);
    progressBar->setTextVisible(false);
    progressBar->hide();

    editorInfoLabel = new QLabel(this);
    editorInfoLabel->setObjectName(QStringLiteral("editorInfoLabel"));
    editorInfoLabel->setStyleSheet(labelStyle);
    editorInfoLabel->setTextFormat(Qt::PlainText);
    separatorLabel = new QLabel(QStringLiteral("\u00B7"), this);
    separatorLabel->setObjectName(QStringLiteral("separatorLabel"));
    separatorLabel->setStyleSheet(labelStyle);
    separatorLabel->hide();

    syncCloudIcon = new SyncCloudIcon(this);
    syncCloudIcon->setObjectName(QStringLiteral("syncCloudIcon"));
    syncCloudIcon->setToolTip(tr("Not signed in"));

    addPermanentWidget(progressLabel);
    addPermanentWidget(progressBar);
    addPermanentWidget(editorInfoLabel);
    addPermanentWidget(separatorLabel);
    addPermanentWidget(syncCloudIcon);

    savedTimer = new QTimer(this);
    savedTimer->setObjectName(QStringLiteral("savedTimer"));
    savedTimer->setSingleShot(true);
    savedTimer->setInterval(kSavingDelayMs);
    connect(savedTimer, &QTimer::timeout, this, [this] {
        editorState = 1;
        refreshEditorInfo();
    });
}

void StatusBar::setNotebookInfo(const QString& name, int count)
{
    if (count < 0) {
        notebookLabel->setText(name);
        return;
    }
    notebookLabel->setText(QStringLiteral("%1 (%2 %3)")
                               .arg(name, QString::number(count), count == 1 ? tr("note") : tr("notes")));
}

void StatusBar::setWordCount(int count)
{
    wordCount = count;
    refreshEditorInfo();
}

void StatusBar::setSavedState(bool saved)
{
    if (saved) {
        savedTimer->stop();
        editorState = 2;
    } else {
        if (editorState == 2)
            editorState = 0;
        savedTimer->start();
    }
    refreshEditorInfo();
}

void StatusBar::setSyncState(StatusBar::SyncIndicator indicator, const QString& tooltip)
{
    syncCloudIcon->setState(indicator);
    syncCloudIcon->setToolTip(tooltip);
}

void StatusBar::showProgress(const QString& text)
{
    progressLabel->setText(text);
    progressLabel->show();
    progressBar->show();
}

void StatusBar::hideProgress()
{
    progressLabel->hide();
    progressBar->hide();
}

void StatusBar::showBrief(const QString& text, int ms)
{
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

void StatusBar::refreshEditorInfo()
{
    QStringList parts;
    if (editorState == 1)
        parts.append(tr("Saving..."));
    else if (editorState == 2)
        parts.append(tr("Saved"));
    if (wordCount >= 0)
        parts.append(tr("Words: %1").arg(wordCount));
    const QString text = parts.join(QStringLiteral("   \u00B7   "));
    editorInfoLabel->setText(text);
    separatorLabel->setVisible(!text.isEmpty());
}

SyncCloudIcon::SyncCloudIcon(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setFixedWidth(24);
    setTextFormat(Qt::PlainText);
    holdTimer = new QTimer(this);
    holdTimer->setObjectName(QStringLiteral("holdTimer"));
    holdTimer->setSingleShot(true);
    holdTimer->setInterval(kSyncingHoldMs);
    QObject::connect(holdTimer, &QTimer::timeout, this, [this] {
        if (pendingIndicator) {
            const StatusBar::SyncIndicator next = *pendingIndicator;
            pendingIndicator.reset();
            apply(next);
        }
    });
    apply(StatusBar::SyncIndicator::SignedOut);
}

void SyncCloudIcon::setState(StatusBar::SyncIndicator indicator)
{
    if (indicator == StatusBar::SyncIndicator::Syncing) {
        pendingIndicator.reset();
        apply(indicator);
        holdTimer->start();
        return;
    }
    if (holdTimer->isActive()) {
        pendingIndicator = indicator;
        return;
    }
    apply(indicator);
}

void SyncCloudIcon::apply(StatusBar::SyncIndicator indicator)
{
    currentIndicator = indicator;
    setText(QString(glyphFor(indicator)));
    setStyleSheet(QStringLiteral("font-family: 'Material Icons'; font-size: 17px; color: %1;")
                      .arg(colourFor(indicator).name()));
}

QColor SyncCloudIcon::blend(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](int x, int y) { return static_cast<int>(x * (1.0 - t) + y * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), 255);
}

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
    switch (indicator) {
    case StatusBar::SyncIndicator::SignedOut:
        return blend(text, window, 0.55);
    case StatusBar::SyncIndicator::Synced:
        return QColor(82, 176, 122);
    case StatusBar::SyncIndicator::Pending:
    case StatusBar::SyncIndicator::Syncing:
        return blend(text, window, 0.2);
    case StatusBar::SyncIndicator::Error:
        return QColor(224, 122, 107);
    case StatusBar::SyncIndicator::Offline:
        return blend(text, window, 0.45);
    }
    return blend(text, window, 0.55);
}
