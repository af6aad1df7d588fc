#include "screens/TrashScreen.h"

#include "core/NoteRepository.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "screens/NoteListWidget.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TrashScreen::TrashScreen(AppState* hub, QWidget* parent) : QWidget(parent), m_state(hub)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* buttons = new QHBoxLayout;
    m_restoreButton = new QPushButton(tr("Restore"), this);
    m_deleteButton = new QPushButton(tr("Delete Permanently"), this);
    m_emptyTrashButton = new QPushButton(tr("Empty Trash"), this);
    buttons->addWidget(m_restoreButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch();
    buttons->addWidget(m_emptyTrashButton);
    layout->addLayout(buttons);

    m_noteList = new NoteListWidget(this);
    layout->addWidget(m_noteList);

    setRowActionsEnabled(false);

    connect(m_noteList, &NoteListWidget::noteSelected, this,
            [this](const QString& id) { setRowActionsEnabled(!id.isEmpty()); });
    connect(m_restoreButton, &QPushButton::clicked, this, &TrashScreen::onRestore);
    connect(m_deleteButton, &QPushButton::clicked, this, &TrashScreen::onDeletePermanently);
    connect(m_emptyTrashButton, &QPushButton::clicked, this, &TrashScreen::onEmptyTrash);
    // A note trashed from the main window or a note window shows up at once; a hidden
    // window leaves the reading until it is shown.
    connect(m_state, &AppState::notesChanged, this, [this] {
        if (isVisible())
            reload(true);
        else
            m_stale = true;
    });
}

void TrashScreen::showEvent(QShowEvent* event)
{
    if (m_stale)
        reload(true);
    QWidget::showEvent(event);
}

void TrashScreen::setRowActionsEnabled(bool enabled)
{
    m_restoreButton->setEnabled(enabled);
    m_deleteButton->setEnabled(enabled);
}

void TrashScreen::refresh()
{
    reload(false);
}

// A reload for a change made elsewhere keeps the buttons of a row that is still
// selected, so the user's choice is not undone under the pointer.
void TrashScreen::reload(bool keepRowActions)
{
    m_stale = false;
    bool unchanged = false;
    const QList<Note> trashed = m_listed.read(m_state->notes(), &unchanged);
    // A save elsewhere that touched none of the trash leaves the rows as they are,
    // without asking each note for its title again.
    if (!unchanged)
        m_noteList->setSummaries(m_listed.summaries());
    setRowActionsEnabled(keepRowActions && m_restoreButton->isEnabled() &&
                         !m_noteList->selectedNoteId().isEmpty());
    m_emptyTrashButton->setEnabled(!trashed.isEmpty());
}

void TrashScreen::onRestore()
{
    const QString id = m_noteList->selectedNoteId();
    if (id.isEmpty() || !m_state->notes())
        return;
    if (!m_state->notes()->restore(id)) {
        PlainMessageBox::warning(this, tr("Restore Failed"),
                                 tr("The note could not be restored from the trash."));
        return;
    }
    refresh();
}

void TrashScreen::onDeletePermanently()
{
    const QString id = m_noteList->selectedNoteId();
    if (id.isEmpty() || !m_state->notes())
        return;
    if (PlainMessageBox::question(this, tr("Delete Permanently"),
                                  tr("This note will be permanently deleted. This cannot be undone."),
                                  QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    const bool purged = m_state->notes()->hardDelete(id);
    refresh();
    // The list shows the note again, so the user sees it is still there and why.
    if (!purged)
        PlainMessageBox::warning(this, tr("Delete Failed"),
                                 tr("The note could not be deleted. It stays in the trash."));
}

void TrashScreen::onEmptyTrash()
{
    NoteRepository* notes = m_state->notes();
    if (!notes)
        return;
    const QList<NoteRepository::ListStamp> trashed = notes->listStamps(NoteRepository::ListKind::Trash);
    if (trashed.isEmpty())
        return;
    if (PlainMessageBox::question(
            this, tr("Empty Trash"),
            trashed.size() == 1
                ? tr("Permanently delete the 1 note in trash? This cannot be undone.")
                : tr("Permanently delete all %1 notes in trash? This cannot be undone.").arg(trashed.size()),
            QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    QStringList ids;
    ids.reserve(trashed.size());
    for (const NoteRepository::ListStamp& note : trashed)
        ids.append(note.id);
    const int failed = int(notes->hardDeleteAll(ids).size());
    refresh();
    if (failed > 0)
        PlainMessageBox::warning(
            this, tr("Delete Failed"),
            failed == 1 ? tr("%n note could not be deleted. It stays in the trash.", nullptr, failed)
                        : tr("%n notes could not be deleted. They stay in the trash.", nullptr, failed));
}
