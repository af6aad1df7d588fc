#include "editor/FindBar.h"

#include "document/Style.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace
{

// Material Icons code points: upward arrow, downward arrow, close.
const QString kArrowUp = QString(QChar(0xE316));
const QString kArrowDown = QString(QChar(0xE313));
const QString kClose = QString(QChar(0xE5CD));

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

FindBar::FindBar(QTextEdit* editor, QWidget* parent) : QWidget(parent), editor(editor)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    queryInput = new QLineEdit(this);
    queryInput->setObjectName(QStringLiteral("queryInput"));
    queryInput->setPlaceholderText(tr("Find in note"));
    queryInput->setClearButtonEnabled(true);
    Style::Font::applyRole(queryInput, Style::Font::Role::Body);
    queryInput->installEventFilter(this);
    layout->addWidget(queryInput, 1);

    counterLabel = new QLabel(this);
    counterLabel->setObjectName(QStringLiteral("counterLabel"));
    Style::Font::applyRole(counterLabel, Style::Font::Role::Caption);
    counterLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(Style::Color::Muted)));
    layout->addWidget(counterLabel);

    matchCaseButton = new QToolButton(this);
    matchCaseButton->setObjectName(QStringLiteral("matchCaseButton"));
    matchCaseButton->setText(QStringLiteral("Aa"));
    matchCaseButton->setToolTip(tr("Match case"));
    matchCaseButton->setCheckable(true);
    matchCaseButton->setAutoRaise(true);
    matchCaseButton->setFocusPolicy(Qt::NoFocus);
    matchCaseButton->setFixedSize(26, 26);
    Style::Font::applyRole(matchCaseButton, Style::Font::Role::Caption);
    layout->addWidget(matchCaseButton);

    QToolButton* previousButton = makeIconButton(kArrowUp, tr("Previous match"), this);
    QToolButton* nextButton = makeIconButton(kArrowDown, tr("Next match"), this);
    QToolButton* closeButton = makeIconButton(kClose, tr("Close"), this);
    connect(previousButton, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(nextButton, &QToolButton::clicked, this, &FindBar::findNext);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);
    layout->addWidget(previousButton);
    layout->addWidget(nextButton);
    layout->addWidget(closeButton);

    setAttribute(Qt::WA_StyledBackground);
    const bool dark = Style::Color::isDark();
    setStyleSheet(QStringLiteral("FindBar { background: %1; border-top: 1px solid %2; }")
                      .arg(QLatin1String(dark ? Style::Color::DarkSurface : Style::Color::LightSurface),
                           QLatin1String(dark ? Style::Color::DarkBorder : Style::Color::LightBorder)));

    findDebounceTimer = new QTimer(this);
    findDebounceTimer->setSingleShot(true);
    findDebounceTimer->setInterval(150);
    // Typing restarts the delay, so a burst of keystrokes rescans the document once.
    connect(queryInput, &QLineEdit::textChanged, findDebounceTimer, qOverload<>(&QTimer::start));
    connect(findDebounceTimer, &QTimer::timeout, this, &FindBar::refresh);
    connect(matchCaseButton, &QToolButton::toggled, this, [this] {
        cancelPendingSearch();
        refresh();
    });

    hide();
}

void FindBar::activate()
{
    if (editor) {
        // A selection within one paragraph is what the user wants to find; one
        // across paragraphs cannot be typed into the field, so the last query stays.
        const QString selected = editor->textCursor().selectedText();
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            queryInput->setText(selected);
    }
    show();
    queryInput->selectAll();
    queryInput->setFocus();
    cancelPendingSearch();
    refresh();
}

void FindBar::reset()
{
    cancelPendingSearch();
    hide();
    if (editor)
        editor->setExtraSelections({});
    matchStartPositions.clear();
    counterLabel->clear();
}

void FindBar::dismiss()
{
    reset();
    if (editor)
        editor->setFocus();
}

// Stepping through matches needs the bar that shows and clears them: with the bar
// closed, Find Next and Find Previous open it instead.
void FindBar::findNext()
{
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
    findDebounceTimer->setInterval(milliseconds);
}

int FindBar::searchDelay() const
{
    return findDebounceTimer->interval();
}

QTextDocument::FindFlags FindBar::findFlags(bool backward) const
{
    QTextDocument::FindFlags flags;
    if (matchCaseButton->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (backward)
        flags |= QTextDocument::FindBackward;
    return flags;
}

void FindBar::highlightMatches(const QString& query)
{
    matchStartPositions.clear();
    if (!editor)
        return;

    QList<QTextEdit::ExtraSelection> selections;
    if (!query.isEmpty()) {
        QTextCharFormat highlight;
        highlight.setBackground(QColor(QLatin1String(Style::Color::isDark() ? Style::Color::DarkSelected
                                                                            : Style::Color::LightSelected)));
        QTextDocument* document = editor->document();
        QTextCursor cursor(document);
        while (true) {
            // Each search starts at the end of the previous hit, so matches never overlap.
            cursor = document->find(query, cursor, findFlags(false));
            if (cursor.isNull())
                break;
            matchStartPositions.append(cursor.selectionStart());
            QTextEdit::ExtraSelection selection;
            selection.cursor = cursor;
            selection.format = highlight;
            selections.append(selection);
        }
    }
    editor->setExtraSelections(selections);
}

void FindBar::refresh()
{
    const QString query = queryInput->text();
    highlightMatches(query);
    if (editor && !query.isEmpty() && !matchStartPositions.isEmpty()) {
        QTextDocument* document = editor->document();
        // From the selection's start, so the match already selected stays selected
        // while it still fits the lengthened query.
        QTextCursor from = editor->textCursor();
        from.setPosition(from.selectionStart());
        QTextCursor hit = document->find(query, from, findFlags(false));
        if (hit.isNull())
            hit = document->find(query, QTextCursor(document), findFlags(false));
        if (!hit.isNull()) {
            editor->setTextCursor(hit);
            editor->ensureCursorVisible();
        }
    }
    updateCounter();
}

void FindBar::step(bool forward)
{
    cancelPendingSearch();
    const QString query = queryInput->text();
    if (query.isEmpty() || !editor)
        return;

    highlightMatches(query);
    if (matchStartPositions.isEmpty()) {
        updateCounter();
        return;
    }

    QTextDocument* document = editor->document();
    QTextCursor hit = document->find(query, editor->textCursor(), findFlags(!forward));
    if (hit.isNull()) {
        QTextCursor wrapFrom(document);
        if (!forward)
            wrapFrom.movePosition(QTextCursor::End);
        hit = document->find(query, wrapFrom, findFlags(!forward));
    }
    if (!hit.isNull()) {
        editor->setTextCursor(hit);
        editor->ensureCursorVisible();
    }
    updateCounter();
}

void FindBar::cancelPendingSearch()
{
    findDebounceTimer->stop();
}

void FindBar::updateCounter()
{
    if (queryInput->text().isEmpty()) {
        counterLabel->clear();
        return;
    }
    if (matchStartPositions.isEmpty()) {
        counterLabel->setText(tr("No results"));
        return;
    }
    const int count = matchStartPositions.size();
    const int index = editor ? matchStartPositions.indexOf(editor->textCursor().selectionStart()) : -1;
    if (index >= 0)
        counterLabel->setText(tr("%1 of %2").arg(index + 1).arg(count));
    else
        // The selection is an occurrence that overlaps a counted one: say how many, not which.
        counterLabel->setText(tr("%n match(es)", nullptr, count));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == queryInput && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            dismiss();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            step(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}
