#include "shell/NoteWindow.h"

#include "core/AppState.h"
#include "core/NoteRepository.h"
#include "core/NoteSnapshot.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteEditor.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QVBoxLayout>

namespace {

QString geometryKey(const QString& noteId)
{
    return QStringLiteral("note_window_geom/%1").arg(noteId);
}

} // namespace

NoteWindow::NoteWindow(AppState* state, const QString& noteId, QWidget* parent)
    : QMainWindow(parent)
    , state(state)
    , noteId(noteId)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 760);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    editor = new NoteEditor(central);
    editor->setAttachmentRepository(state->attachments());
    layout->addWidget(editor);
    setCentralWidget(central);

    connect(editor, &NoteEditor::noteModified, this, &NoteWindow::saveNote);

    connect(state, &AppState::noteUpdatedExternally, this, [this](const QString& id, QObject* source) {
        if (source != this && id == this->noteId)
            reloadNote();
    });
    connect(state, &AppState::noteDeletedExternally, this, [this](const QString& id) {
        if (id == this->noteId)
            close();
    });
    connect(state, &AppState::notesChanged, this, [this] {
        if (this->noteId.isEmpty() || editor->isModified())
            return;
        if (this->state->notes() && this->state->notes()->getById(this->noteId))
            reloadNote();
    });

    if (PreferencesRepository* preferences = state->preferences()) {
        const QString stored = preferences->get(geometryKey(noteId), QString());
        if (!stored.isEmpty()) {
            const QByteArray geometry = QByteArray::fromBase64(stored.toLatin1());
            if (!geometry.isEmpty())
                restoreGeometry(geometry);
        }
    }

    reloadNote();
}

NoteWindow::~NoteWindow() = default;

void NoteWindow::reloadNote()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    if (!note) {
        editor->clearNote();
        lastSnapshotBody.clear();
        return;
    }
    editor->loadNote(noteId, note->body, false);
    if (!note->canEdit())
        editor->setReadOnly(true);
    updateTitle();
    lastSnapshotBody = note->body;
}

void NoteWindow::updateTitle()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    if (!note) {
        setWindowTitle(QStringLiteral("Ombrel Notes"));
        return;
    }
    const QString title = note->title();
    setWindowTitle(QStringLiteral("%1 — Ombrel Notes").arg(title.isEmpty() ? QStringLiteral("Untitled") : title));
}

void NoteWindow::saveNote()
{
    if (noteId.isEmpty() || editor->isReadOnly() || !editor->isModified() || !state->notes())
        return;
    std::optional<Note> note = state->notes()->getById(noteId);
    if (!note)
        return;
    const QString body = editor->saveToDelta();
    if (body == note->body)
        return;
    note->body = body;
    note->updatedAt = QDateTime::currentDateTimeUtc();
    note->modifiedAt = note->updatedAt;
    note->version += 1;
    note->syncStatus = SyncStatus::Pending;
    // A refused write keeps the editor's text marked unsaved, so it is written again.
    if (!state->notes()->update(*note))
        editor->markSaveFailed();
    state->emitNoteUpdatedFrom(noteId, this);
    updateTitle();
}

void NoteWindow::saveVersionIfChanged()
{
    if (noteId.isEmpty() || editor->isReadOnly() || lastSnapshotBody.isEmpty() || !state->snapshots()
        || !state->notes())
        return;
    const QString body = editor->saveToDelta();
    if (body.isEmpty() || body == lastSnapshotBody)
        return;
    const std::optional<Note> note = state->notes()->getById(noteId);
    if (!note)
        return;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = noteId;
    snapshot.version = note->version;
    snapshot.body = body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    if (state->snapshots()->insert(snapshot))
        lastSnapshotBody = body;
}

void NoteWindow::closeEvent(QCloseEvent* event)
{
    saveNote();
    saveVersionIfChanged();

    bool disposed = false;
    if (!noteId.isEmpty() && !editor->isReadOnly() && state->notes()) {
        const std::optional<Note> note = state->notes()->getById(noteId);
        if (note && note->isEmpty()) {
            disposed = true;
            // A never-synced note is purged; when the store refuses (rows still
            // refer to it) it goes to the trash instead of lingering as a blank note.
            if (note->syncStatus != SyncStatus::Pending || !state->notes()->hardDelete(noteId))
                state->notes()->softDelete(noteId);
        }
    }
    if (!disposed && !noteId.isEmpty() && state->preferences())
        state->preferences()->set(geometryKey(noteId), QString::fromLatin1(saveGeometry().toBase64()));

    emit windowClosed(noteId);
    QMainWindow::closeEvent(event);
}
