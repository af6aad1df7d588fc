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

SearchScreen::SearchScreen(AppState* hub, QWidget* parent) : QWidget(parent), state(hub)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    searchField = new QLineEdit(this);
    searchField->setPlaceholderText(tr("Search all notes..."));
    searchField->setClearButtonEnabled(true);
    layout->addWidget(searchField);

    noteList = new NoteListWidget(this);
    layout->addWidget(noteList);

    searchTimer = new QTimer(this);
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(kSearchDelayMs);

    connect(searchField, &QLineEdit::textChanged, searchTimer, qOverload<>(&QTimer::start));
    connect(searchTimer, &QTimer::timeout, this, &SearchScreen::onSearch);
    connect(noteList, &NoteListWidget::noteSelected, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->state->setCurrentNoteId(id);
    });
    connect(noteList, &NoteListWidget::noteDoubleClicked, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->state->openNoteInWindow(id);
    });
}

void SearchScreen::refresh()
{
    onSearch();
}

void SearchScreen::focusSearch()
{
    searchField->setFocus(Qt::OtherFocusReason);
    searchField->selectAll();
}

void SearchScreen::onSearch()
{
    // A search already waiting for its delay would only repeat this one.
    searchTimer->stop();
    const QString query = searchField->text().trimmed();
    if (query.isEmpty() || !state->notes()) {
        noteList->setNotes({});
        return;
    }
    noteList->setNotes(state->notes()->search(query));
}
