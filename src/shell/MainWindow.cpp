#include "shell/MainWindow.h"

#include "OmbrAccount/Client.h"
#include "core/AppState.h"
#include "core/DateUtil.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/PreferencesRepository.h"
#include "core/SnapshotRepository.h"
#include "core/UuidGenerator.h"
#include "editor/EditorToolbar.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "screens/NoteListWidget.h"
#include "sync/SyncEngine.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace
{

const char kNewNoteBody[] = "[{\"insert\":\"\\n\"}]";

int rowOf(const NoteListWidget* list, const QString& noteId)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(NoteListWidget::kNoteIdRole).toString() == noteId)
            return i;
    }
    return -1;
}

QVBoxLayout* flatColumn(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

bool isDeletePreviousWord(const QKeyEvent* event)
{
    return event->matches(QKeySequence::DeleteStartOfWord) ||
           (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::ControlModifier);
}

} // namespace

MainWindow::MainWindow(AppState* state, QWidget* parent) : QMainWindow(parent), state(state)
{
    setWindowTitle(QStringLiteral("Ombrel Notes"));
    resize(1200, 800);
    createMenuBar();
    createUI();
    connectSignals();

    refreshNoteList();

    const QString currentId = state->currentNoteId();
    if (!currentId.isEmpty()) {
        noteList->selectNote(currentId);
        loadNoteInEditor(currentId, false);
    }

    updateEditorStackPage();
}

MainWindow::~MainWindow()
{
    saveCurrentNote();
    delete todosScreen;
}

void MainWindow::createMenuBar()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* newNote = file->addAction(tr("New Note"));
    newNote->setShortcut(QKeySequence(tr("Ctrl+N")));
    newNote->setShortcutContext(Qt::ApplicationShortcut);
    connect(newNote, &QAction::triggered, this, &MainWindow::onNewNote);
    QAction* newInWindow = file->addAction(tr("New Note in Window"));
    newInWindow->setShortcut(QKeySequence(tr("Ctrl+Shift+N")));
    newInWindow->setShortcutContext(Qt::ApplicationShortcut);
    connect(newInWindow, &QAction::triggered, this, &MainWindow::onNewNoteInWindow);
    QAction* saveNow = file->addAction(tr("Save Snapshot"));
    saveNow->setShortcut(QKeySequence::Save);
    connect(saveNow, &QAction::triggered, this, [this] {
        if (!saveCurrentNote())
            warnSaveFailed();
    });
    // "Import..." will sit here on Ctrl+Shift+I: Ctrl+I is Italic, the editor's own key.
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &MainWindow::onQuit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* undo = edit->addAction(tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, this, [this] {
        if (editor)
            editor->undo();
    });
    QAction* redo = edit->addAction(tr("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    connect(redo, &QAction::triggered, this, [this] {
        if (editor)
            editor->redo();
    });
    edit->addSeparator();
    QAction* findInNote = edit->addAction(tr("Find in Note..."));
    findInNote->setShortcut(QKeySequence::Find);
    connect(findInNote, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            findBar->activate();
    });
    QAction* findNext = edit->addAction(tr("Find Next"));
    findNext->setShortcuts(QKeySequence::FindNext);
    connect(findNext, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            findBar->findNext();
    });
    QAction* findPrevious = edit->addAction(tr("Find Previous"));
    findPrevious->setShortcuts(QKeySequence::FindPrevious);
    connect(findPrevious, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            findBar->findPrevious();
    });

    QMenu* noteMenu = menuBar()->addMenu(tr("&Note"));
    QAction* trash = noteMenu->addAction(tr("Move to Trash…"));
    trash->setShortcut(QKeySequence(tr("Ctrl+D")));
    trash->setShortcutContext(Qt::ApplicationShortcut);
    connect(trash, &QAction::triggered, this, [this] { onDeleteNote(true); });

    // Where the platform's Find Next includes F3, F3 steps through the matches in the
    // note, as the platform promises, and the search field moves to
    // Ctrl+Alt+F. Elsewhere F3 is free and jumps to the search field.
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QAction* find = view->addAction(tr("Find"));
    const bool findNextHasF3 =
        QKeySequence::keyBindings(QKeySequence::FindNext).contains(QKeySequence(Qt::Key_F3));
    find->setShortcut(findNextHasF3 ? QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)
                                    : QKeySequence(Qt::Key_F3));
    connect(find, &QAction::triggered, this, &MainWindow::focusSearchField);

    // Trash without a question. Only this window's key: a note window has its own
    // Ctrl+Backspace for its own note, and inside a text field the key deletes the
    // previous word (see eventFilter).
    auto* quickTrash = new QAction(this);
    quickTrash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    quickTrash->setShortcutContext(Qt::WindowShortcut);
    addAction(quickTrash);
    connect(quickTrash, &QAction::triggered, this, [this] { onDeleteNote(false); });
    installEventFilter(this);
}

