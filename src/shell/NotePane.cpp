/*
 * Joins the note editor with its header bar, toolbar and find bar into one pane, and carries out
 * the commands on the open note. Loading goes through the session, which fills the editor; the two
 * bars, the notebook name and the to-do mark then follow the note that came back. The editor's
 * note id is the one record of which note is open, and an empty id makes the commands do nothing.
 * Commands that read the stored note, or move it to the trash, first put the pending edit through
 * maybeSave() and stop when the store refuses it. Results travel outwards as signals: the save
 * outcome, the notebook shown and the note trashed.
 */
#include "shell/NotePane.h"

#include "OmbrAccount/Client.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "io/ExportService.h"
#include "screens/ExportDialog.h"
#include "screens/MoveToNotebookDialog.h"
#include "screens/VersionHistoryDialog.h"
#include "shell/NotePrinter.h"
#include "shell/StatusBar.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kBriefMessageMs = 3000;

// Takes null as well: qobject_cast gives null for null, so the answer is false when no widget has
// the focus.
bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// In a text field Ctrl+Backspace deletes the previous word. Both windows give the same
// key to a trash command, and in a window whose editor holds the focus nearly always
// it would take the key away from the text: claimed here, it reaches the field.
class WordDeletionGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride before it matches shortcuts. Accepting it makes the key arrive
        // as an ordinary key press, so the command bound to it does not fire.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The first test follows the platform's own binding for deleting a word; the second
            // names Ctrl+Backspace outright. It compares the modifiers for equality, so
            // Ctrl+Shift+Backspace does not pass it.
            const bool deletesWord =
                key->matches(QKeySequence::DeleteStartOfWord) ||
                (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::ControlModifier);
            // The filter sits on the window, so `watched` does not tell where the user is typing;
            // the focus widget does. With the focus in a list, for example, the key stays with the
            // trash command.
            if (deletesWord && isTextInput(QApplication::focusWidget())) {
                key->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The find bar and the session are built from m_editor. Members are initialised in the order the
// class declares them, whatever the order written here, so m_editor must stay declared before
// both.
NotePane::NotePane(AppState* state, QMainWindow* window, ShareDialogs::Opener opener, QWidget* parent)
    : QWidget(parent), m_state(state), m_window(window), m_opener(opener),
      m_headerBar(new NoteHeaderBar(this)), m_toolbar(new EditorToolbar(this)),
      m_editor(new NoteEditor(this)), m_findBar(new FindBar(m_editor, this)),
      m_session(new NoteSession(state, m_editor, window))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerBar);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_editor);
    layout->addWidget(m_findBar);

    m_editor->setAttachmentRepository(m_state->attachments());
    m_toolbar->connectEditor(m_editor);
    // No note is open yet; load() turns the toolbar on once an editable one is.
    m_toolbar->setEditorActive(false);
    connectHeaderBar();
    // The guard is a child of the pane and is destroyed with it; Qt then drops it from the
    // window's filters.
    window->installEventFilter(new WordDeletionGuard(this));
}

QString NotePane::noteId() const
{
    return m_editor->noteId();
}

void NotePane::connectHeaderBar()
{
    // The signal reports later changes alone, so the present value is set by hand first.
    m_headerBar->setCanShare(m_state->canShare());
    connect(m_state, &AppState::canShareChanged, m_headerBar, &NoteHeaderBar::setCanShare);
    connect(m_headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this, &NotePane::copyAsPlainText);
    connect(m_headerBar, &NoteHeaderBar::copyAsMarkdownRequested, this, &NotePane::copyAsMarkdown);
    connect(m_headerBar, &NoteHeaderBar::copyAsHtmlRequested, this, &NotePane::copyAsHtml);
    connect(m_headerBar, &NoteHeaderBar::shareRequested, this, &NotePane::shareNote);
    connect(m_headerBar, &NoteHeaderBar::historyRequested, this, &NotePane::showVersionHistory);
    // The id is read when the box is toggled, not when the connection is made, so the change goes
    // to the note open at that moment.
    connect(m_headerBar, &NoteHeaderBar::includeInTodosToggled, this, [this](bool include) {
        const QString id = noteId();
        if (!id.isEmpty() && m_state->notes())
            m_state->notes()->setIncludeInTodos(id, include);
    });
    connect(m_headerBar, &NoteHeaderBar::moveToNotebookRequested, this, &NotePane::promptMoveToNotebook);
    connect(m_headerBar, &NoteHeaderBar::exportRequested, this, &NotePane::exportNote);
    connect(m_headerBar, &NoteHeaderBar::printRequested, this, &NotePane::printNote);
}

