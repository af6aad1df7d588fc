/*
 * Shows one note, fixed at construction, in a window of its own, and leaves the work on the note
 * to a NotePane. An edit raises noteModified, which saves through the pane; the outcome comes back
 * as saveAttempted, and only a stored write is announced to the hub. Signals from the hub run the
 * other way and can reload, flush or close the window. Closing saves first, then keeps a version,
 * disposes of an empty note and reports through windowClosed.
 */
#include "shell/NoteWindow.h"

#include "core/NoteRepository.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "hub/AppState.h"
#include "shell/NotePane.h"
#include "shell/NoteSession.h"
#include "shell/StatusBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <optional>

namespace {

// One entry per note, so each note gets its own window position back: id "n1" gives the prefix
// followed by "/n1". The constructor reads this key and closeEvent writes it.
QString geometryKey(const QString& noteId)
{
    return QLatin1String(Prefs::NoteWindowGeometryPrefix) + QLatin1Char('/') + noteId;
}

} // namespace

// The order matters: the pane comes first because the header bar, status bar and menus all connect
// to its parts, and the note is loaded last, when every receiver is in place.
NoteWindow::NoteWindow(AppState* hub, const QString& shownNoteId, QWidget* parent)
    : QMainWindow(parent), m_state(hub), m_noteId(shownNoteId)
{
    // An accepted close deletes the window, which is what frees one made by the factory, as it has
    // no parent. An ignored close leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    // The size for a note without a stored geometry; restoreGeometry further down replaces it.
    resize(960, 760);

    m_pane = new NotePane(m_state, this, ShareDialogs::Opener::NoteWindow, this);
    setCentralWidget(m_pane);
    connectHeaderBar();

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);
    m_pane->connectStatusBar(m_statusBar);
    connect(m_pane, &NotePane::notebookShown, m_statusBar, [this](const QString& notebookName) {
        m_statusBar->setNotebookInfo(notebookName.isEmpty() ? tr("No notebook") : notebookName, -1);
    });
    // Only a write that happened is announced: a refused one would make the other
    // views reload the stored text and pass this window's unsaved text off as saved.
    connect(m_pane, &NotePane::saveAttempted, this, [this](NoteSession::SaveResult result) {
        if (result != NoteSession::SaveResult::Stored)
            return;
        // Passing this window as the source lets the session tell its own save from another view's
        // and not reload for it.
        m_state->emitNoteUpdatedFrom(m_noteId, this);
        updateTitle();
    });
    // The trash move closes this window through the hub already; the close here
    // covers a hub that did not announce it.
    connect(m_pane, &NotePane::movedToTrash, this, &QWidget::close);

    createMenuBar();

    // Uses the quiet save, not maybeSave, so a refused write does not put up a box in the middle
    // of typing.
    connect(m_pane->editor(), &NoteEditor::noteModified, this, &NoteWindow::saveNote);

    // Only a save of this note that went out under another source leads to a reload.
    connect(m_state, &AppState::noteUpdatedExternally, this, [this](const QString& id, QObject* source) {
        if (m_pane->session()->reloadsAfterSaveFrom(id, source))
            reloadNote();
    });
    // close() still passes through closeEvent, but a note that is no longer stored does not count
    // as a refused save and so does not hold the window open.
    connect(m_state, &AppState::noteDeletedExternally, this, [this](const QString& id) {
        if (id == this->m_noteId)
            close();
    });
    // The signal is handled without a note id, so the session checks the store for this window's
    // note. An unsaved edit gives Keep, which protects the typed text. Gone is not acted on here;
    // noteDeletedExternally does the closing.
    connect(m_state, &AppState::notesChanged, this, [this] {
        if (m_pane->session()->afterNotesChanged(this->m_noteId) == NoteSession::OutsideChange::Reload)
            reloadNote();
    });
    // Something other than the views is about to rewrite this note (a restored
    // version, a ticked to-do): what was typed here is stored first, or reported.
    connect(m_state, &AppState::pendingEditsFlushRequested, this, [this](const QString& id) {
        // The id is compared first, so a flush meant for another note does not trigger a save
        // here.
        if (id == this->m_noteId && !saveNote())
            this->m_state->reportPendingEditsNotSaved();
    });

    // The geometry is kept as Base64 text because the preference is a string. With no preferences,
    // no entry or text that decodes to nothing, the default size stays.
    if (PreferencesRepository* preferences = m_state->preferences()) {
        const QString stored = preferences->get(geometryKey(m_noteId), QString());
        if (!stored.isEmpty()) {
            const QByteArray geometry = QByteArray::fromBase64(stored.toLatin1());
            if (!geometry.isEmpty())
                restoreGeometry(geometry);
        }
    }

    // Has to follow the connections above: loading emits notebookShown, and the status bar would
    // miss it otherwise.
    reloadNote();
}

