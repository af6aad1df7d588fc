/*
 * Lists the stored snapshots of one note, previews the selected one, saves new ones and puts an
 * old body back into the note. Picking a row loads its snapshot into a read-only editor through
 * the id kept on that row. After a snapshot is stored the list is rebuilt from the repository.
 * Restoring runs in a fixed order: confirm, store pending edits, snapshot the current body,
 * overwrite it. A step that fails ends the chain before the note is replaced.
 */
#include "screens/VersionHistoryDialog.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/NoteSnapshot.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteEditor.h"
#include "editor/PlainMessageBox.h"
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
    // Built on the first call and kept for the life of the program, so returning a reference to it
    // is valid.
    static const QString id = QStringLiteral("preview");
    return id;
}

// The editor's own empty text speaks of notes and Ctrl+N; here it is a version that
// is picked.
void showPreviewHint(NoteEditor* preview)
{
    preview->setPlaceholderText(VersionHistoryDialog::tr("Select a version to see it here"));
}

} // namespace

// hub is dereferenced here and must not be null. Its note and snapshot repositories may be: the
// note then counts as missing and the list stays without snapshots.
VersionHistoryDialog::VersionHistoryDialog(AppState* hub, const QString& id, QWidget* parent)
    : QDialog(parent), m_state(hub), m_noteId(id)
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(m_noteId) : std::nullopt;
    const QString title = note ? note->title() : QString();
    // A note that cannot be found, a missing repository and an empty title all arrive here as an
    // empty string and give "Untitled".
    setWindowTitle(tr("Version History — %1").arg(title.isEmpty() ? tr("Untitled") : title));
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_listWidget = new QListWidget(left);
    leftLayout->addWidget(m_listWidget);
    auto* buttons = new QHBoxLayout;
    m_saveButton = new QPushButton(tr("Save Snapshot Now"), left);
    m_restoreButton = new QPushButton(tr("Restore Selected"), left);
    m_restoreButton->setEnabled(false);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_restoreButton);
    leftLayout->addLayout(buttons);
    splitter->addWidget(left);

    m_preview = new NoteEditor(splitter);
    m_preview->setAttachmentRepository(m_state->attachments());
    // The preview only shows: a dropped file would become an attachment of no real
    // note, and a removed one would vanish from the stored files of the real one.
    m_preview->setReadOnly(true);
    m_preview->setAcceptDrops(false);
    // Drops on a scrolling editor arrive at its viewport, so the outer widget's setting alone
    // would not keep them out.
    m_preview->viewport()->setAcceptDrops(false);
    showPreviewHint(m_preview);
    splitter->addWidget(m_preview);
    // 250 and 550 add up to the 800 pixels the dialog opens with; the splitter treats them as
    // proportions when the real width differs.
    splitter->setSizes({250, 550});

    // Set before the row handler is connected, because that handler reads it at each change of
    // row. The save and restore actions ask the note again, since the right to edit may have
    // changed while the dialog was open.
    m_editable = noteIsEditable();
    m_saveButton->setEnabled(m_editable);

    connect(m_listWidget, &QListWidget::currentRowChanged, this, [this](int row) {
        m_restoreButton->setEnabled(row >= 0 && m_editable);
        onSnapshotSelected(row);
    });
    connect(m_saveButton, &QPushButton::clicked, this, &VersionHistoryDialog::onSaveSnapshot);
    connect(m_restoreButton, &QPushButton::clicked, this, &VersionHistoryDialog::onRestore);

    loadSnapshots();
}

VersionHistoryDialog::~VersionHistoryDialog() = default;

bool VersionHistoryDialog::noteIsEditable() const
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(m_noteId) : std::nullopt;
    return note && note->canEdit();
}

// Clearing the list drops the current row. If a snapshot was selected, the row handler therefore
// runs with -1, which empties the preview and disables the restore button until a row is picked
// again.
void VersionHistoryDialog::loadSnapshots()
{
    m_listWidget->clear();
    const QList<NoteSnapshot> snapshots =
        m_state->snapshots() ? m_state->snapshots()->getByNoteId(m_noteId) : QList<NoteSnapshot>();
    for (const NoteSnapshot& snapshot : snapshots) {
        // Snapshots made in this dialog are stamped in UTC; the time becomes local only for
        // display.
        const QString when = snapshot.createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy h:mm AP"));
        auto* item =
            new QListWidgetItem(QStringLiteral("v%1 — %2").arg(QString::number(snapshot.version), when));
        // The repository is asked by this id and not by the row's position or text, so the order
        // and wording of the rows can change freely.
        item->setData(Qt::UserRole, snapshot.id);
        m_listWidget->addItem(item);
    }
    // This row carries no id. Both onSnapshotSelected and onRestore return on an empty id, so the
    // notice can be neither previewed nor restored.
    if (snapshots.isEmpty())
        m_listWidget->addItem(tr("No snapshots yet. Press Ctrl+S to save one."));
}