// Meant to be called once per status bar: a second call would connect every signal again. A pane
// without a status bar works too, and exportNote() then leaves out its message.
void NotePane::connectStatusBar(StatusBar* statusBar)
{
    m_statusBar = statusBar;
    connect(m_editor, &NoteEditor::wordCountChanged, statusBar, &StatusBar::setWordCount);
    connect(m_editor, &NoteEditor::savedStateChanged, statusBar, &StatusBar::setSavedState);
    // Every window shows the sync state by the status bar's one rule.
    if (SyncEngine* sync = m_state->syncEngine()) {
        connect(sync, &SyncEngine::stateChanged, statusBar, &StatusBar::showSyncEngineState);
        // A note whose text another computer replaced is named there, and its history
        // opens from the notice.
        statusBar->followSyncNotices(m_state, m_window);
    }
    if (OmbrAccount::Client* account = m_state->ombrAccount()) {
        connect(account, &OmbrAccount::Client::authStateChanged, statusBar,
                [this, statusBar](OmbrAccount::AuthState authState) {
                    // The sync engine is asked for again at every change of the sign-in state,
                    // rather than kept from the time of connecting.
                    statusBar->showSignInState(authState == OmbrAccount::AuthState::SignedIn,
                                               m_state->syncEngine());
                });
        // A user who is signed in already sees the sync state now, not only once the
        // first change arrives.
        statusBar->showSignInState(account->isAuthenticated(), m_state->syncEngine());
    }
}

std::optional<Note> NotePane::load(const QString& id, bool force)
{
    // Compared before the session loads, while noteId() still names the previous note. Reloading
    // the same note leaves an open find bar as it is.
    if (m_findBar->isVisible() && id != noteId())
        m_findBar->reset();

    const std::optional<Note> note = m_session->load(id, force);
    if (!note) {
        m_toolbar->setEditorActive(false);
        m_headerBar->setEditorActive(false);
        return std::nullopt;
    }
    // A note the user may not edit is still loaded and returned; just the two bars go inactive.
    const bool canEdit = note->canEdit();
    m_toolbar->setEditorActive(canEdit);
    m_headerBar->setEditorActive(canEdit);
    showNotebookOf(*note);
    m_headerBar->setUpdatedAt(note->updatedAt);
    m_headerBar->setIncludeInTodosChecked(m_state->notes()->includeInTodos(id));
    m_headerBar->setIsShared(note->isShared);
    return note;
}

// A note without a notebook, or whose notebook is not found, gives an empty name. That is still
// set and emitted, so the name of the previous note's notebook does not linger.
void NotePane::showNotebookOf(const Note& note)
{
    QString notebookName;
    if (!note.notebookId.isEmpty() && m_state->notebooks()) {
        if (const std::optional<Notebook> notebook = m_state->notebooks()->getById(note.notebookId))
            notebookName = notebook->name;
    }
    m_headerBar->setNotebookName(notebookName);
    emit notebookShown(notebookName);
}

void NotePane::clear()
{
    m_session->clear();
    m_toolbar->setEditorActive(false);
    m_headerBar->setEditorActive(false);
}

// Differs from clear() in leaving the header bar's active state untouched.
void NotePane::clearAfterTrash()
{
    m_session->clear();
    m_toolbar->setEditorActive(false);
}

// True for every result but a refusal, so having nothing to write counts as success. The signal
// goes out before the return: a directly connected slot runs first and may already have emptied
// the pane, which is why callers that need the id afterwards copy it beforehand.
bool NotePane::save()
{
    const NoteSession::SaveResult result = m_session->save();
    emit saveAttempted(result);
    return result != NoteSession::SaveResult::Refused;
}

// The gate for commands that must not go on without the edit stored. On false the user has already
// been warned, so callers simply return.
bool NotePane::maybeSave()
{
    if (save())
        return true;
    warnSaveFailed();
    return false;
}

void NotePane::warnSaveFailed()
{
    m_session->warnSaveFailed();
}

void NotePane::saveVersionIfChanged()
{
    m_session->saveVersionIfChanged();
}

