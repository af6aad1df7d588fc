#include "screens/SharedScreen.h"

#include "core/NoteRepository.h"
#include "hub/AppState.h"
#include "screens/NoteListWidget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

NoteRepository::ListKind listKind(SharedScreen::Mode mode)
{
    return mode == SharedScreen::SharedByMe ? NoteRepository::ListKind::SharedByMe
                                            : NoteRepository::ListKind::SharedWithMe;
}

} // namespace

SharedScreen::SharedScreen(AppState* hub, Mode listMode, QWidget* parent)
    : QWidget(parent), state(hub), mode(listMode), listed(listKind(listMode))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    noteList = new NoteListWidget(this);
    layout->addWidget(noteList, 1);

    emptyLabel = new QLabel(mode == SharedByMe ? tr("You haven't shared any notes yet.")
                                               : tr("No notes have been shared with you yet."),
                            this);
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setEnabled(false);
    emptyLabel->hide();
    layout->addWidget(emptyLabel);

    connect(noteList, &NoteListWidget::noteSelected, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->state->setCurrentNoteId(id);
    });
    connect(noteList, &NoteListWidget::noteActivated, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->state->openNoteInWindow(id);
    });
    if (NoteRepository* notes = state->notes())
        connect(notes, &NoteRepository::notesChanged, this, &SharedScreen::onNotesChanged);
}

// Every save anywhere raises notesChanged, and finding the shared notes means going
// over every stored row: a hidden window leaves that until it is shown. A visible one
// reads the light list and only the notes that changed.
void SharedScreen::onNotesChanged()
{
    if (isVisible())
        refresh();
    else
        stale = true;
}

void SharedScreen::showEvent(QShowEvent* event)
{
    if (stale)
        refresh();
    QWidget::showEvent(event);
}

void SharedScreen::refresh()
{
    stale = false;
    const QList<Note> notes = listed.read(state->notes());
    noteList->setNotes(notes);
    noteList->setVisible(!notes.isEmpty());
    emptyLabel->setVisible(notes.isEmpty());
}
