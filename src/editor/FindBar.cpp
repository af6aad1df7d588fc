/*
 * Searches the text of an editor from a small bar, highlights the matches and steps through them.
 * Typing starts a short timer whose timeout calls refresh, while opening the bar, toggling the
 * case button and stepping cancel that timer and search at once. Each search first rebuilds the
 * list of match positions together with the highlights, then moves the editor's selection, and
 * updates the counter last, because the counter is worked out from both. Closing the bar removes
 * the highlights but keeps the query for next time. The editor pointer is tested before use, so
 * without an editor the bar finds nothing.
 */
#include "editor/FindBar.h"

#include "document/Style.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// Material Icons code points: upward arrow, downward arrow, close.
const QString kArrowUp = QString(QChar(0xE316));
const QString kArrowDown = QString(QChar(0xE313));
const QString kClose = QString(QChar(0xE5CD));

// The button takes no focus, so a click on it leaves the caret in the query field and typing can
// go on.
QToolButton* makeIconButton(const QString& glyph, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(18);
    button->setFont(font);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(26, 26);
    return button;
}

} // namespace

FindBar::FindBar(QTextEdit* editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    m_queryInput = new QLineEdit(this);
    m_queryInput->setObjectName(QStringLiteral("queryInput"));
    m_queryInput->setPlaceholderText(tr("Find in note"));
    m_queryInput->setClearButtonEnabled(true);
    Style::Font::applyRole(m_queryInput, Style::Font::Role::Body);
    // The filter sees Return and Escape before the field does, which lets eventFilter turn them
    // into stepping and closing.
    m_queryInput->installEventFilter(this);
    layout->addWidget(m_queryInput, 1);

    m_counterLabel = new QLabel(this);
    m_counterLabel->setObjectName(QStringLiteral("counterLabel"));
    Style::Font::applyRole(m_counterLabel, Style::Font::Role::Caption);
    m_counterLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(Style::Color::Muted)));
    layout->addWidget(m_counterLabel);

    m_matchCaseButton = new QToolButton(this);
    m_matchCaseButton->setObjectName(QStringLiteral("matchCaseButton"));
    m_matchCaseButton->setText(QStringLiteral("Aa"));
    m_matchCaseButton->setToolTip(tr("Match case"));
    m_matchCaseButton->setCheckable(true);
    m_matchCaseButton->setAutoRaise(true);
    m_matchCaseButton->setFocusPolicy(Qt::NoFocus);
    m_matchCaseButton->setFixedSize(26, 26);
    Style::Font::applyRole(m_matchCaseButton, Style::Font::Role::Caption);
    layout->addWidget(m_matchCaseButton);

    QToolButton* previousButton = makeIconButton(kArrowUp, tr("Previous match"), this);
    QToolButton* nextButton = makeIconButton(kArrowDown, tr("Next match"), this);
    QToolButton* closeButton = makeIconButton(kClose, tr("Close"), this);
    connect(previousButton, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(nextButton, &QToolButton::clicked, this, &FindBar::findNext);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);
    layout->addWidget(previousButton);
    layout->addWidget(nextButton);
    layout->addWidget(closeButton);

    m_findDebounceTimer = new QTimer(this);
    m_findDebounceTimer->setSingleShot(true);
    m_findDebounceTimer->setInterval(150);
    // Typing restarts the delay, so a burst of keystrokes rescans the document once.
    connect(m_queryInput, &QLineEdit::textChanged, m_findDebounceTimer, qOverload<>(&QTimer::start));
    connect(m_findDebounceTimer, &QTimer::timeout, this, &FindBar::refresh);
    // A new case setting searches at once. Dropping the pending timer first avoids a second,
    // identical scan shortly after.
    connect(m_matchCaseButton, &QToolButton::toggled, this, [this] {
        cancelPendingSearch();
        refresh();
    });

    // Hidden explicitly, so that showing the parent window does not open the bar and isHidden()
    // tells open from closed.
    hide();
}

