/*
 * Connects a search field to a note list: edits start a delay timer, the timer runs onSearch(),
 * and the repository's hits fill the list. refresh() enters the same path without the delay, and
 * picks in the list go to the shared state as note ids.
 */
#include "screens/SearchScreen.h"

#include "core/NoteRepository.h"
#include "hub/AppState.h"
#include "screens/NoteListWidget.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kSearchDelayMs = 300;
} // namespace

SearchScreen::SearchScreen(AppState* hub, QWidget* parent) : QWidget(parent), m_state(hub)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_searchField = new QLineEdit(this);
    m_searchField->setPlaceholderText(tr("Search all notes..."));
    m_searchField->setClearButtonEnabled(true);
    layout->addWidget(m_searchField);

    m_noteList = new NoteListWidget(this);
    layout->addWidget(m_noteList);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);

    // start() on a running timer begins the delay again, so keystrokes at 0, 100 and 200 ms lead
    // to one search at about 500 ms.
    connect(m_searchField, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, &SearchScreen::onSearch);
    connect(m_noteList, &NoteListWidget::noteSelected, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->m_state->setCurrentNoteId(id);
    });
    connect(m_noteList, &NoteListWidget::noteDoubleClicked, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->m_state->openNoteInWindow(id);
    });
}

void SearchScreen::refresh()
{
    onSearch();
}

void SearchScreen::focusSearch()
{
    m_searchField->setFocus(Qt::OtherFocusReason);
    m_searchField->selectAll();
}

void SearchScreen::onSearch()
{
    // A search already waiting for its delay would only repeat this one.
    m_searchTimer->stop();
    const QString query = m_searchField->text().trimmed();
    // Blank input clears the list instead of matching everything, and so does a state with no
    // repository.
    if (query.isEmpty() || !m_state->notes()) {
        m_noteList->setNotes({});
        return;
    }
    m_noteList->setNotes(m_state->notes()->search(query));
}