void MainWindow::createUI()
{
    // The notebook sidebar fills this pane.
    sidebarPane = new QWidget;
    flatColumn(sidebarPane);

    listPane = new QWidget;
    QVBoxLayout* listLayout = flatColumn(listPane);
    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    searchField = new QLineEdit;
    searchField->setPlaceholderText(tr("Search..."));
    searchField->setClearButtonEnabled(true);
    searchLayout->addWidget(searchField);
    listLayout->addWidget(searchRow);

    noteList = new NoteListWidget;
    // Asked once per row on every refresh, so each notebook is read once per refresh.
    noteList->setNotebookNameResolver([this](const QString& notebookId) -> QString {
        if (notebookId.isEmpty() || !state->notebooks())
            return {};
        auto known = notebookNames.constFind(notebookId);
        if (known != notebookNames.constEnd())
            return *known;
        const std::optional<Notebook> notebook = state->notebooks()->getById(notebookId);
        const QString name = notebook ? notebook->name : QString();
        notebookNames.insert(notebookId, name);
        return name;
    });
    listLayout->addWidget(noteList);

    editorColumn = new QWidget;
    editorStack = new QStackedWidget;
    flatColumn(editorColumn)->addWidget(editorStack);

    editorPage = new QWidget;
    QVBoxLayout* pageLayout = flatColumn(editorPage);
    headerBar = new NoteHeaderBar;
    toolbar = new EditorToolbar;
    editor = new NoteEditor;
    editor->setAttachmentRepository(state->attachments());
    findBar = new FindBar(editor);
    pageLayout->addWidget(headerBar);
    pageLayout->addWidget(toolbar);
    pageLayout->addWidget(editor);
    pageLayout->addWidget(findBar);
    toolbar->connectEditor(editor);
    toolbar->setEditorActive(false);
    editorStack->addWidget(editorPage);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(1);
    splitter->addWidget(sidebarPane);
    splitter->addWidget(listPane);
    splitter->addWidget(editorColumn);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);
    splitter->setSizes({200, 260, 800});
    setCentralWidget(splitter);

    searchDebounce = new QTimer(this);
    searchDebounce->setSingleShot(true);
    searchDebounce->setInterval(300);
}

void MainWindow::connectSignals()
{
    connect(searchField, &QLineEdit::textChanged, this, [this] { searchDebounce->start(); });
    connect(searchDebounce, &QTimer::timeout, this, &MainWindow::refreshNoteList);
    connect(splitter, &QSplitter::splitterMoved, this, [this] {
        if (!focusMode && notebookSidebarVisible && sidebarPane->isVisible() && listPane->isVisible())
            normalSplitterSizes = splitter->sizes();
    });

    connect(noteList, &NoteListWidget::noteSelected, this, &MainWindow::onNoteSelected);
    connect(noteList, &NoteListWidget::noteDoubleClicked, this, [this](const QString& id) {
        // The window starts from the stored body, so it must hold what was typed here.
        saveCurrentNote();
        state->openNoteInWindow(id);
    });
    connect(noteList, &NoteListWidget::noteActivated, this, [this] { editor->setFocus(); });
    connect(noteList, &NoteListWidget::noteDeleteRequested, this,
            [this](const QString& id) { trashNote(id, false); });

    connect(editor, &NoteEditor::noteModified, this, &MainWindow::saveCurrentNote);

    connect(state, &AppState::notesChanged, this, &MainWindow::refreshNoteList);
    connect(state, &AppState::notesChanged, this, &MainWindow::reloadCheck);

    if (SyncEngine* sync = state->syncEngine())
        connect(sync, &SyncEngine::attachmentsChanged, this, &MainWindow::onAttachmentsChanged);
    if (OmbrAccount::Client* account = state->ombrAccount())
        connect(account, &OmbrAccount::Client::authStateChanged, this, &MainWindow::updateEditorStackPage);

    connect(state, &AppState::noteUpdatedExternally, this, &MainWindow::onNoteUpdatedExternally);
    connect(state, &AppState::noteDeletedExternally, this, &MainWindow::onNoteDeletedExternally);
    headerBar->setCanShare(state->canShare());
    connect(state, &AppState::canShareChanged, headerBar, &NoteHeaderBar::setCanShare);

    connect(headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this, &MainWindow::copyAsPlainText);
    connect(headerBar, &NoteHeaderBar::includeInTodosToggled, this, [this](bool include) {
        const QString id = openNoteId();
        if (!id.isEmpty() && state->notes())
            state->notes()->setIncludeInTodos(id, include);
    });
    connect(headerBar, &NoteHeaderBar::deleteRequested, this, [this] { onDeleteNote(false); });
}

