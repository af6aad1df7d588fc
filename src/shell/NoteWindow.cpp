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
#include "hub/AppState.h"
#include "io/ExportService.h"
#include "screens/ExportDialog.h"
#include "screens/MoveToNotebookDialog.h"
#include "screens/VersionHistoryDialog.h"
#include "shell/NotePrinter.h"
#include "shell/NoteSession.h"
#include "shell/ShareDialogs.h"
#include "shell/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
    : QMainWindow(parent), m_state(hub), m_noteId(shownNoteId)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 760);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_headerBar = new NoteHeaderBar(central);
    m_headerBar->setFocusToggleVisible(false);
    m_toolbar = new EditorToolbar(central);
    m_editor = new NoteEditor(central);
    m_editor->setAttachmentRepository(m_state->attachments());
    m_findBar = new FindBar(m_editor, central);
    m_session = new NoteSession(m_state, m_editor, this);
    layout->addWidget(m_headerBar);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_editor);
    layout->addWidget(m_findBar);
    setCentralWidget(central);

    m_toolbar->connectEditor(m_editor);
    connectHeaderBar();

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);
    // The same sync display as the main window's, from the same rule.
    if (SyncEngine* sync = m_state->syncEngine()) {
        connect(sync, &SyncEngine::stateChanged, m_statusBar, &StatusBar::showSyncEngineState);
        m_statusBar->followSyncNotices(m_state, this);
    }
    if (OmbrAccount::Client* account = m_state->ombrAccount()) {
        connect(account, &OmbrAccount::Client::authStateChanged, m_statusBar,
                [this](OmbrAccount::AuthState authState) {
                    m_statusBar->showSignInState(authState == OmbrAccount::AuthState::SignedIn,
                                                 m_state->syncEngine());
                });
        if (account->isAuthenticated())
            m_statusBar->showSignInState(true, m_state->syncEngine());
    }
    connect(m_editor, &NoteEditor::wordCountChanged, m_statusBar, &StatusBar::setWordCount);
    connect(m_editor, &NoteEditor::savedStateChanged, m_statusBar, &StatusBar::setSavedState);

    createMenuBar();
    installEventFilter(new WordDeletionGuard(this));

    connect(m_editor, &NoteEditor::noteModified, this, &NoteWindow::saveNote);

    connect(m_state, &AppState::noteUpdatedExternally, this, [this](const QString& id, QObject* source) {
        if (m_session->reloadsAfterSaveFrom(id, source))
            reloadNote();
    });
    connect(m_state, &AppState::noteDeletedExternally, this, [this](const QString& id) {
        if (id == this->m_noteId)
            close();
    });
    connect(m_state, &AppState::notesChanged, this, [this] {
        if (m_session->afterNotesChanged(this->m_noteId) == NoteSession::OutsideChange::Reload)
            reloadNote();
    });
    // Something other than the views is about to rewrite this note (a restored
    // version, a ticked to-do): what was typed here is stored first, or reported.
    connect(m_state, &AppState::pendingEditsFlushRequested, this, [this](const QString& id) {
        if (id == this->m_noteId && !saveNote())
            this->m_state->reportPendingEditsNotSaved();
    });

    if (PreferencesRepository* preferences = m_state->preferences()) {
        const QString stored = preferences->get(geometryKey(m_noteId), QString());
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
    m_headerBar->setCanShare(m_state->canShare());
    connect(m_state, &AppState::canShareChanged, m_headerBar, &NoteHeaderBar::setCanShare);
    m_headerBar->setNotebookChipTooltip(tr("Move to notebook…"));

    connect(m_headerBar, &NoteHeaderBar::notebookChipClicked, this, &NoteWindow::promptMoveToNotebook);
    connect(m_headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this,
            [this] { QGuiApplication::clipboard()->setText(m_editor->toPlainText()); });
    connect(m_headerBar, &NoteHeaderBar::copyAsMarkdownRequested, this, &NoteWindow::copyAsMarkdown);
    connect(m_headerBar, &NoteHeaderBar::copyAsHtmlRequested, this, &NoteWindow::copyAsHtml);
    connect(m_headerBar, &NoteHeaderBar::shareRequested, this, &NoteWindow::shareNote);
    connect(m_headerBar, &NoteHeaderBar::historyRequested, this, &NoteWindow::showVersionHistory);
    connect(m_headerBar, &NoteHeaderBar::includeInTodosToggled, this, [this](bool include) {
        if (!m_noteId.isEmpty() && m_state->notes())
            m_state->notes()->setIncludeInTodos(m_noteId, include);
    });
    connect(m_headerBar, &NoteHeaderBar::moveToNotebookRequested, this, &NoteWindow::promptMoveToNotebook);
    connect(m_headerBar, &NoteHeaderBar::exportRequested, this, &NoteWindow::exportNote);
    connect(m_headerBar, &NoteHeaderBar::printRequested, this, &NoteWindow::printNote);
    connect(m_headerBar, &NoteHeaderBar::deleteRequested, this, &NoteWindow::confirmMoveToTrash);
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
    connect(undo, &QAction::triggered, m_editor, &QTextEdit::undo);
    QAction* redo = edit->addAction(tr("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    connect(redo, &QAction::triggered, m_editor, &QTextEdit::redo);
    edit->addSeparator();
    QAction* find = edit->addAction(tr("Find in Note..."));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, m_findBar, &FindBar::activate);
    QAction* findNext = edit->addAction(tr("Find Next"));
    findNext->setShortcuts(QKeySequence::FindNext);
    connect(findNext, &QAction::triggered, m_findBar, &FindBar::findNext);
    QAction* findPrevious = edit->addAction(tr("Find Previous"));
    findPrevious->setShortcuts(QKeySequence::FindPrevious);
    connect(findPrevious, &QAction::triggered, m_findBar, &FindBar::findPrevious);

    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    auto add = [this, format](const QString& text, const QKeySequence& keys, auto handler) {
        QAction* action = format->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
    };
    add(tr("Bold"), QKeySequence::Bold, [this] { m_editor->toggleBold(); });
    add(tr("Italic"), QKeySequence::Italic, [this] { m_editor->toggleItalic(); });
    add(tr("Underline"), QKeySequence::Underline, [this] { m_editor->toggleUnderline(); });
    add(tr("Strikethrough"), QKeySequence(tr("Ctrl+Shift+X")), [this] { m_editor->toggleStrikethrough(); });
    format->addSeparator();
    add(tr("Heading 1"), QKeySequence(tr("Ctrl+1")), [this] { m_editor->setHeading(1); });
    add(tr("Heading 2"), QKeySequence(tr("Ctrl+2")), [this] { m_editor->setHeading(2); });
    add(tr("Heading 3"), QKeySequence(tr("Ctrl+3")), [this] { m_editor->setHeading(3); });
    add(tr("Normal Text"), QKeySequence(tr("Ctrl+0")), [this] { m_editor->setHeading(0); });
    format->addSeparator();
    add(tr("Bullet List"), QKeySequence(tr("Ctrl+Shift+8")), [this] { m_editor->toggleBulletList(); });
    add(tr("Numbered List"), QKeySequence(tr("Ctrl+Shift+7")), [this] { m_editor->toggleOrderedList(); });
    add(tr("Checkbox List"), QKeySequence(tr("Ctrl+Shift+9")), [this] { m_editor->toggleCheckboxList(); });
    format->addSeparator();
    add(tr("Code Block"), QKeySequence(tr("Ctrl+Shift+`")), [this] { m_editor->toggleCodeBlock(); });
    add(tr("Blockquote"), QKeySequence(tr("Ctrl+Shift+B")), [this] { m_editor->toggleBlockquote(); });
    format->addSeparator();
    add(tr("Insert Divider"), QKeySequence(), [this] { m_editor->insertDivider(); });
    add(tr("Insert Table..."), QKeySequence(tr("Ctrl+T")), [this] {
        if (const std::optional<NoteEditor::TableSpec> tableSpec = NoteEditor::promptForTableSpec(this))
            m_editor->insertTable(tableSpec->rows, tableSpec->columns, tableSpec->headerRow);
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
    const QString delta = m_editor->saveToDelta();
    if (!delta.isEmpty())
        QGuiApplication::clipboard()->setText(convertForClipboard(delta, false));
}

void NoteWindow::copyAsHtml()
{
    saveNote();
    const QString delta = m_editor->saveToDelta();
    if (delta.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setHtml(convertForClipboard(delta, true));
    mime->setText(convertForClipboard(delta, false));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void NoteWindow::shareNote()
{
    ShareDialogs::shareNote(m_state, m_noteId, this, ShareDialogs::Opener::NoteWindow);
}

void NoteWindow::showVersionHistory()
{
    auto* dialog = new VersionHistoryDialog(m_state, m_noteId, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void NoteWindow::promptMoveToNotebook()
{
    NoteRepository* notes = m_state->notes();
    const std::optional<Note> note = notes ? notes->getById(m_noteId) : std::nullopt;
    if (!note || !m_state->notebooks())
        return;
    const QString chosen = chooseNotebook(this, m_state->notebooks()->getAll(), note->notebookId);
    if (chosen.isEmpty() || chosen == note->notebookId)
        return;
    notes->moveToNotebook(m_noteId, chosen);
    reloadNote();
}

void NoteWindow::exportNote()
{
    saveNote();
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(m_noteId) : std::nullopt;
    if (!note)
        return;
    const std::optional<ExportOutcome> outcome = runExport(this, *note);
    if (!outcome)
        return;
    if (outcome->success)
        m_statusBar->showMessage(tr("Exported to %1").arg(outcome->path), kBriefMessageMs);
    else
        PlainMessageBox::warning(this, tr("Export Failed"), outcome->error);
}

void NoteWindow::confirmMoveToTrash()
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(m_noteId) : std::nullopt;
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
    NoteRepository* notes = m_state->notes();
    if (m_noteId.isEmpty() || !notes)
        return;
    // The copy in the trash must hold what was typed, or a restore loses it.
    if (!maybeSave())
        return;
    // The trash move closes this window through the hub already; the close here
    // covers a hub that did not announce it.
    if (notes->softDelete(m_noteId))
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
    const std::optional<Note> note = m_session->load(m_noteId, false);
    if (!note) {
        m_toolbar->setEditorActive(false);
        m_headerBar->setEditorActive(false);
        return;
    }
    const bool canEdit = note->canEdit();
    m_toolbar->setEditorActive(canEdit);
    updateTitle();

    QString notebookName;
    if (!note->notebookId.isEmpty() && m_state->notebooks()) {
        if (const std::optional<Notebook> notebook = m_state->notebooks()->getById(note->notebookId))
            notebookName = notebook->name;
    }
    m_headerBar->setEditorActive(canEdit);
    m_headerBar->setNotebookName(notebookName);
    m_statusBar->setNotebookInfo(notebookName.isEmpty() ? tr("No notebook") : notebookName, -1);
    m_headerBar->setUpdatedAt(note->updatedAt);
    m_headerBar->setIncludeInTodosChecked(m_state->notes()->includeInTodos(m_noteId));
    m_headerBar->setIsShared(note->isShared);
}

void NoteWindow::updateTitle()
{
    const std::optional<Note> note = m_state->notes() ? m_state->notes()->getById(m_noteId) : std::nullopt;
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
        m_state->emitNoteUpdatedFrom(m_noteId, this);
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
    if (m_noteId.isEmpty())
        return;
    saveNote();
    NotePrinter::printWithDialog(this, m_editor, NotePrinter::documentTitle(m_state->notes(), m_noteId));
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
        if (m_state->isNoteOpenInWindow(m_noteId)) {
            m_session->warnSaveFailed();
            event->ignore();
            return;
        }
        qCritical() << "NoteWindow: closed with an edit the store refused:" << m_noteId
                    << m_session->lastSaveError();
    }
    m_closeHandled = true;
    saveVersionIfChanged();

    const bool disposed = m_session->disposeIfEmpty();
    if (!disposed && !m_noteId.isEmpty() && m_state->preferences())
        m_state->preferences()->set(geometryKey(m_noteId), QString::fromLatin1(saveGeometry().toBase64()));

    emit windowClosed(m_noteId);
    QMainWindow::closeEvent(event);
}
