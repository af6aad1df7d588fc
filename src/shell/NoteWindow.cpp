#include "shell/NoteWindow.h"

#include "OmbrAccount/Client.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "document/DeltaConverter.h"
#include "document/Style.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "editor/PlainMessageBox.h"
#include "io/ExportService.h"
#include "screens/ExportDialog.h"
#include "screens/MoveToNotebookDialog.h"
#include "shell/NotePrinter.h"
#include "shell/StatusBar.h"
#include "hub/AppState.h"
#include "screens/VersionHistoryDialog.h"
#include "shell/NoteSession.h"
#include "shell/ShareDialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kBriefMessageMs = 3000;

QString geometryKey(const QString& noteId)
{
    return QStringLiteral("note_window_geom/%1").arg(noteId);
}

// The editor's Delta text in the clipboard's Markdown or HTML form.
QString convertForClipboard(const QString& delta, bool html)
{
    return ExportService::convertBody(delta, html ? ExportService::Html : ExportService::Markdown);
}

// The notebook the user picks for a note filed in `currentId`; "" when cancelled.
QString chooseNotebook(QWidget* window, const QList<Notebook>& notebooks, const QString& currentId)
{
    return MoveToNotebookDialog::selectNotebook(window, notebooks, currentId);
}

// What an export wrote, or why it failed.
struct ExportOutcome {
    bool success = false;
    QString path;
    QString error;
};

// Asks for the format and the file and writes the note there; nullopt when the user
// cancelled.
std::optional<ExportOutcome> runExport(QWidget* window, const Note& note)
{
    ExportDialog dialog(window);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const ExportService::Format format = dialog.selectedFormat();
    const QString path = QFileDialog::getSaveFileName(window, NoteWindow::tr("Export Note"),
                                                      ExportService::suggestFilename(note, format));
    if (path.isEmpty())
        return std::nullopt;
    const ExportService::ExportResult result =
        ExportService::exportNote(note, path, format, dialog.includeAttachments());
    return ExportOutcome{result.success, path, result.error};
}

bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// In a text field Ctrl+Backspace deletes the previous word. The Note menu's trash key
// is the same, and in a window whose editor holds the focus nearly always it would
// take the key away from the text: claimed here, it reaches the field.
class WordDeletionGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool deletesWord =
                key->matches(QKeySequence::DeleteStartOfWord) ||
                (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::ControlModifier);
            if (deletesWord && isTextInput(QApplication::focusWidget())) {
                key->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

NoteWindow::NoteWindow(AppState* hub, const QString& shownNoteId, QWidget* parent)
    : QMainWindow(parent), state(hub), noteId(shownNoteId)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 760);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headerBar = new NoteHeaderBar(central);
    headerBar->setFocusToggleVisible(false);
    toolbar = new EditorToolbar(central);
    editor = new NoteEditor(central);
    editor->setAttachmentRepository(state->attachments());
    findBar = new FindBar(editor, central);
    m_session = new NoteSession(state, editor, this);
    layout->addWidget(headerBar);
    layout->addWidget(toolbar);
    layout->addWidget(editor);
    layout->addWidget(findBar);
    setCentralWidget(central);

    toolbar->connectEditor(editor);
    connectHeaderBar();

    statusBar = new StatusBar(this);
    setStatusBar(statusBar);
    // The same sync display as the main window's, from the same rule.
    if (SyncEngine* sync = state->syncEngine())
        connect(sync, &SyncEngine::stateChanged, statusBar, &StatusBar::showSyncEngineState);
    if (OmbrAccount::Client* account = state->ombrAccount()) {
        connect(account, &OmbrAccount::Client::authStateChanged, statusBar,
                [this](OmbrAccount::AuthState authState) {
                    statusBar->showSignInState(authState == OmbrAccount::AuthState::SignedIn,
                                               state->syncEngine());
                });
        if (account->isAuthenticated())
            statusBar->showSignInState(true, state->syncEngine());
    }
    connect(editor, &NoteEditor::wordCountChanged, statusBar, &StatusBar::setWordCount);
    connect(editor, &NoteEditor::savedStateChanged, statusBar, &StatusBar::setSavedState);

    createMenuBar();
    installEventFilter(new WordDeletionGuard(this));

    connect(editor, &NoteEditor::noteModified, this, &NoteWindow::saveNote);

    connect(state, &AppState::noteUpdatedExternally, this, [this](const QString& id, QObject* source) {
        if (m_session->reloadsAfterSaveFrom(id, source))
            reloadNote();
    });
    connect(state, &AppState::noteDeletedExternally, this, [this](const QString& id) {
        if (id == this->noteId)
            close();
    });
    connect(state, &AppState::notesChanged, this, [this] {
        if (m_session->afterNotesChanged(this->noteId) == NoteSession::OutsideChange::Reload)
            reloadNote();
    });
    // Something other than the views is about to rewrite this note (a restored
    // version, a ticked to-do): what was typed here is stored first, or reported.
    connect(state, &AppState::pendingEditsFlushRequested, this, [this](const QString& id) {
        if (id == this->noteId && !saveNote())
            this->state->reportPendingEditsNotSaved();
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

void NoteWindow::connectHeaderBar()
{
    headerBar->setCanShare(state->canShare());
    connect(state, &AppState::canShareChanged, headerBar, &NoteHeaderBar::setCanShare);
    headerBar->setNotebookChipTooltip(tr("Move to notebook…"));

    connect(headerBar, &NoteHeaderBar::notebookChipClicked, this, &NoteWindow::promptMoveToNotebook);
    connect(headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this,
            [this] { QGuiApplication::clipboard()->setText(editor->toPlainText()); });
    connect(headerBar, &NoteHeaderBar::copyAsMarkdownRequested, this, &NoteWindow::copyAsMarkdown);
    connect(headerBar, &NoteHeaderBar::copyAsHtmlRequested, this, &NoteWindow::copyAsHtml);
    connect(headerBar, &NoteHeaderBar::shareRequested, this, &NoteWindow::shareNote);
    connect(headerBar, &NoteHeaderBar::historyRequested, this, &NoteWindow::showVersionHistory);
    connect(headerBar, &NoteHeaderBar::includeInTodosToggled, this, [this](bool include) {
        if (!noteId.isEmpty() && state->notes())
            state->notes()->setIncludeInTodos(noteId, include);
    });
    connect(headerBar, &NoteHeaderBar::moveToNotebookRequested, this, &NoteWindow::promptMoveToNotebook);
    connect(headerBar, &NoteHeaderBar::exportRequested, this, &NoteWindow::exportNote);
    connect(headerBar, &NoteHeaderBar::printRequested, this, &NoteWindow::printNote);
    connect(headerBar, &NoteHeaderBar::deleteRequested, this, &NoteWindow::confirmMoveToTrash);
}

void NoteWindow::createMenuBar()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* saveNow = file->addAction(tr("Save Snapshot"));
    saveNow->setShortcut(QKeySequence::Save);
    connect(saveNow, &QAction::triggered, this, &NoteWindow::maybeSave);
    QAction* exportAction = file->addAction(tr("Export..."));
    exportAction->setShortcut(QKeySequence(tr("Ctrl+E")));
    connect(exportAction, &QAction::triggered, this, &NoteWindow::exportNote);
    file->addSeparator();
    QAction* print = file->addAction(tr("Print..."));
    print->setShortcut(QKeySequence::Print);
    connect(print, &QAction::triggered, this, &NoteWindow::printNote);
    file->addSeparator();
    QAction* closeAction = file->addAction(tr("Close"));
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* undo = edit->addAction(tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, editor, &QTextEdit::undo);
    QAction* redo = edit->addAction(tr("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    connect(redo, &QAction::triggered, editor, &QTextEdit::redo);
    edit->addSeparator();
    QAction* find = edit->addAction(tr("Find in Note..."));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, findBar, &FindBar::activate);
    QAction* findNext = edit->addAction(tr("Find Next"));
    findNext->setShortcuts(QKeySequence::FindNext);
    connect(findNext, &QAction::triggered, findBar, &FindBar::findNext);
    QAction* findPrevious = edit->addAction(tr("Find Previous"));
    findPrevious->setShortcuts(QKeySequence::FindPrevious);
    connect(findPrevious, &QAction::triggered, findBar, &FindBar::findPrevious);

    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    auto add = [this, format](const QString& text, const QKeySequence& keys, auto handler) {
        QAction* action = format->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
    };
    add(tr("Bold"), QKeySequence::Bold, [this] { editor->toggleBold(); });
    add(tr("Italic"), QKeySequence::Italic, [this] { editor->toggleItalic(); });
    add(tr("Underline"), QKeySequence::Underline, [this] { editor->toggleUnderline(); });
    add(tr("Strikethrough"), QKeySequence(tr("Ctrl+Shift+X")), [this] { editor->toggleStrikethrough(); });
    format->addSeparator();
    add(tr("Heading 1"), QKeySequence(tr("Ctrl+1")), [this] { editor->setHeading(1); });
    add(tr("Heading 2"), QKeySequence(tr("Ctrl+2")), [this] { editor->setHeading(2); });
    add(tr("Heading 3"), QKeySequence(tr("Ctrl+3")), [this] { editor->setHeading(3); });
    add(tr("Normal Text"), QKeySequence(tr("Ctrl+0")), [this] { editor->setHeading(0); });
    format->addSeparator();
    add(tr("Bullet List"), QKeySequence(tr("Ctrl+Shift+8")), [this] { editor->toggleBulletList(); });
    add(tr("Numbered List"), QKeySequence(tr("Ctrl+Shift+7")), [this] { editor->toggleOrderedList(); });
    add(tr("Checkbox List"), QKeySequence(tr("Ctrl+Shift+9")), [this] { editor->toggleCheckboxList(); });
    format->addSeparator();
    add(tr("Code Block"), QKeySequence(tr("Ctrl+Shift+`")), [this] { editor->toggleCodeBlock(); });
    add(tr("Blockquote"), QKeySequence(tr("Ctrl+Shift+B")), [this] { editor->toggleBlockquote(); });
    format->addSeparator();
    add(tr("Insert Divider"), QKeySequence(), [this] { editor->insertDivider(); });
    add(tr("Insert Table..."), QKeySequence(tr("Ctrl+T")), [this] {
        if (const std::optional<NoteEditor::TableSpec> tableSpec = NoteEditor::promptForTableSpec(this))
            editor->insertTable(tableSpec->rows, tableSpec->columns, tableSpec->headerRow);
    });

    QMenu* noteMenu = menuBar()->addMenu(tr("&Note"));
    QAction* trash = noteMenu->addAction(tr("Move to Trash"));
    trash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    connect(trash, &QAction::triggered, this, &NoteWindow::moveToTrash);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("About Ombrel Notes"));
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, tr("About"),
                           QStringLiteral("Ombrel Notes %1").arg(QCoreApplication::applicationVersion()));
    });
}