void VersionHistoryDialog::onSnapshotSelected(int row)
{
    // A row of -1 means that nothing is current, as after the list was cleared. The hint has to be
    // set again because showing a snapshot blanks it.
    if (row < 0) {
        m_preview->clearNote();
        showPreviewHint(m_preview);
        return;
    }
    const QListWidgetItem* item = m_listWidget->item(row);
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    if (id.isEmpty() || !m_state->snapshots())
        return;
    const std::optional<NoteSnapshot> snapshot = m_state->snapshots()->getById(id);
    if (!snapshot)
        return;
    m_preview->loadNote(previewNoteId(), snapshot->body, false);
    // Loading leaves the editor writable and inviting typing.
    m_preview->setReadOnly(true);
    // A snapshot with an empty body would otherwise show the request to select a version although
    // one is selected.
    m_preview->setPlaceholderText(QString());
}

void VersionHistoryDialog::onSaveSnapshot()
{
    if (!m_state->notes() || !m_state->snapshots())
        return;
    // Read again at the click, so the snapshot takes the stored body and version of this moment
    // and not those from when the dialog was opened.
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    if (!note || !note->canEdit())
        return;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = m_noteId;
    snapshot.version = note->version;
    snapshot.body = note->body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    if (!m_state->snapshots()->insert(snapshot)) {
        PlainMessageBox::warning(this, tr("Snapshot Failed"), tr("The snapshot could not be saved."));
        return;
    }
    loadSnapshots();
}

void VersionHistoryDialog::onRestore()
{
    NoteRepository* notes = m_state->notes();
    SnapshotRepository* snapshots = m_state->snapshots();
    const QListWidgetItem* item = m_listWidget->currentItem();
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

    if (PlainMessageBox::question(this, tr("Restore Snapshot"),
                                  tr("Replace current content with this snapshot? A snapshot of the current "
                                     "content will be saved first."),
                                  QMessageBox::NoButton) != QMessageBox::Yes)
        return;

    // Read only after the user has answered, since the note may change or disappear while the
    // question is open.
    std::optional<Note> note = notes->getById(m_noteId);
    if (!note) {
        loadSnapshots();
        return;
    }
    if (!note->canEdit())
        return;
    // Edits a window holds unsaved are stored first, so that the snapshot below keeps
    // them and the restore does not throw them away.
    if (!m_state->flushPendingEdits(m_noteId)) {
        PlainMessageBox::warning(this, tr("Restore Failed"),
                                 tr("The note has edits that could not be saved, so nothing was restored."));
        return;
    }
    // The flush may have written a newer body and version. Going on with the earlier copy would
    // put outdated text into the safety snapshot and lose the edits just stored.
    note = notes->getById(m_noteId);
    if (!note) {
        loadSnapshots();
        return;
    }

    NoteSnapshot safety;
    safety.id = UuidGenerator::create();
    safety.noteId = m_noteId;
    safety.version = note->version;
    safety.body = note->body;
    safety.createdAt = QDateTime::currentDateTimeUtc();
    // Once the note is overwritten, this snapshot is what still holds its previous text. A failed
    // insert therefore ends the restore while the note is untouched.
    if (!snapshots->insert(safety)) {
        PlainMessageBox::warning(this, tr("Restore Failed"),
                                 tr("The current content could not be saved as a snapshot, so nothing was "
                                    "restored."));
        return;
    }

    // Only the body comes from the snapshot; the note's other fields stay as just read, apart from
    // what stampEdit sets.
    note->body = selected->body;
    note->stampEdit();
    if (!notes->update(*note)) {
        // The safety snapshot is already stored at this point, so the list is reloaded even though
        // the note was not written.
        loadSnapshots();
        PlainMessageBox::warning(this, tr("Restore Failed"),
                                 tr("The snapshot could not be written to the note."));
        return;
    }
    // Sent only after the write succeeded, so that a listener reading the note again finds the
    // restored body.
    m_state->emitNoteUpdatedFrom(m_noteId, this);
    loadSnapshots();
    PlainMessageBox::information(this, tr("Restored"), tr("Snapshot restored successfully."));
}