// The bar's background and top border are painted here rather than by a style sheet:
// a style sheet fixes the palette its widget's children see at the moment it is set,
// and after a live theme switch the field would stay white on a dark window.
void FindBar::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    const bool dark = Style::Color::isDark();
    QPainter painter(this);
    painter.fillRect(rect(),
                     QColor(QLatin1String(dark ? Style::Color::DarkSurface : Style::Color::LightSurface)));
    // Drawn after the background, as a strip one pixel high over its top edge; in the other order
    // the fill would cover it.
    painter.fillRect(QRect(0, 0, width(), 1),
                     QColor(QLatin1String(dark ? Style::Color::DarkBorder : Style::Color::LightBorder)));
}

void FindBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // The highlights take the new theme's colour once the editor has its text again.
    if (isVisible() && !m_queryInput->text().isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The bar may have been closed between the posting and the call; highlighting then
                // would leave marks that no open bar clears.
                if (isVisible()) {
                    highlightMatches(m_queryInput->text());
                    updateCounter();
                }
            },
            Qt::QueuedConnection);
}

// Opens the bar, or returns to it when it is already open, with the query selected so that typing
// replaces it.
void FindBar::activate()
{
    if (m_editor) {
        // A selection within one paragraph is what the user wants to find; one
        // across paragraphs cannot be typed into the field, so the last query stays.
        const QString selected = m_editor->textCursor().selectedText();
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            m_queryInput->setText(selected);
    }
    show();
    m_queryInput->selectAll();
    m_queryInput->setFocus();
    // Must come after setText above, which restarts the timer through textChanged; otherwise the
    // same search would run again when the timer fires.
    cancelPendingSearch();
    refresh();
}

// Closes the bar without touching the focus, which dismiss adds. The timer is stopped first, as a
// late timeout would bring the highlights back behind a hidden bar.
void FindBar::reset()
{
    cancelPendingSearch();
    hide();
    if (m_editor)
        m_editor->setExtraSelections({});
    m_matchStartPositions.clear();
    m_counterLabel->clear();
}

void FindBar::dismiss()
{
    reset();
    if (m_editor)
        m_editor->setFocus();
}

// Stepping through matches needs the bar that shows and clears them: with the bar
// closed, Find Next and Find Previous open it instead.
void FindBar::findNext()
{
    // isHidden() asks whether the bar itself was closed; it stays false for an open bar whose
    // window is not on screen at the moment.
    if (isHidden()) {
        activate();
        return;
    }
    step(true);
}

void FindBar::findPrevious()
{
    if (isHidden()) {
        activate();
        return;
    }
    step(false);
}

void FindBar::setSearchDelay(int milliseconds)
{
    m_findDebounceTimer->setInterval(milliseconds);
}

int FindBar::searchDelay() const
{
    return m_findDebounceTimer->interval();
}

