#include "screens/VersionHistoryDialog.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/NoteSnapshot.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The note id the preview loads its bodies under: it names no stored note, so
// nothing the preview might do could ever be filed under a real one.
const QString& previewNoteId()
{
    static const QString id = QStringLiteral("preview");
    return id;
}

} // namespace

VersionHistoryDialog::VersionHistoryDialog(AppState* hub, const QString& id, QWidget* parent)
    : QDialog(parent), state(hub), noteId(id)
{
    setWindowTitle(tr("Version History"));
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    listWidget = new QListWidget(left);
    leftLayout->addWidget(listWidget);
    auto* buttons = new QHBoxLayout;
    saveButton = new QPushButton(tr("Save Snapshot Now"), left);
    restoreButton = new QPushButton(tr("Restore Selected"), left);
    restoreButton->setEnabled(false);
    buttons->addWidget(saveButton);
    buttons->addWidget(restoreButton);
    leftLayout->addLayout(buttons);
    splitter->addWidget(left);

    preview = new NoteEditor(splitter);
    preview->setAttachmentRepository(state->attachments());
    // The preview only shows: a dropped file would become an attachment of no real
    // note, and a removed one would vanish from the stored files of the real one.
    preview->setReadOnly(true);
    preview->setAcceptDrops(false);
    preview->viewport()->setAcceptDrops(false);
    splitter->addWidget(preview);
    splitter->setSizes({250, 550});

    editable = noteIsEditable();
    saveButton->setEnabled(editable);

    connect(listWidget, &QListWidget::currentRowChanged, this, [this](int row) {
        restoreButton->setEnabled(row >= 0 && editable);
        onSnapshotSelected(row);
    });
    connect(saveButton, &QPushButton::clicked, this, &VersionHistoryDialog::onSaveSnapshot);
    connect(restoreButton, &QPushButton::clicked, this, &VersionHistoryDialog::onRestore);

    loadSnapshots();
}

VersionHistoryDialog::~VersionHistoryDialog() = default;

bool VersionHistoryDialog::noteIsEditable() const
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    return note && note->canEdit();
}

void VersionHistoryDialog::loadSnapshots()
{
    listWidget->clear();
    const QList<NoteSnapshot> snapshots =
        state->snapshots() ? state->snapshots()->getByNoteId(noteId) : QList<NoteSnapshot>();
    for (const NoteSnapshot& snapshot : snapshots) {
        const QString when = snapshot.createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy h:mm AP"));
        auto* item =
            new QListWidgetItem(QStringLiteral("v%1 — %2").arg(QString::number(snapshot.version), when));
        item->setData(Qt::UserRole, snapshot.id);
        listWidget->addItem(item);
    }
    if (snapshots.isEmpty())
        listWidget->addItem(tr("No snapshots yet. Press Ctrl+S to save one."));
}

void VersionHistoryDialog::onSnapshotSelected(int row)
{
    if (row < 0) {
        preview->clearNote();
        return;
    }
    const QListWidgetItem* item = listWidget->item(row);
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    if (id.isEmpty() || !state->snapshots())
        return;
    const std::optional<NoteSnapshot> snapshot = state->snapshots()->getById(id);
    if (!snapshot)
        return;
    preview->loadNote(previewNoteId(), snapshot->body, false);
    // Loading leaves the editor writable.
    preview->setReadOnly(true);
}

void VersionHistoryDialog::onSaveSnapshot()
{
    if (!state->notes() || !state->snapshots())
        return;
    const std::optional<Note> note = state->notes()->getById(noteId);
    if (!note || !note->canEdit())
        return;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = noteId;
    snapshot.version = note->version;
    snapshot.body = note->body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    if (!state->snapshots()->insert(snapshot)) {
        QMessageBox::warning(this, tr("Snapshot Failed"), tr("The snapshot could not be saved."));
        return;
    }
    loadSnapshots();
}

void VersionHistoryDialog::onRestore()
{
    NoteRepository* notes = state->notes();
    SnapshotRepository* snapshots = state->snapshots();
    const QListWidgetItem* item = listWidget->currentItem();
    if (!notes || !snapshots || !item)
        return;
    const QString snapshotId = item->data(Qt::UserRole).toString();
    if (snapshotId.isEmpty())
        return;
    // Read now: the safety snapshot below may replace this one in the store when both
    // carry the note's current version.
    const std::optional<NoteSnapshot> selected = snapshots->getById(snapshotId);
    if (!selected)
        return;

    if (QMessageBox::question(this, tr("Restore Snapshot"),
                              tr("Replace current content with this snapshot? A snapshot of the current "
                                 "content will be saved first."),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    std::optional<Note> note = notes->getById(noteId);
    if (!note) {
        loadSnapshots();
        return;
    }
    if (!note->canEdit())
        return;
    // Edits a window holds unsaved are stored first, so that the snapshot below keeps
    // them and the restore does not throw them away.
    if (!state->flushPendingEdits(noteId)) {
        QMessageBox::warning(this, tr("Restore Failed"),
                             tr("The note has edits that could not be saved, so nothing was restored."));
        return;
    }
    note = notes->getById(noteId);
    if (!note) {
        loadSnapshots();
        return;
    }

    NoteSnapshot safety;
    safety.id = UuidGenerator::create();
    safety.noteId = noteId;
    safety.version = note->version;
    safety.body = note->body;
    safety.createdAt = QDateTime::currentDateTimeUtc();
    if (!snapshots->insert(safety)) {
        QMessageBox::warning(this, tr("Restore Failed"),
                             tr("The current content could not be saved as a snapshot, so nothing was "
                                "restored."));
        return;
    }

    note->body = selected->body;
    note->updatedAt = QDateTime::currentDateTimeUtc();
    note->modifiedAt = note->updatedAt;
    note->version += 1;
    note->syncStatus = SyncStatus::Pending;
    if (!notes->update(*note)) {
        loadSnapshots();
        QMessageBox::warning(this, tr("Restore Failed"),
                             tr("The snapshot could not be written to the note."));
        return;
    }
    state->emitNoteUpdatedFrom(noteId, this);
    loadSnapshots();
    QMessageBox::information(this, tr("Restored"), tr("Snapshot restored successfully."));
}
