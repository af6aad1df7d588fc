#include "shell/NoteSession.h"

#include "core/NoteRepository.h"
#include "editor/NoteEditor.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"

#include <QDateTime>
#include <QWidget>

NoteSession::NoteSession(AppState* state, NoteEditor* editor, QWidget* window)
    : QObject(window), m_state(state), m_editor(editor), m_window(window)
{
    // Queued: the box waits until the drop or the dialog that failed has returned.
    connect(editor, &NoteEditor::attachmentFailed, this, &NoteSession::warnAttachmentFailed,
            Qt::QueuedConnection);
}

QString NoteSession::noteId() const
{
    return m_editor->noteId();
}

std::optional<Note> NoteSession::load(const QString& id, bool force)
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(id) : std::nullopt;
    if (!note) {
        clear();
        return std::nullopt;
    }
    m_editor->loadNote(id, note->body, force);
    // Loading leaves the editor writable.
    if (!note->canEdit())
        m_editor->setReadOnly(true);
    m_snapshotBaseline = note->body;
    return note;
}

void NoteSession::clear()
{
    m_editor->clearNote();
    m_snapshotBaseline.clear();
}

NoteSession::SaveResult NoteSession::save()
{
    NoteRepository* notes = m_state->notes();
    const QString id = noteId();
    if (id.isEmpty() || m_editor->isReadOnly() || !m_editor->isModified() || !notes)
        return SaveResult::NothingToStore;

    const std::optional<Note> stored = notes->getById(id);
    if (!stored)
        return SaveResult::NoteGone;
    const QString body = m_editor->saveToDelta();
    if (body == stored->body)
        return SaveResult::NothingToStore;

    Note note = *stored;
    note.body = body;
    note.stampEdit();
    emit aboutToStore(note);
    if (!notes->update(note)) {
        m_lastSaveError = notes->lastError();
        m_editor->markSaveFailed();
        return SaveResult::Refused;
    }
    m_lastSaveError.clear();
    return SaveResult::Stored;
}

void NoteSession::warnSaveFailed()
{
    const QString reason = m_lastSaveError.isEmpty()
                               ? tr("The note could not be saved.")
                               : tr("The note could not be saved: %1").arg(m_lastSaveError);
    // The reason is the database's text: shown as it is, never read as markup.
    PlainMessageBox::warning(
        m_window, tr("Save Failed"),
        reason + QStringLiteral("\n\n") +
            tr("Your changes are still in the editor; the note is saved again automatically."));
}

void NoteSession::warnAttachmentFailed(const QString& reason)
{
    // File names and the database's text are shown as they are, never read as markup.
    PlainMessageBox::warning(m_window, tr("Attachment Failed"), reason);
}

bool NoteSession::saveVersionIfChanged()
{
    const QString id = noteId();
    if (id.isEmpty() || m_editor->isReadOnly() || m_snapshotBaseline.isEmpty())
        return false;
    const QString body = m_editor->saveToDelta();
    if (body.isEmpty() || body == m_snapshotBaseline)
        return false;
    // A refused snapshot leaves the baseline as it was, so the next switch or close
    // tries again.
    if (!m_state->saveNoteVersion(id, body))
        return false;
    m_snapshotBaseline = body;
    return true;
}

NoteSession::OutsideChange NoteSession::afterNotesChanged(const QString& id) const
{
    if (id.isEmpty() || !m_state->notes())
        return OutsideChange::Keep;
    if (!m_state->notes()->getById(id))
        return OutsideChange::Gone;
    return m_editor->isModified() ? OutsideChange::Keep : OutsideChange::Reload;
}

bool NoteSession::reloadsAfterSaveFrom(const QString& id, QObject* source) const
{
    return source != m_window && !id.isEmpty() && id == noteId();
}

bool NoteSession::disposeIfEmpty()
{
    NoteRepository* notes = m_state->notes();
    const QString id = noteId();
    if (id.isEmpty() || m_editor->isReadOnly() || !notes)
        return false;
    const std::optional<Note> note = notes->getById(id);
    if (!note || !note->isEmpty())
        return false;
    // Only a note the service never held is purged. Every save makes a note pending,
    // so pending says nothing of that: one the service holds goes to the trash, whose
    // removal then reaches the service. When the store refuses the purge (rows still
    // refer to it) the note goes to the trash instead of lingering as a blank note.
    if (note->isKnownToServer() || !notes->hardDelete(id))
        notes->softDelete(id);
    return true;
}