void NoteWindow::copyAsMarkdown()
{
    saveNote();
    const QString delta = editor->saveToDelta();
    if (!delta.isEmpty())
        QGuiApplication::clipboard()->setText(convertForClipboard(delta, false));
}

void NoteWindow::copyAsHtml()
{
    saveNote();
    const QString delta = editor->saveToDelta();
    if (delta.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setHtml(convertForClipboard(delta, true));
    mime->setText(convertForClipboard(delta, false));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void NoteWindow::shareNote()
{
    ShareDialogs::shareNote(state, noteId, this, ShareDialogs::Opener::NoteWindow);
}

void NoteWindow::showVersionHistory()
{
    auto* dialog = new VersionHistoryDialog(state, noteId, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void NoteWindow::promptMoveToNotebook()
{
    NoteRepository* notes = state->notes();
    const std::optional<Note> note = notes ? notes->getById(noteId) : std::nullopt;
    if (!note || !state->notebooks())
        return;
    const QString chosen = chooseNotebook(this, state->notebooks()->getAll(), note->notebookId);
    if (chosen.isEmpty() || chosen == note->notebookId)
        return;
    notes->moveToNotebook(noteId, chosen);
    reloadNote();
}

void NoteWindow::exportNote()
{
    saveNote();
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    if (!note)
        return;
    const std::optional<ExportOutcome> outcome = runExport(this, *note);
    if (!outcome)
        return;
    if (outcome->success)
        statusBar->showMessage(tr("Exported to %1").arg(outcome->path), kBriefMessageMs);
    else
        PlainMessageBox::warning(this, tr("Export Failed"), outcome->error);
}

void NoteWindow::confirmMoveToTrash()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    const QString title = note ? note->title() : QString();
    // The title may be another person's: shown as text, never as markup or links.
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, tr("Move to Trash"), tr("Move \"%1\" to Trash?").arg(title.isEmpty() ? tr("this note") : title),
        QMessageBox::No);
    if (answer == QMessageBox::Yes)
        moveToTrash();
}

void NoteWindow::moveToTrash()
{
    NoteRepository* notes = state->notes();
    if (noteId.isEmpty() || !notes)
        return;
    // The copy in the trash must hold what was typed, or a restore loses it.
    if (!maybeSave())
        return;
    // The trash move closes this window through the hub already; the close here
    // covers a hub that did not announce it.
    if (notes->softDelete(noteId))
        close();
}

void NoteWindow::installFactory(AppState* state)
{
    state->setNoteWindowFactory([](AppState* hub, const QString& noteId) -> QWidget* {
        auto* window = new NoteWindow(hub, noteId, nullptr);
        connect(window, &NoteWindow::windowClosed, hub, &AppState::noteWindowClosed);
        return window;
    });
}

NoteWindow::~NoteWindow() = default;

void NoteWindow::reloadNote()
{
    const std::optional<Note> note = m_session->load(noteId, false);
    if (!note) {
        toolbar->setEditorActive(false);
        headerBar->setEditorActive(false);
        return;
    }
    const bool canEdit = note->canEdit();
    toolbar->setEditorActive(canEdit);
    updateTitle();

    QString notebookName;
    if (!note->notebookId.isEmpty() && state->notebooks()) {
        if (const std::optional<Notebook> notebook = state->notebooks()->getById(note->notebookId))
            notebookName = notebook->name;
    }
    headerBar->setEditorActive(canEdit);
    headerBar->setNotebookName(notebookName);
    statusBar->setNotebookInfo(notebookName.isEmpty() ? tr("No notebook") : notebookName, -1);
    headerBar->setUpdatedAt(note->updatedAt);
    headerBar->setIncludeInTodosChecked(state->notes()->includeInTodos(noteId));
    headerBar->setIsShared(note->isShared);
}

void NoteWindow::updateTitle()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    if (!note) {
        setWindowTitle(QStringLiteral("Ombrel Notes"));
        return;
    }
    const QString title = note->title();
    setWindowTitle(
        QStringLiteral("%1 — Ombrel Notes").arg(title.isEmpty() ? QStringLiteral("Untitled") : title));
}

bool NoteWindow::saveNote()
{
    const NoteSession::SaveResult result = m_session->save();
    // Only a write that happened is announced: a refused one would make the other
    // views reload the stored text and pass this window's unsaved text off as saved.
    if (result == NoteSession::SaveResult::Stored) {
        state->emitNoteUpdatedFrom(noteId, this);
        updateTitle();
    }
    return result != NoteSession::SaveResult::Refused;
}

bool NoteWindow::maybeSave()
{
    if (saveNote())
        return true;
    m_session->warnSaveFailed();
    return false;
}

void NoteWindow::printNote()
{
    if (noteId.isEmpty())
        return;
    saveNote();
    NotePrinter::printWithDialog(this, editor, NotePrinter::documentTitle(state->notes(), noteId));
}

void NoteWindow::saveVersionIfChanged()
{
    m_session->saveVersionIfChanged();
}

void NoteWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeHandled) {
        event->accept();
        return;
    }
    if (!saveNote()) {
        // While the hub keeps this window, it stays open with the text the store
        // refused. The hub lets its windows go only as the program ends; nothing can
        // hold one open then.
        if (state->isNoteOpenInWindow(noteId)) {
            m_session->warnSaveFailed();
            event->ignore();
            return;
        }
        qCritical() << "NoteWindow: closed with an edit the store refused:" << noteId
                    << m_session->lastSaveError();
    }
    m_closeHandled = true;
    saveVersionIfChanged();

    const bool disposed = m_session->disposeIfEmpty();
    if (!disposed && !noteId.isEmpty() && state->preferences())
        state->preferences()->set(geometryKey(noteId), QString::fromLatin1(saveGeometry().toBase64()));

    emit windowClosed(noteId);
    QMainWindow::closeEvent(event);
}