QTextDocument::FindFlags FindBar::findFlags(bool backward) const
{
    QTextDocument::FindFlags flags;
    if (m_matchCaseButton->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (backward)
        flags |= QTextDocument::FindBackward;
    return flags;
}

// Rebuilds the match positions and the highlights together, so the two agree. An empty query
// leaves both empty, which is how clearing the field removes the old marks.
void FindBar::highlightMatches(const QString& query)
{
    // Cleared before the editor is checked, so that no stale positions reach the counter when
    // there is no editor.
    m_matchStartPositions.clear();
    if (!m_editor)
        return;

    QList<QTextEdit::ExtraSelection> selections;
    if (!query.isEmpty()) {
        QTextCharFormat highlight;
        highlight.setBackground(QColor(QLatin1String(Style::Color::isDark() ? Style::Color::DarkSelected
                                                                            : Style::Color::LightSelected)));
        QTextDocument* document = m_editor->document();
        QTextCursor cursor(document);
        while (true) {
            // Each search starts at the end of the previous hit, so matches never overlap.
            cursor = document->find(query, cursor, findFlags(false));
            // A null cursor means that no further match exists, which ends the loop. Searching
            // "aa" in "aaaa" records 0 and 2, then stops.
            if (cursor.isNull())
                break;
            m_matchStartPositions.append(cursor.selectionStart());
            QTextEdit::ExtraSelection selection;
            selection.cursor = cursor;
            selection.format = highlight;
            selections.append(selection);
        }
    }
    m_editor->setExtraSelections(selections);
}

// Searches for the current query and selects a match near the caret. When nothing matches, the
// editor's selection stays where it was.
void FindBar::refresh()
{
    const QString query = m_queryInput->text();
    highlightMatches(query);
    if (m_editor && !query.isEmpty() && !m_matchStartPositions.isEmpty()) {
        QTextDocument* document = m_editor->document();
        // From the selection's start, so the match already selected stays selected
        // while it still fits the lengthened query.
        QTextCursor from = m_editor->textCursor();
        // Setting the position drops the selection. With "no" selected at 10 to 12 and the query
        // grown to "not", the search starts at 10 and finds the same word again; a search from the
        // selection itself would start at 12 and skip it.
        from.setPosition(from.selectionStart());
        QTextCursor hit = document->find(query, from, findFlags(false));
        // Nothing from here to the end of the text, so the search starts over from the top.
        if (hit.isNull())
            hit = document->find(query, QTextCursor(document), findFlags(false));
        if (!hit.isNull()) {
            m_editor->setTextCursor(hit);
            m_editor->ensureCursorVisible();
        }
    }
    updateCounter();
}

// Moves to the next or previous match, going round at the ends of the text; with a single match it
// comes back to that one.
void FindBar::step(bool forward)
{
    cancelPendingSearch();
    const QString query = m_queryInput->text();
    if (query.isEmpty() || !m_editor)
        return;

    // Scanned again on each step, because the text may have been edited since the last search and
    // the stored positions would be out of date.
    highlightMatches(query);
    if (m_matchStartPositions.isEmpty()) {
        updateCounter();
        return;
    }

    QTextDocument* document = m_editor->document();
    // The search leaves from the current selection, forward past its end or backward before its
    // start, so the match already selected is not found again straight away.
    QTextCursor hit = document->find(query, m_editor->textCursor(), findFlags(!forward));
    if (hit.isNull()) {
        // A new cursor stands at the start of the document, which suits a forward search; a
        // backward one has to begin at the end.
        QTextCursor wrapFrom(document);
        if (!forward)
            wrapFrom.movePosition(QTextCursor::End);
        hit = document->find(query, wrapFrom, findFlags(!forward));
    }
    if (!hit.isNull()) {
        m_editor->setTextCursor(hit);
        m_editor->ensureCursorVisible();
    }
    updateCounter();
}

void FindBar::cancelPendingSearch()
{
    m_findDebounceTimer->stop();
}

// Call it after both the match list and the editor's selection are up to date, since the number
// shown is the place of the selection's start in that list.
void FindBar::updateCounter()
{
    if (m_queryInput->text().isEmpty()) {
        m_counterLabel->clear();
        return;
    }
    if (m_matchStartPositions.isEmpty()) {
        m_counterLabel->setText(tr("No results"));
        return;
    }
    const int count = m_matchStartPositions.size();
    // With matches at 4, 20 and 31 and a selection starting at 20, the index is 1 and the label
    // reads "2 of 3". In "aaa" the query "aa" counts the match at 0; with the caret at 1, refresh
    // selects the one at 1, which is not in the list, so the index is -1.
    const int index = m_editor ? m_matchStartPositions.indexOf(m_editor->textCursor().selectionStart()) : -1;
    if (index >= 0)
        m_counterLabel->setText(tr("%1 of %2").arg(index + 1).arg(count));
    else
        // The selection is an occurrence that overlaps a counted one: say how many, not which.
        m_counterLabel->setText(count == 1 ? tr("%n match", nullptr, count)
                                           : tr("%n matches", nullptr, count));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_queryInput && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            dismiss();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return steps forward and Shift+Return backward. The step cancels a search still
            // waiting on the timer and uses the text as typed so far.
            step(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles an Escape that reaches the bar itself; the one typed in the query field is already
// consumed by eventFilter.
void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}