QString MainWindow::openNoteId() const
{
    return editor ? editor->noteId() : QString();
}

void MainWindow::refreshNoteList()
{
    NoteRepository* notes = state->notes();
    if (!notes || !noteList)
        return;
    notebookNames.clear();
    // Only the first refresh during the write is this window's own: anything written
    // in reaction to it is read from the store by the refresh that follows.
    const std::optional<Note> saved = std::exchange(ownSave, std::nullopt);
    if (saved && placeOwnSave(*saved)) {
        noteList->setSummaries(listedNotes);
        return;
    }

    const ListSource source = currentListSource();
    QList<NoteSummary> listed;
    if (!source.query.isEmpty()) {
        listed = notes->searchSummaries(source.query);
    } else {
        listed = source.notebookId.isEmpty() ? notes->getAllSummaries()
                                             : notes->getSummariesByNotebook(source.notebookId);
        if (source.oldestFirst)
            std::reverse(listed.begin(), listed.end());
    }
    listedNotes = listed;
    listedSource = source;
    noteList->setSummaries(listed);
}

MainWindow::ListSource MainWindow::currentListSource() const
{
    ListSource source;
    source.query = searchField->text().trimmed();
    // Search results are ranked by match whatever notebook is current.
    if (source.query.isEmpty()) {
        source.notebookId = state->currentNotebookId();
        PreferencesRepository* preferences = state->preferences();
        source.oldestFirst = preferences && preferences->getBool(QStringLiteral("steno_mode"), false);
    }
    return source;
}

// A save of the open note changes only that note, and only its body, times, version
// and status: in a date-ordered list it moves to where its new time puts it, exactly
// where a fresh read would list it. Search results are ranked by content, so they
// are read again; so is a list that does not hold the note.
bool MainWindow::placeOwnSave(const Note& saved)
{
    // The list on screen may still be the one read before the search text, the
    // notebook or the order changed (the search waits for typing to pause), and a
    // note in the trash is never listed.
    const ListSource source = currentListSource();
    if (!source.query.isEmpty() || !(source == listedSource) || saved.isDeleted())
        return false;
    if (!source.notebookId.isEmpty() && saved.notebookId != source.notebookId)
        return false;
    const auto at = std::find_if(listedNotes.begin(), listedNotes.end(),
                                 [&saved](const NoteSummary& note) { return note.id == saved.id; });
    if (at == listedNotes.end())
        return false;
    listedNotes.erase(at);

    const bool oldestFirst = source.oldestFirst;
    const auto place = std::find_if(listedNotes.begin(), listedNotes.end(), [&](const NoteSummary& note) {
        return oldestFirst ? note.updatedAt > saved.updatedAt : note.updatedAt < saved.updatedAt;
    });
    listedNotes.insert(place, NoteSummary::of(saved));
    return true;
}

void MainWindow::onNoteSelected(const QString& id)
{
    const QString openId = openNoteId();
    if (id == openId)
        return;
    if (editor->isModified()) {
        if (!saveCurrentNote()) {
            // The edit exists only in the editor: stay on that note.
            const QSignalBlocker blocker(noteList);
            noteList->selectNote(openId);
            if (noteList->selectedNoteId() != openId)
                noteList->setCurrentItem(nullptr);
            warnSaveFailed();
            return;
        }
        saveVersionIfChanged();
    }
    state->setCurrentNoteId(id);
    loadNoteInEditor(id, false);
}