void NotePane::exportNote()
{
    const QString id = noteId();
    NoteRepository* notes = m_state->notes();
    if (id.isEmpty() || !notes)
        return;
    // The export reads the stored note: an edit that could not be stored would be
    // missing from the file without a word.
    if (!maybeSave())
        return;
    // Read after the save, so that it holds the text just written; the note may also be gone by
    // now.
    const std::optional<Note> note = notes->getById(id);
    if (!note)
        return;
    ExportDialog dialog(m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportService::Format format = dialog.selectedFormat();
    const QString path = QFileDialog::getSaveFileName(m_window, tr("Export Note"),
                                                      ExportService::suggestFilename(*note, format));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    const ExportService::ExportResult result =
        ExportService::exportNote(*note, path, format, dialog.includeAttachments(), m_state->attachments());
    if (!result.success) {
        PlainMessageBox::warning(m_window, tr("Export Failed"), result.error);
        return;
    }
    // A bundle is written beside the chosen name, under a name of its own.
    if (m_statusBar)
        m_statusBar->showMessage(tr("Exported to %1").arg(result.filePath), kBriefMessageMs);
}

void NotePane::copyAsPlainText()
{
    // What the editor shows, typed or stored: nothing older can get in.
    if (!noteId().isEmpty())
        QGuiApplication::clipboard()->setText(m_editor->toPlainText());
}

void NotePane::copyAsMarkdown()
{
    // A refused save, like an empty body below, leaves the clipboard's content as it was.
    if (noteId().isEmpty() || !maybeSave())
        return;
    const QString body = m_editor->saveToDelta();
    if (!body.isEmpty())
        QGuiApplication::clipboard()->setText(
            ExportService::convertBody(body, ExportService::Markdown, m_state->attachments()));
}

void NotePane::copyAsHtml()
{
    if (noteId().isEmpty() || !maybeSave())
        return;
    const QString body = m_editor->saveToDelta();
    if (body.isEmpty())
        return;
    // Carries two forms of the note: HTML for targets that accept rich text, Markdown as the plain
    // text for the others. The clipboard takes ownership of the object, so it must not be deleted
    // here.
    auto* mime = new QMimeData;
    mime->setHtml(ExportService::convertBody(body, ExportService::Html, m_state->attachments()));
    mime->setText(ExportService::convertBody(body, ExportService::Markdown, m_state->attachments()));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void NotePane::promptMoveToNotebook()
{
    const QString id = noteId();
    NoteRepository* notes = m_state->notes();
    const std::optional<Note> note = id.isEmpty() || !notes ? std::nullopt : notes->getById(id);
    if (!note || !m_state->notebooks())
        return;
    const QString chosen =
        MoveToNotebookDialog::selectNotebook(m_window, m_state->notebooks()->getAll(), note->notebookId);
    // The tests run left to right, so the store is written to when a different notebook was chosen
    // and not otherwise. Choosing the notebook the note is already in ends here.
    if (chosen.isEmpty() || chosen == note->notebookId || !notes->moveToNotebook(id, chosen))
        return;
    // Only the chip follows: reloading the editor here would drop an edit not yet stored.
    if (noteId() == id) {
        // Read again because `note` still carries the old notebook id.
        if (const std::optional<Note> moved = notes->getById(id))
            showNotebookOf(*moved);
    }
}

// Works for any id, not just the open note. A missing or untitled note is asked about as "this
// note"; any answer other than Yes, closing the box included, counts as no.
bool NotePane::askMoveToTrash(const QString& id)
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(id) : std::nullopt;
    const QString title = note ? note->title() : QString();
    // The title may be another person's: shown as text, never as markup or links.
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        m_window, tr("Move to Trash"),
        tr("Move \"%1\" to Trash?").arg(title.isEmpty() ? tr("this note") : title), QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void NotePane::confirmMoveToTrash()
{
    const QString id = noteId();
    if (!id.isEmpty() && askMoveToTrash(id))
        moveToTrash();
}

// Asks nothing itself; confirmMoveToTrash() is the variant that does. False means the note was not
// trashed: none open, the edit refused, or the deletion refused. The signal follows a successful
// deletion alone, and the editor is not cleared here: that is left to whoever calls
// clearAfterTrash().
bool NotePane::moveToTrash()
{
    const QString id = noteId();
    NoteRepository* notes = m_state->notes();
    if (id.isEmpty() || !notes)
        return false;
    // The copy in the trash must hold what was typed, or a restore loses it.
    if (!maybeSave())
        return false;
    if (!notes->softDelete(id))
        return false;
    emit movedToTrash(id);
    return true;
}

void NotePane::showVersionHistory()
{
    const QString id = noteId();
    if (id.isEmpty())
        return;
    // show() returns at once, so the dialog has to outlive this call; it lives on the heap and
    // deletes itself when closed.
    auto* dialog = new VersionHistoryDialog(m_state, id, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void NotePane::shareNote()
{
    ShareDialogs::shareNote(m_state, noteId(), m_window, m_opener);
}

void NotePane::printNote()
{
    const QString id = noteId();
    if (id.isEmpty() || !maybeSave())
        return;
    // The printer is given the live editor for the text but the store for the title, so the save
    // above has to come first for the two to agree.
    NotePrinter::printWithDialog(m_window, m_editor, NotePrinter::documentTitle(m_state->notes(), id));
}

void NotePane::printPreview()
{
    const QString id = noteId();
    if (id.isEmpty() || !maybeSave())
        return;
    NotePrinter::showPreview(m_window, m_editor, NotePrinter::documentTitle(m_state->notes(), id));
}