NoteEditor* NoteWindow::noteEditor() const
{
    return m_pane->editor();
}

void NoteWindow::connectHeaderBar()
{
    // The chip and the trash button act on this window's one note.
    NoteHeaderBar* header = m_pane->headerBar();
    // The toggle is hidden here because the window holds just the one note.
    header->setFocusToggleVisible(false);
    header->setNotebookChipTooltip(tr("Move to notebook…"));
    connect(header, &NoteHeaderBar::notebookChipClicked, this, &NoteWindow::promptMoveToNotebook);
    // The header's button asks before it moves the note; the menu's "Move to Trash" does not.
    connect(header, &NoteHeaderBar::deleteRequested, m_pane, &NotePane::confirmMoveToTrash);
}

// The handlers capture the editor as a bare pointer. That holds because the pane and the menu bar
// both belong to this window.
void NoteWindow::createMenuBar()
{
    NoteEditor* const editor = m_pane->editor();
    FindBar* const findBar = m_pane->findBar();
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* saveNow = file->addAction(tr("Save Snapshot"));
    saveNow->setShortcut(QKeySequence::Save);
    // maybeSave, not saveNote: the user asked for this save, so a refusal is explained in a box.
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
    // setShortcuts takes every binding the platform has for this command, where setShortcut keeps
    // a single one.
    findNext->setShortcuts(QKeySequence::FindNext);
    connect(findNext, &QAction::triggered, findBar, &FindBar::findNext);
    QAction* findPrevious = edit->addAction(tr("Find Previous"));
    findPrevious->setShortcuts(QKeySequence::FindPrevious);
    connect(findPrevious, &QAction::triggered, findBar, &FindBar::findPrevious);

    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    // Adds one entry to the Format menu. An empty key sequence, as for "Insert Divider", leaves
    // the entry without a shortcut. The window is the connection's context, so a handler is
    // dropped with it.
    auto add = [this, format](const QString& text, const QKeySequence& keys, auto handler) {
        QAction* action = format->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
    };
    add(tr("Bold"), QKeySequence::Bold, [editor] { editor->toggleBold(); });
    add(tr("Italic"), QKeySequence::Italic, [editor] { editor->toggleItalic(); });
    add(tr("Underline"), QKeySequence::Underline, [editor] { editor->toggleUnderline(); });
    add(tr("Strikethrough"), QKeySequence(tr("Ctrl+Shift+X")), [editor] { editor->toggleStrikethrough(); });
    format->addSeparator();
    add(tr("Heading 1"), QKeySequence(tr("Ctrl+1")), [editor] { editor->setHeading(1); });
    add(tr("Heading 2"), QKeySequence(tr("Ctrl+2")), [editor] { editor->setHeading(2); });
    add(tr("Heading 3"), QKeySequence(tr("Ctrl+3")), [editor] { editor->setHeading(3); });
    // Level 0 takes the heading away and gives normal text.
    add(tr("Normal Text"), QKeySequence(tr("Ctrl+0")), [editor] { editor->setHeading(0); });
    format->addSeparator();
    add(tr("Bullet List"), QKeySequence(tr("Ctrl+Shift+8")), [editor] { editor->toggleBulletList(); });
    add(tr("Numbered List"), QKeySequence(tr("Ctrl+Shift+7")), [editor] { editor->toggleOrderedList(); });
    add(tr("Checkbox List"), QKeySequence(tr("Ctrl+Shift+9")), [editor] { editor->toggleCheckboxList(); });
    format->addSeparator();
    add(tr("Code Block"), QKeySequence(tr("Ctrl+Shift+`")), [editor] { editor->toggleCodeBlock(); });
    add(tr("Blockquote"), QKeySequence(tr("Ctrl+Shift+B")), [editor] { editor->toggleBlockquote(); });
    format->addSeparator();
    add(tr("Insert Divider"), QKeySequence(), [editor] { editor->insertDivider(); });
    // The prompt returns an optional; when it is empty, no table is inserted.
    add(tr("Insert Table..."), QKeySequence(tr("Ctrl+T")), [this, editor] {
        if (const std::optional<NoteEditor::TableSpec> tableSpec = NoteEditor::promptForTableSpec(this))
            editor->insertTable(tableSpec->rows, tableSpec->columns, tableSpec->headerRow);
    });

    QMenu* noteMenu = menuBar()->addMenu(tr("&Note"));
    QAction* trash = noteMenu->addAction(tr("Move to Trash"));
    // These keys also delete a word in a text editor, so the pane guards against that for the
    // window it fills.
    trash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    // Moves without a question, but stores the pending edit first so that the copy in the trash
    // holds it.
    connect(trash, &QAction::triggered, m_pane, &NotePane::moveToTrash);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("About Ombrel Notes"));
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, tr("About"),
                           QStringLiteral("Ombrel Notes %1").arg(QCoreApplication::applicationVersion()));
    });
}