void MainWindow::loadNoteInEditor(const QString& id, bool force)
{
    if (findBar->isVisible() && id != openNoteId())
        findBar->reset();

    const std::optional<Note> note = state->notes() ? state->notes()->getById(id) : std::nullopt;
    if (!note) {
        clearEditor();
        updateEditorStackPage();
        return;
    }

    editor->loadNote(id, note->body, force);
    const bool canEdit = note->canEdit();
    toolbar->setEditorActive(canEdit);
    if (!canEdit)
        editor->setReadOnly(true);

    headerBar->setEditorActive(canEdit);
    QString notebookName;
    if (!note->notebookId.isEmpty() && state->notebooks()) {
        if (const std::optional<Notebook> notebook = state->notebooks()->getById(note->notebookId))
            notebookName = notebook->name;
    }
    headerBar->setNotebookName(notebookName);
    headerBar->setMeta(tr("Updated %1").arg(DateUtil::formatListDate(note->updatedAt)));
    headerBar->setIncludeInTodosChecked(state->notes()->includeInTodos(id));
    headerBar->setIsShared(note->isShared);

    lastSnapshotBody = note->body;
    updateEditorStackPage();
}

void MainWindow::clearEditor()
{
    editor->clearNote();
    toolbar->setEditorActive(false);
    headerBar->setEditorActive(false);
    lastSnapshotBody.clear();
}

bool MainWindow::saveCurrentNote()
{
    const QString id = openNoteId();
    if (id.isEmpty() || editor->isReadOnly() || !editor->isModified() || !state->notes())
        return true;

    const std::optional<Note> stored = state->notes()->getById(id);
    if (!stored) {
        // Purged elsewhere: there is no row left to take the text, and an editor that
        // went on accepting typing would lose every word of it without a sign.
        qWarning() << "MainWindow::saveCurrentNote: note no longer exists:" << id;
        clearEditor();
        updateEditorStackPage();
        return true;
    }

    const QString body = editor->saveToDelta();
    if (body == stored->body)
        return true;

    Note note = *stored;
    note.body = body;
    note.updatedAt = QDateTime::currentDateTimeUtc();
    note.modifiedAt = note.updatedAt;
    note.version += 1;
    note.syncStatus = SyncStatus::Pending;
    ownSave = note;
    const bool written = state->notes()->update(note);
    ownSave.reset();
    if (!written) {
        // Keeps the editor unsaved, so the text is neither shown as saved nor replaced
        // by a reload, and the editor tries again a moment later.
        editor->markSaveFailed();
        return false;
    }
    return true;
}

void MainWindow::saveVersionIfChanged()
{
    const QString id = openNoteId();
    if (id.isEmpty() || editor->isReadOnly() || lastSnapshotBody.isEmpty() || !state->snapshots())
        return;
    const QString body = editor->saveToDelta();
    if (body.isEmpty() || body == lastSnapshotBody)
        return;
    if (state->saveNoteVersion(id, body))
        lastSnapshotBody = body;
}

void MainWindow::reloadCheck()
{
    const QString id = openNoteId();
    if (id.isEmpty() || !state->notes())
        return;
    if (!state->notes()->getById(id)) {
        // Gone for good (purged elsewhere): edits to it could never be stored.
        clearEditor();
        updateEditorStackPage();
        return;
    }
    if (!editor->isModified())
        loadNoteInEditor(id, false);
}

void MainWindow::onNoteUpdatedExternally(const QString& id, QObject* source)
{
    if (source == this)
        return;
    if (!id.isEmpty() && id == openNoteId())
        loadNoteInEditor(id, false);
}

void MainWindow::onNoteDeletedExternally(const QString& id)
{
    if (id.isEmpty() || id != openNoteId())
        return;
    // The note is in the trash but still stored: what was typed here goes with it, so
    // restoring the note brings the text back.
    saveCurrentNote();
    editor->clearNote();
    toolbar->setEditorActive(false);
    lastSnapshotBody.clear();
    updateEditorStackPage();
}

void MainWindow::onAttachmentsChanged()
{
    editor->invalidateAttachmentCache();
    const QString id = openNoteId();
    if (id.isEmpty())
        return;
    // The forced reload rebuilds the document from the stored body; an edit not yet
    // stored would be lost by it, so store it first or leave the document as it is.
    if (!saveCurrentNote())
        return;
    loadNoteInEditor(id, true);
}

