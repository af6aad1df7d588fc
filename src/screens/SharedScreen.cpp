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
    : QWidget(parent), m_state(hub), m_mode(listMode), m_listed(listKind(listMode))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_noteList = new NoteListWidget(this);
    layout->addWidget(m_noteList, 1);

    m_emptyLabel = new QLabel(m_mode == SharedByMe ? tr("You haven't shared any notes yet.")
                                                   : tr("No notes have been shared with you yet."),
                              this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // Disabled only for the greyed look; the label takes no input.
    m_emptyLabel->setEnabled(false);
    m_emptyLabel->hide();
    layout->addWidget(m_emptyLabel);

    connect(m_noteList, &NoteListWidget::noteSelected, this, [this](const QString& id) {
        // An empty id is ignored, so losing the selection leaves the current note as it was.
        if (!id.isEmpty())
            this->m_state->setCurrentNoteId(id);
    });
    connect(m_noteList, &NoteListWidget::noteActivated, this, [this](const QString& id) {
        if (!id.isEmpty())
            this->m_state->openNoteInWindow(id);
    });
    if (NoteRepository* notes = m_state->notes())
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
        m_stale = true;
}

void SharedScreen::showEvent(QShowEvent* event)
{
    // The flag starts out true, so the first showing loads the list even if no note has changed.
    if (m_stale)
        refresh();
    QWidget::showEvent(event);
}

void SharedScreen::refresh()
{
    m_stale = false;
    bool unchanged = false;
    const QList<Note> notes = m_listed.read(m_state->notes(), &unchanged);
    // A save elsewhere that touched none of these notes leaves the rows as they are,
    // without asking each note for its title again.
    if (!unchanged)
        m_noteList->setSummaries(m_listed.summaries());
    m_noteList->setVisible(!notes.isEmpty());
    m_emptyLabel->setVisible(notes.isEmpty());
}
