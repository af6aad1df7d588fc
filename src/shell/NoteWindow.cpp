#include "shell/NoteWindow.h"

#include "OmbrAccount/ShareMembersDialog.h"
#include "hub/AppState.h"
#include "core/DateUtil.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "editor/PlainMessageBox.h"
#include "shell/NotePrinter.h"
#include "shell/NoteSession.h"
#include "sync/NoteSharingService.h"
#include "sync/SyncEngine.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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
    createMenuBar();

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

    connect(headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this,
            [this] { QGuiApplication::clipboard()->setText(editor->toPlainText()); });
    connect(headerBar, &NoteHeaderBar::shareRequested, this, &NoteWindow::shareNote);
    connect(headerBar, &NoteHeaderBar::includeInTodosToggled, this, [this](bool include) {
        if (!noteId.isEmpty() && state->notes())
            state->notes()->setIncludeInTodos(noteId, include);
    });
    connect(headerBar, &NoteHeaderBar::deleteRequested, this, &NoteWindow::confirmMoveToTrash);
}

void NoteWindow::createMenuBar()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* saveNow = file->addAction(tr("Save Snapshot"));
    saveNow->setShortcut(QKeySequence::Save);
    connect(saveNow, &QAction::triggered, this, &NoteWindow::maybeSave);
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

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("About Ombrel Notes"));
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, tr("About"),
                           QStringLiteral("Ombrel Notes %1").arg(QCoreApplication::applicationVersion()));
    });
}

void NoteWindow::shareNote()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    if (!note)
        return;
    const QString title = note->title();
    OmbrAccount::ShareMembersDialog::Strings strings;
    strings.windowTitle = tr("Share Note");
    strings.heading = tr("Sharing: %1").arg(title.isEmpty() ? tr("Untitled") : title);
    strings.description = tr("Share this note with members of your Ombrel family group. They'll see the "
                             "latest version synced to their devices.");
    strings.sharedWithHeading = tr("Shared with");
    strings.emptySharesText = tr("Not shared with anyone yet.");
    strings.shareButton = tr("Share");
    strings.removeButton = tr("Remove Selected");
    strings.closeButton = tr("Close");
    strings.permission = QStringLiteral("edit");
    strings.shareFailedTitle = tr("Share Failed");
    strings.removeFailedTitle = tr("Remove Failed");
    strings.removeConfirmTitle = tr("Remove Share");
    strings.removeConfirmText = tr("Remove %1's access to this note?");

    auto* dialog = new OmbrAccount::ShareMembersDialog(state->ombrAccount(), state->noteSharingService(),
                                                       noteId, strings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &OmbrAccount::ShareMembersDialog::sharingChanged, this, [this] {
        if (SyncEngine* sync = state->syncEngine())
            sync->syncNow();
    });
    dialog->show();
}

void NoteWindow::confirmMoveToTrash()
{
    const std::optional<Note> note = state->notes() ? state->notes()->getById(noteId) : std::nullopt;
    const QString title = note ? note->title() : QString();
    // The title may be another person's: shown as text, never as markup or links.
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, tr("Move to Trash"), tr("Move \"%1\" to Trash?").arg(title.isEmpty() ? tr("this note") : title),
        QMessageBox::No);
    if (answer != QMessageBox::Yes || !state->notes())
        return;
    // The trash move itself closes this window through the hub; close here only when
    // that did not happen (the move failed), so the close handling runs once.
    state->notes()->softDelete(noteId);
    if (isVisible())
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
    headerBar->setMeta(tr("Updated %1").arg(DateUtil::formatListDate(note->updatedAt)));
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
    setWindowTitle(QStringLiteral("%1 — Ombrel Notes").arg(title.isEmpty() ? QStringLiteral("Untitled") : title));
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
    saveVersionIfChanged();

    const bool disposed = m_session->disposeIfEmpty();
    if (!disposed && !noteId.isEmpty() && state->preferences())
        state->preferences()->set(geometryKey(noteId), QString::fromLatin1(saveGeometry().toBase64()));

    emit windowClosed(noteId);
    QMainWindow::closeEvent(event);
}