void MainWindow::onNewNote()
{
    if (!saveCurrentNote()) {
        warnSaveFailed();
        return;
    }
    NoteRepository* notes = state->notes();
    if (!notes)
        return;

    Note note;
    note.id = UuidGenerator::create();
    note.notebookId = state->currentNotebookId();
    note.body = QString::fromLatin1(kNewNoteBody);
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    if (!notes->insert(note))
        return;

    noteList->selectNote(note.id);
    loadNoteInEditor(note.id, false);
    state->setCurrentNoteId(note.id);
    editor->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onNewNoteInWindow()
{
    state->openNewNoteWindow();
}

void MainWindow::onDeleteNote(bool confirm)
{
    QString id = openNoteId();
    if (id.isEmpty())
        id = noteList->selectedNoteId();
    trashNote(id, confirm);
}

void MainWindow::trashNote(const QString& id, bool confirm)
{
    NoteRepository* notes = state->notes();
    if (id.isEmpty() || !notes)
        return;
    const bool wasOpen = id == openNoteId();
    // The stored copy in the trash must hold what was typed, or a restore loses it.
    if (wasOpen && !saveCurrentNote()) {
        warnSaveFailed();
        return;
    }

    if (confirm) {
        const std::optional<Note> note = notes->getById(id);
        QString subject = note ? note->title() : QString();
        if (subject.isEmpty())
            subject = tr("this note");
        const auto answer =
            QMessageBox::question(this, tr("Move to Trash"), tr("Move \"%1\" to Trash?").arg(subject),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    const int row = rowOf(noteList, id);
    if (!notes->softDelete(id))
        return;
    // The trash reaction has cleared the editor already when it showed this note.
    if (wasOpen) {
        if (openNoteId() == id) {
            editor->clearNote();
            toolbar->setEditorActive(false);
        }
        lastSnapshotBody.clear();
    }

    if (noteList->count() == 0) {
        updateEditorStackPage();
        return;
    }
    if (row >= 0)
        noteList->setCurrentRow(std::min(row, noteList->count() - 1));
    const QString next = noteList->selectedNoteId();
    if (!next.isEmpty()) {
        loadNoteInEditor(next, false);
        state->setCurrentNoteId(next);
    }
}

void MainWindow::updateEditorStackPage()
{
    if (!editorStack || !welcomeScreen || !editorPage)
        return;
    const OmbrAccount::Client* account = state->ombrAccount();
    const bool signedIn = account && account->isAuthenticated();
    editorStack->setCurrentWidget(openNoteId().isEmpty() && !signedIn ? welcomeScreen : editorPage);
}

bool MainWindow::editorPageIsCurrent() const
{
    return findBar && editorStack && editorStack->currentWidget() == editorPage;
}

void MainWindow::copyAsPlainText()
{
    if (openNoteId().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(editor->toPlainText());
}

void MainWindow::focusSearchField()
{
    searchField->setFocus(Qt::ShortcutFocusReason);
    searchField->selectAll();
}

void MainWindow::warnSaveFailed()
{
    QMessageBox::warning(this, tr("Save Failed"),
                         tr("The note could not be saved. Your changes are still in the editor; "
                            "the note is saved again automatically."),
                         QMessageBox::Ok);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Key events climb from the focused widget to the window. In a text field Ctrl+
    // Backspace deletes the previous word; claiming the key here keeps the window's
    // trash shortcut from firing while the user edits text.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isDeletePreviousWord(key) && isTextInput(QApplication::focusWidget())) {
            key->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!saveCurrentNote()) {
        warnSaveFailed();
        event->ignore();
        return;
    }
    saveVersionIfChanged();
    QMainWindow::closeEvent(event);
}

void MainWindow::showTodosWindow()
{
    if (!todosScreen) {
        todosScreen = new QWidget(nullptr);
        todosScreen->setWindowTitle(tr("To-Dos — Ombrel Notes"));
    }
    if (!todosScreen->isVisible())
        todosScreen->resize(600, 500);
    todosScreen->show();
    todosScreen->raise();
    todosScreen->activateWindow();
}

void MainWindow::onQuit()
{
    if (!saveCurrentNote()) {
        warnSaveFailed();
        return;
    }
    if (PreferencesRepository* preferences = state->preferences()) {
        preferences->set(QStringLiteral("restore_note_windows"),
                         state->openNoteWindowIds().join(QLatin1Char(',')));
        preferences->setBool(QStringLiteral("restore_todos_window"), todosScreen && todosScreen->isVisible());
    }
    QApplication::closeAllWindows();
    QApplication::quit();
}