void NoteWindow::promptMoveToNotebook()
{
    m_pane->promptMoveToNotebook();
}

void NoteWindow::exportNote()
{
    m_pane->exportNote();
}

// Hands the hub a function that makes note windows, so the hub needs to know only QWidget.
// Connecting windowClosed here, before the window is returned, means the hub hears of its first
// close.
void NoteWindow::installFactory(AppState* state)
{
    state->setNoteWindowFactory([](AppState* hub, const QString& noteId) -> QWidget* {
        auto* window = new NoteWindow(hub, noteId, nullptr);
        connect(window, &NoteWindow::windowClosed, hub, &AppState::noteWindowClosed);
        return window;
    });
}

NoteWindow::~NoteWindow() = default;

// When the note is not stored, load clears the editor and returns nothing, and the title stays as
// it was.
void NoteWindow::reloadNote()
{
    // The pane shows the notebook in the status bar too (notebookShown).
    if (m_pane->load(m_noteId, false))
        updateTitle();
}

// The title comes from the stored note, not from the editor, so it is refreshed after a load or a
// stored save. A stored note with an empty title shows "Untitled — Ombrel Notes"; without a stored
// note only the program's name is shown.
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

// False means only that the store refused the edit; having nothing to store gives true, so callers
// can go on.
bool NoteWindow::saveNote()
{
    return m_pane->save();
}

bool NoteWindow::maybeSave()
{
    return m_pane->maybeSave();
}

void NoteWindow::printNote()
{
    m_pane->printNote();
}

void NoteWindow::saveVersionIfChanged()
{
    m_pane->saveVersionIfChanged();
}

// The steps build on each other: the save comes first because the later check for an empty note
// reads the stored body, not the editor.
void NoteWindow::closeEvent(QCloseEvent* event)
{
    // A repeated close event is accepted at once, so the version, the disposal and windowClosed
    // are not run twice.
    if (m_closeHandled) {
        event->accept();
        return;
    }
    if (!saveNote()) {
        // While the hub keeps this window, it stays open with the text the store
        // refused. The hub lets its windows go only as the program ends; nothing can
        // hold one open then.
        if (m_state->isNoteOpenInWindow(m_noteId)) {
            // The flag is still unset at this point, so the next close tries the save again.
            m_pane->warnSaveFailed();
            event->ignore();
            return;
        }
        qCritical() << "NoteWindow: closed with an edit the store refused:" << m_noteId
                    << m_pane->session()->lastSaveError();
    }
    m_closeHandled = true;
    saveVersionIfChanged();

    // A note whose text was all deleted has been stored as empty by now, so it is recognised here.
    // Its geometry is then not written, which avoids an entry for a note that was not kept.
    const bool disposed = m_pane->session()->disposeIfEmpty();
    if (!disposed && !m_noteId.isEmpty() && m_state->preferences())
        m_state->preferences()->set(geometryKey(m_noteId), QString::fromLatin1(saveGeometry().toBase64()));

    // Sent after the disposal, while the window still exists; the deletion on close follows once
    // this handler has returned.
    emit windowClosed(m_noteId);
    QMainWindow::closeEvent(event);
}
