#include "shell/MainWindow.h"

#include "OmbrAccount/AccountScreen.h"
#include "OmbrAccount/AuthClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrFeedback/FeedbackDialog.h"
#include "OmbrUpdate/Update.h"
#include "core/DateUtil.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "core/UuidGenerator.h"
#include "document/EditorTheme.h"
#include "document/ThemeManager.h"
#include "editor/FindBar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "editor/PhysicalKeys.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "io/SampleNotesLoader.h"
#include "screens/ImportDialog.h"
#include "screens/NoteListWidget.h"
#include "screens/NotebookDialog.h"
#include "screens/NotebookListWidget.h"
#include "screens/SearchScreen.h"
#include "screens/SettingsDialog.h"
#include "screens/SharedScreen.h"
#include "screens/TodosScreen.h"
#include "screens/TrashScreen.h"
#include "screens/WelcomeScreen.h"
#include "shell/NotePane.h"
#include "shell/NoteSession.h"
#include "shell/NoteWindow.h"
#include "shell/ShareDialogs.h"
#include "shell/StatusBar.h"
#include "sync/SyncEngine.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// A body in the editor's delta form with a single operation that inserts one line break, which
// amounts to one empty paragraph. onNewNote() stores it, so a new note has a well-formed body from
// the start.
const char kNewNoteBody[] = "[{\"insert\":\"\\n\"}]";
// The settings group shared by the constructor, the two visibility setters, saveLayout() and
// restoreLayout(). They must agree on it, and changing it would leave the values users have
// already stored unread.
const char kLayoutGroup[] = "mainWindow";

// Three decimal widths of 0 or more joined by ","; anything else is ignored whole.
// The first window is 1280 x 1024 where the screen has room for it. On a smaller
// screen it takes nine tenths of the free area, so that the frame the desktop adds
// still leaves the status bar on the screen.
QRect firstWindowGeometry(const QScreen* screen)
{
    const QSize wanted(1280, 1024);
    if (!screen)
        return QRect(QPoint(0, 0), wanted);
    const QRect available = screen->availableGeometry();
    QSize size = wanted;
    if (wanted.width() > available.width() || wanted.height() > available.height())
        size = wanted.boundedTo(available.size() * 0.9);
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    return placed;
}

// Three decimal widths of 0 or more joined by ","; anything else is ignored whole.
QList<int> parseSplitterSizes(const QString& text)
{
    // "200,260,800" gives {200, 260, 800}. An unset value is an empty text, which splits into one
    // part and so returns the empty list; updateSidebarVisibility() then uses its default widths.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return {};
    QList<int> sizes;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.toInt(&ok);
        // toInt() by itself tolerates surrounding blanks and a leading plus sign, so those forms
        // are turned away separately: "200, 260,800" and "+200,260,800" both give the empty list.
        if (!ok || width < 0 || part.trimmed() != part || part.startsWith(QLatin1Char('+')))
            return {};
        sizes.append(width);
    }
    return sizes;
}

// One pointer for the whole program, not one per window. applyTrayPreferences() calls it whenever
// a tray icon is wanted, and setSystemTrayProbe() can put another function in its place.
bool (*trayProbe)() = &QSystemTrayIcon::isSystemTrayAvailable;

// On a desktop whose tray embeds its icons, the toolkit draws the icon in a top-level
// widget of its own. It is no window of this program: nothing closes it before the
// program ends, so the icon stays in the tray for as long as the program runs.
bool isTrayIconWidget(const QWidget* widget)
{
    return widget->inherits("QSystemTrayIconSys") ||
           widget->objectName() == QLatin1String("QSystemTrayIconSys");
}

// A window the user sees and can act on.
bool isOnScreenWindow(const QWidget* widget)
{
    return widget->isWindow() && widget->isVisible() && widget->windowType() != Qt::Popup &&
           widget->windowType() != Qt::ToolTip && !isTrayIconWidget(widget);
}

bool otherWindowOnScreen(const QWidget* except)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [except](const QWidget* widget) {
        return widget != except && isOnScreenWindow(widget);
    });
}

// Ends the event loop for good. QCoreApplication::quit() instead asks every window to
// close once more and gives up when one of them stays, as a window that hides into the
// tray does. Outside a running loop there is nothing to end.
void leaveEventLoop()
{
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

// Constructing the layout with its owner installs it there, so the owner must not have a layout
// yet. With margins and spacing at zero, the panes touch each other and the window's edges.
QVBoxLayout* flatColumn(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

MainWindow::MainWindow(AppState* hub, QWidget* parent) : QMainWindow(parent), m_state(hub)
{
    setWindowTitle(QStringLiteral("Ombrel Notes"));
    createMenuBar();
    createUI();
    connectSignals();
    restoreLayout();

    refreshNoteList();
    refreshNotebookSidebar();

    {
        QSettings settings;
        settings.beginGroup(QLatin1String(kLayoutGroup));
        m_notebookSidebarVisible = settings.value(QStringLiteral("notebookSidebarVisible"), true).toBool();
        m_focusMode = settings.value(QStringLiteral("focusMode"), false).toBool();
    }
    m_notebookSidebarAction->setChecked(m_notebookSidebarVisible);
    m_focusModeAction->setChecked(m_focusMode);
    updateSidebarVisibility();

    const QString currentId = m_state->currentNoteId();
    if (!currentId.isEmpty()) {
        m_noteList->selectNote(currentId);
        loadNoteInEditor(currentId, false);
    }

    if (PreferencesRepository* preferences = m_state->preferences())
        connect(preferences, &PreferencesRepository::changed, this, &MainWindow::onPreferenceChanged);
    if (ThemeManager* theme = m_state->themeManager())
        connect(theme, &ThemeManager::fontScaleChanged, this, &MainWindow::applyFontScale);
    applyStenoMode();
    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(kTrayCheckIntervalMs);
    connect(m_trayCheck, &QTimer::timeout, this, &MainWindow::onTrayCheck);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &MainWindow::onLastWindowClosed);
    applyTrayPreferences();
    updateEditorStackPage();
}

// Passing null brings back the toolkit's own check. The new probe counts from the next
// applyTrayPreferences() on; an icon already shown is not touched by this call.
void MainWindow::setSystemTrayProbe(bool (*probe)())
{
    trayProbe = probe ? probe : &QSystemTrayIcon::isSystemTrayAvailable;
}

MainWindow::~MainWindow()
{
    // Done first, while the editor, the session and the status bar still exist: child objects are
    // destroyed only after this body has run.
    saveCurrentNote();
    // The secondary windows have no parent; they read through `state` and go with the
    // window that made them.
    delete m_todosScreen;
    // The secondary windows are created on first use, so a pointer may still be null here, and
    // deleting null does nothing.
    delete m_searchScreen;
    delete m_trashScreen;
    delete m_sharedWithMeScreen;
    delete m_sharedByMeScreen;
}

// Null until the To-Dos window has been opened for the first time. Afterwards the same window is
// kept, hidden or shown, and this object still owns it.
QWidget* MainWindow::todosWindow() const
{
    return m_todosScreen;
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
    file->addSeparator();
    // Ctrl+I is Italic.
    QAction* import = file->addAction(tr("Import..."));
    import->setShortcut(QKeySequence(tr("Ctrl+Shift+I")));
    connect(import, &QAction::triggered, this, [this] {
        auto* wizard = new ImportDialog(m_state, this);
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        wizard->show();
    });
    QAction* exportNote = file->addAction(tr("Export..."));
    exportNote->setShortcut(QKeySequence(tr("Ctrl+E")));
    connect(exportNote, &QAction::triggered, this, [this] { m_pane->exportNote(); });
    file->addSeparator();
    QAction* print = file->addAction(tr("Print..."));
    print->setShortcut(QKeySequence::Print);
    connect(print, &QAction::triggered, this, &MainWindow::onPrintNote);
    QAction* printPreview = file->addAction(tr("Print Preview..."));
    printPreview->setShortcut(QKeySequence(tr("Ctrl+Shift+P")));
    connect(printPreview, &QAction::triggered, this, &MainWindow::onPrintPreview);
    file->addSeparator();
    connect(file->addAction(tr("Backup Database...")), &QAction::triggered, this,
            &MainWindow::onBackupDatabase);
    connect(file->addAction(tr("Restore Database...")), &QAction::triggered, this,
            &MainWindow::onRestoreDatabase);
    file->addSeparator();
    // The sign-in itself starts from the welcome page's button.
    m_signInAction = file->addAction(tr("&Sign In..."));
    connect(m_signInAction, &QAction::triggered, this, [this] {
        if (m_editorStack && m_welcomeScreen)
            m_editorStack->setCurrentWidget(m_welcomeScreen);
    });
    m_manageAccountAction = file->addAction(tr("&Manage Account…"));
    connect(m_manageAccountAction, &QAction::triggered, this, &MainWindow::showAccountScreen);
    m_signOutAction = file->addAction(tr("Sign &Out"));
    connect(m_signOutAction, &QAction::triggered, this, [this] {
        // The window follows through the sign-in state change that comes back.
        if (OmbrAccount::Client* account = m_state->ombrAccount())
            account->auth()->logout();
    });
    file->addSeparator();
    // Every trigger opens a further window, which deletes itself when closed.
    const auto openPreferences = [this] {
        auto* dialog = new SettingsDialog(m_state, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    };
    QAction* preferences = file->addAction(tr("Preferences…"));
    preferences->setShortcut(QKeySequence(tr("Ctrl+,")));
    preferences->setShortcutContext(Qt::ApplicationShortcut);
    connect(preferences, &QAction::triggered, this, openPreferences);
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &MainWindow::onQuit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* undo = edit->addAction(tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->undo();
    });
    QAction* redo = edit->addAction(tr("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    connect(redo, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->redo();
    });
    edit->addSeparator();
    QAction* findInNote = edit->addAction(tr("Find in Note..."));
    findInNote->setShortcut(QKeySequence::Find);
    connect(findInNote, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            m_pane->findBar()->activate();
    });
    QAction* findNext = edit->addAction(tr("Find Next"));
    findNext->setShortcuts(QKeySequence::FindNext);
    connect(findNext, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            m_pane->findBar()->findNext();
    });
    QAction* findPrevious = edit->addAction(tr("Find Previous"));
    findPrevious->setShortcuts(QKeySequence::FindPrevious);
    connect(findPrevious, &QAction::triggered, this, [this] {
        if (editorPageIsCurrent())
            m_pane->findBar()->findPrevious();
    });
    edit->addSeparator();
    QAction* editPreferences = edit->addAction(tr("Preferences…"));
    editPreferences->setMenuRole(QAction::PreferencesRole);
    connect(editPreferences, &QAction::triggered, this, openPreferences);

    createFormatMenu();

    QMenu* noteMenu = menuBar()->addMenu(tr("&Note"));
    QAction* moveNote = noteMenu->addAction(tr("Move to Notebook..."));
    moveNote->setShortcut(QKeySequence(tr("Ctrl+M")));
    connect(moveNote, &QAction::triggered, this, [this] { m_pane->promptMoveToNotebook(); });
    QAction* history = noteMenu->addAction(tr("Version History..."));
    history->setShortcut(QKeySequence(tr("Ctrl+H")));
    connect(history, &QAction::triggered, this, &MainWindow::showVersionHistory);
    QAction* inWindow = noteMenu->addAction(tr("Open in New Window"));
    inWindow->setShortcut(QKeySequence(tr("Ctrl+Shift+O")));
    connect(inWindow, &QAction::triggered, this, [this] {
        const QString id = openNoteId();
        if (!id.isEmpty())
            openNoteWindowFor(id);
    });
    noteMenu->addSeparator();
    QAction* trash = noteMenu->addAction(tr("Move to Trash…"));
    trash->setShortcut(QKeySequence(tr("Ctrl+D")));
    trash->setShortcutContext(Qt::ApplicationShortcut);
    connect(trash, &QAction::triggered, this, [this] { onDeleteNote(true); });

    // Where the platform's Find Next includes F3, F3 steps through the matches in the
    // note, as the platform promises, and the search field moves to
    // Ctrl+Alt+F. Elsewhere F3 is free and jumps to the search field.
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QAction* todos = view->addAction(tr("To-Dos"));
    todos->setShortcut(QKeySequence(tr("Ctrl+Alt+T")));
    connect(todos, &QAction::triggered, this, &MainWindow::showTodosWindow);
    QAction* find = view->addAction(tr("Find"));
    const bool findNextHasF3 =
        QKeySequence::keyBindings(QKeySequence::FindNext).contains(QKeySequence(Qt::Key_F3));
    find->setShortcut(findNextHasF3 ? QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)
                                    : QKeySequence(Qt::Key_F3));
    connect(find, &QAction::triggered, this, &MainWindow::focusSearchField);
    QAction* searchAll = view->addAction(tr("Search All Notes..."));
    searchAll->setShortcut(QKeySequence(tr("Ctrl+Shift+F")));
    connect(searchAll, &QAction::triggered, this, &MainWindow::showSearchWindow);
    QAction* trashWindow = view->addAction(tr("Trash"));
    trashWindow->setShortcut(QKeySequence(tr("Ctrl+Alt+D")));
    connect(trashWindow, &QAction::triggered, this, &MainWindow::showTrashWindow);
    m_sharedWithMeAction = view->addAction(tr("Shared with Me"));
    m_sharedWithMeAction->setShortcut(QKeySequence(tr("Ctrl+Alt+S")));
    connect(m_sharedWithMeAction, &QAction::triggered, this, &MainWindow::showSharedWithMeWindow);
    m_sharedByMeAction = view->addAction(tr("Shared by Me"));
    m_sharedByMeAction->setShortcut(QKeySequence(tr("Ctrl+Alt+Shift+S")));
    connect(m_sharedByMeAction, &QAction::triggered, this, &MainWindow::showSharedByMeWindow);
    view->addSeparator();
    m_focusModeAction = view->addAction(tr("Focus Mode"));
    m_focusModeAction->setCheckable(true);
    m_focusModeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    m_focusModeAction->setToolTip(tr("Hide the notebook and note lists to write without distractions"));
    connect(m_focusModeAction, &QAction::triggered, this, &MainWindow::toggleFocusMode);
    m_notebookSidebarAction = view->addAction(tr("Show Notebook Sidebar"));
    m_notebookSidebarAction->setCheckable(true);
    m_notebookSidebarAction->setChecked(true);
    m_notebookSidebarAction->setShortcut(QKeySequence(tr("Ctrl+Alt+B")));
    connect(m_notebookSidebarAction, &QAction::triggered, this, &MainWindow::toggleNotebookSidebar);
    view->addSeparator();
    QAction* syncNow = view->addAction(tr("Sync Now"));
    syncNow->setShortcut(QKeySequence(tr("Ctrl+Alt+R")));
    connect(syncNow, &QAction::triggered, this, [this] {
        if (isSignedIn() && m_state->syncEngine())
            m_state->syncEngine()->syncNow();
    });
    connect(view->addAction(tr("Force Full Resync…")), &QAction::triggered, this,
            &MainWindow::forceFullResync);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(help->addAction(tr("About Ombrel Notes")), &QAction::triggered, this, &MainWindow::showAboutBox);
    connect(help->addAction(tr("What's &New...")), &QAction::triggered, this, &MainWindow::showWhatsNew);
    connect(help->addAction(tr("Check for &Updates...")), &QAction::triggered, this,
            &MainWindow::checkForUpdates);
    connect(help->addAction(tr("Send &Feedback...")), &QAction::triggered, this,
            [this] { OmbrFeedback::openFeedback(AppState::feedbackConfigFromEnvironment(), this); });
    if (qgetenv("NOTES_DEV") == "1") {
        help->addSeparator();
        connect(help->addAction(tr("Load &Sample Notes")), &QAction::triggered, this,
                &MainWindow::loadSampleNotes);
    }
    help->addSeparator();
    connect(help->addAction(tr("About Qt")), &QAction::triggered, this,
            [this] { QMessageBox::aboutQt(this, QString()); });

    // Trash without a question. Only this window's key: a note window has its own
    // Ctrl+Backspace for its own note, and inside a text field the key deletes the
    // previous word (the pane guards it).
    auto* quickTrash = new QAction(this);
    quickTrash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    quickTrash->setShortcutContext(Qt::WindowShortcut);
    addAction(quickTrash);
    connect(quickTrash, &QAction::triggered, this, [this] { onDeleteNote(false); });
    installEventFilter(this);
}

void MainWindow::createFormatMenu()
{
    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    // Every entry acts on the window's editor when it runs; the editor keeps its own
    // rules (read-only notes, tables, undo steps).
    auto add = [this, format](const QString& text, const QKeySequence& keys, auto operation) {
        // The operation is stored by value in the connection, so each entry keeps its own copy
        // after this function ends. The editor is looked up at trigger time, since it is created
        // after the menus.
        QAction* action = format->addAction(text);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [this, operation] {
            if (m_editor)
                operation(m_editor);
        });
        return action;
    };
    // Digit and accent keys are matched by the physical key (see eventFilter).
    auto addPhysical = [this, &add](const QString& text, Qt::KeyboardModifiers modifiers, int key,
                                    auto operation) {
        // The key is set as an ordinary shortcut too, which makes the menu display it. The record
        // added below is what physicalKeyAction() searches; its action pointer stays valid because
        // the menu owns the action.
        QAction* action = add(text, QKeySequence(QKeyCombination(modifiers, Qt::Key(key))), operation);
        m_physicalKeyActions.append({key, modifiers, action});
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

    add(tr("Bold"), QKeySequence::Bold, [](NoteEditor* e) { e->toggleBold(); });
    add(tr("Italic"), QKeySequence::Italic, [](NoteEditor* e) { e->toggleItalic(); });
    add(tr("Underline"), QKeySequence::Underline, [](NoteEditor* e) { e->toggleUnderline(); });
    add(tr("Strikethrough"), QKeySequence(tr("Ctrl+Shift+X")),
        [](NoteEditor* e) { e->toggleStrikethrough(); });
    addPhysical(tr("Code"), ctrl, Qt::Key_QuoteLeft, [](NoteEditor* e) { e->toggleInlineCode(); });
    format->addSeparator();
    addPhysical(tr("Heading 1"), ctrl, Qt::Key_1, [](NoteEditor* e) { e->setHeading(1); });
    addPhysical(tr("Heading 2"), ctrl, Qt::Key_2, [](NoteEditor* e) { e->setHeading(2); });
    addPhysical(tr("Heading 3"), ctrl, Qt::Key_3, [](NoteEditor* e) { e->setHeading(3); });
    // Level 0 takes the heading away, so one editor call serves all four entries.
    addPhysical(tr("Normal Text"), ctrl, Qt::Key_0, [](NoteEditor* e) { e->setHeading(0); });
    format->addSeparator();
    addPhysical(tr("Bullet List"), ctrlShift, Qt::Key_8, [](NoteEditor* e) { e->toggleBulletList(); });
    addPhysical(tr("Numbered List"), ctrlShift, Qt::Key_7, [](NoteEditor* e) { e->toggleOrderedList(); });
    addPhysical(tr("Checkbox List"), ctrlShift, Qt::Key_9, [](NoteEditor* e) { e->toggleCheckboxList(); });
    format->addSeparator();
    addPhysical(tr("Code Block"), ctrlShift, Qt::Key_QuoteLeft, [](NoteEditor* e) { e->toggleCodeBlock(); });
    add(tr("Blockquote"), QKeySequence(tr("Ctrl+Shift+B")), [](NoteEditor* e) { e->toggleBlockquote(); });
    format->addSeparator();
    add(tr("Align Left"), QKeySequence(tr("Ctrl+Shift+L")),
        [](NoteEditor* e) { e->setBlockAlignment(Qt::AlignLeft); });
    add(tr("Align Center"), QKeySequence(tr("Ctrl+Shift+E")),
        [](NoteEditor* e) { e->setBlockAlignment(Qt::AlignHCenter); });
    add(tr("Align Right"), QKeySequence(tr("Ctrl+Shift+R")),
        [](NoteEditor* e) { e->setBlockAlignment(Qt::AlignRight); });
    format->addSeparator();
    add(tr("Insert Link..."), QKeySequence(tr("Ctrl+K")), [](NoteEditor* e) { e->promptInsertLink(); });
    add(tr("Insert Divider"), QKeySequence(), [](NoteEditor* e) { e->insertDivider(); });
    add(tr("Insert Table..."), QKeySequence(tr("Ctrl+T")), [this](NoteEditor* e) {
        // A note that cannot be edited takes no table: no size is asked for.
        if (e->isReadOnly())
            return;
        // The prompt returns an empty optional when there is no size to use, and then the note is
        // left unchanged.
        if (const std::optional<NoteEditor::TableSpec> wanted = NoteEditor::promptForTableSpec(this))
            e->insertTable(wanted->rows, wanted->columns, wanted->headerRow);
    });
}

// Modifiers must be equal, not merely included: a digit from the number pad carries an extra
// keypad modifier and does not match. On a US layout Ctrl+Shift+8 may arrive as an asterisk, which
// is why the physical key is compared and not the character. Returns null when no entry fits.
QAction* MainWindow::physicalKeyAction(const QKeyEvent* event) const
{
    for (const PhysicalKeyAction& entry : m_physicalKeyActions) {
        if (event->modifiers() == entry.modifiers && PhysicalKeys::matches(event, entry.key))
            return entry.action;
    }
    return nullptr;
}

// A missing account client counts as signed out, so callers need no null test of their own. It
// says nothing about the sync engine, which they test separately.
bool MainWindow::isSignedIn() const
{
    const OmbrAccount::Client* account = m_state->ombrAccount();
    return account && account->isAuthenticated();
}

void MainWindow::forceFullResync()
{
    if (!isSignedIn() || !m_state->syncEngine())
        return;
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, tr("Force Full Resync"),
        tr("Re-upload every local note and notebook to the server, and re-download everything the server "
           "has?\n\nThis is safe — no data is lost — but it can take a while if you have a lot of notes or "
           "attachments. Use this only if your local copy and the server seem out of sync."),
        QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const int marked = m_state->syncEngine()->forceResync();
    m_statusBar->showBrief(marked == 1 ? tr("Marked %n note for re-sync.", nullptr, marked)
                                       : tr("Marked %n notes for re-sync.", nullptr, marked),
                           4000);
}

void MainWindow::loadSampleNotes()
{
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, tr("Load Sample Notes"),
        tr("Insert 7 sample notes into this database?\n\nThey'll appear in the unorganized pool with "
           "staggered dates from today to 28 days ago. Existing notes are not modified."),
        QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const int inserted = SampleNotesLoader::loadSampleNotes(m_state);
    m_statusBar->showMessage(inserted == 1 ? tr("Loaded %n sample note.", nullptr, inserted)
                                           : tr("Loaded %n sample notes.", nullptr, inserted),
                             3000);
}

void MainWindow::showAboutBox()
{
    QMessageBox::about(this, tr("About Ombrel Notes"),
                       tr("Ombrel Notes %1\n\nSearch-first, zero-friction note-taking.\n\n%2")
                           .arg(QCoreApplication::applicationVersion(), QStringLiteral("ombrel.app")));
}

// The three callbacks each keep a guarded copy of the status bar pointer and do not capture the
// window. Once the status bar has been destroyed with the window, a late report finds null and
// does nothing.
OmbrUpdate::StatusHandler MainWindow::updateStatusHandler()
{
    OmbrUpdate::StatusHandler handler;
    // The library may report after the window is gone.
    QPointer<StatusBar> bar(m_statusBar);
    handler.progress = [bar](const QString& text) {
        if (bar)
            bar->showProgress(text);
    };
    handler.done = [bar] {
        if (bar)
            bar->hideProgress();
    };
    handler.message = [bar](const QString& text, int milliseconds) {
        if (bar)
            bar->showBrief(text, milliseconds);
    };
    return handler;
}

void MainWindow::showWhatsNew()
{
    OmbrUpdate::showWhatsNewManual(AppState::updateConfigFromEnvironment(), QStringLiteral("Ombrel Notes"),
                                   this, updateStatusHandler());
}

void MainWindow::startSignIn()
{
    // No password goes anywhere unless the user named the service it goes to.
    if (!AppState::hasAccountService()) {
        PlainMessageBox::information(
            this, tr("Sign In"),
            tr("No account service is set up for this installation, so there is nothing to sign in to. Your "
               "notes are kept on this computer only.\n\nTo use an account, start Ombrel Notes with "
               "AUTH_BASE_URL, ACCOUNT_API_URL and SYNC_API_URL set to the addresses of your service."));
        return;
    }
    // The outcome comes back through the account client's state change.
    if (OmbrAccount::Client* account = m_state->ombrAccount())
        account->auth()->showLogin(this);
}

void MainWindow::checkForUpdates()
{
    const OmbrUpdate::Config config = AppState::updateConfigFromEnvironment();
    // Without a feed address there is nothing to ask, so the user gets a short message and no
    // check is started.
    if (config.feedUrl.isEmpty()) {
        m_statusBar->showBrief(tr("No update feed is set up (UPDATE_FEED_URL)."), 4000);
        return;
    }
    OmbrUpdate::runManualCheck(config, QStringLiteral("Ombrel Notes"), this, updateStatusHandler());
}

void MainWindow::createUI()
{
    m_sidebarPane = new QWidget;
    m_notebookList = new NotebookListWidget;
    flatColumn(m_sidebarPane)->addWidget(m_notebookList);

    m_listPane = new QWidget;
    QVBoxLayout* listLayout = flatColumn(m_listPane);
    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(tr("Search..."));
    m_searchField->setClearButtonEnabled(true);
    searchLayout->addWidget(m_searchField);
    listLayout->addWidget(searchRow);

    m_noteList = new NoteListWidget;
    // Asked once per row on every refresh, so each notebook is read once per refresh.
    m_noteList->setNotebookNameResolver([this](const QString& notebookId) -> QString {
        if (notebookId.isEmpty() || !m_state->notebooks())
            return {};
        auto known = m_notebookNames.constFind(notebookId);
        if (known != m_notebookNames.constEnd())
            return *known;
        const std::optional<Notebook> notebook = m_state->notebooks()->getById(notebookId);
        const QString name = notebook ? notebook->name : QString();
        m_notebookNames.insert(notebookId, name);
        return name;
    });
    listLayout->addWidget(m_noteList);

    m_editorColumn = new QWidget;
    m_editorStack = new QStackedWidget;
    flatColumn(m_editorColumn)->addWidget(m_editorStack);

    m_welcomeScreen = new WelcomeScreen(m_state);
    connect(m_welcomeScreen, &WelcomeScreen::signInRequested, this, &MainWindow::startSignIn);
    connect(m_welcomeScreen, &WelcomeScreen::dismissRequested, this, [this] {
        if (m_editorStack)
            m_editorStack->setCurrentWidget(m_pane);
    });
    m_editorStack->addWidget(m_welcomeScreen);

    m_pane = new NotePane(m_state, this, ShareDialogs::Opener::MainWindow);
    m_editor = m_pane->editor();
    connect(m_pane->session(), &NoteSession::aboutToStore, this, [this](const Note& note) {
        QList<qint64> written;
        NoteChangeLog::Point now;
        const bool nothingElse = m_state->notes() && m_countedAt.isValid() &&
                                 m_state->notes()->changedRowsSince(m_countedAt, &written, &now) &&
                                 written.isEmpty();
        m_ownSaveId = nothingElse ? note.id : QString();
    });
    connect(m_pane, &NotePane::saveAttempted, this, &MainWindow::afterSaveAttempt);
    m_editorStack->addWidget(m_pane);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebarPane);
    m_splitter->addWidget(m_listPane);
    m_splitter->addWidget(m_editorColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    m_splitter->setSizes({200, 260, 800});
    setCentralWidget(m_splitter);

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);

    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(300);
}

void MainWindow::connectSignals()
{
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { m_searchDebounce->start(); });
    connect(m_searchDebounce, &QTimer::timeout, this, &MainWindow::refreshNoteList);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (!m_focusMode && m_notebookSidebarVisible && m_sidebarPane->isVisible() && m_listPane->isVisible())
            m_normalSplitterSizes = m_splitter->sizes();
    });

    connect(m_notebookList, &NotebookListWidget::allNotesSelected, this,
            [this] { switchNotebook(QString()); });
    connect(m_notebookList, &NotebookListWidget::notebookSelected, this, &MainWindow::switchNotebook);
    connect(m_notebookList, &NotebookListWidget::trashSelected, this, &MainWindow::showTrashWindow);
    connect(m_notebookList, &NotebookListWidget::newNotebookRequested, this, &MainWindow::promptNewNotebook);
    connect(m_notebookList, &NotebookListWidget::notebookContextMenuRequested, this,
            &MainWindow::showNotebookContextMenu);
    connect(m_notebookList, &NotebookListWidget::noteDroppedOnNotebook, this,
            &MainWindow::onNoteDroppedOnNotebook);

    connect(m_noteList, &NoteListWidget::noteSelected, this, &MainWindow::onNoteSelected);
    connect(m_noteList, &NoteListWidget::noteDoubleClicked, this, &MainWindow::openNoteWindowFor);
    connect(m_noteList, &NoteListWidget::noteActivated, this, [this] { m_editor->setFocus(); });
    connect(m_noteList, &NoteListWidget::noteDeleteRequested, this,
            [this](const QString& id) { trashNote(id, false); });
    connect(m_noteList, &NoteListWidget::noteContextMenuRequested, this, &MainWindow::showNoteContextMenu);

    connect(m_editor, &NoteEditor::noteModified, this, &MainWindow::saveCurrentNote);
    // The editor's counts, the sync state and the sign-in state.
    m_pane->connectStatusBar(m_statusBar);

    connect(m_state, &AppState::notesChanged, this, &MainWindow::refreshNoteList);
    connect(m_state, &AppState::notebooksChanged, this, &MainWindow::refreshNotebookSidebar);
    // The rows name their notebooks: a renamed one is read afresh with the list.
    connect(m_state, &AppState::notebooksChanged, this, &MainWindow::forgetListedRead);
    connect(m_state, &AppState::notesChanged, this, &MainWindow::refreshCountsAfterWrite);
    connect(m_state, &AppState::notesChanged, this, &MainWindow::reloadCheck);

    if (SyncEngine* sync = m_state->syncEngine()) {
        connect(sync, &SyncEngine::syncProgress, this, &MainWindow::showSyncProgress);
        connect(sync, &SyncEngine::attachmentsChanged, this, &MainWindow::onAttachmentsChanged);
    }
    if (OmbrAccount::Client* account = m_state->ombrAccount())
        connect(account, &OmbrAccount::Client::authStateChanged, this, &MainWindow::onAuthStateChanged);
    updateAuthUI();

    connect(m_state, &AppState::noteUpdatedExternally, this, &MainWindow::onNoteUpdatedExternally);
    connect(m_state, &AppState::noteDeletedExternally, this, &MainWindow::onNoteDeletedExternally);
    const auto showSharedEntries = [this](bool canShare) {
        m_sharedWithMeAction->setVisible(canShare);
        m_sharedByMeAction->setVisible(canShare);
    };
    showSharedEntries(m_state->canShare());
    connect(m_state, &AppState::canShareChanged, this, showSharedEntries);
    connect(m_state, &AppState::pendingEditsFlushRequested, this, &MainWindow::onPendingEditsFlushRequested);

    // The pane carries out the header bar's commands on the note; the chip, the trash
    // button and the focus toggle act on this window's lists and panes.
    NoteHeaderBar* header = m_pane->headerBar();
    connect(header, &NoteHeaderBar::notebookChipClicked, this, &MainWindow::onNotebookChipClicked);
    connect(header, &NoteHeaderBar::deleteRequested, this, [this] { onDeleteNote(false); });
    connect(header, &NoteHeaderBar::focusToggleClicked, this, &MainWindow::toggleFocusMode);
}

// The one answer to which note is open. It can differ from the list's selection and from the
// current id in the shared state for a while, so code about to store or clear text asks here.
// Empty means no note, including the time before the editor exists.
QString MainWindow::openNoteId() const
{
    return m_editor ? m_editor->noteId() : QString();
}

void MainWindow::refreshNoteList()
{
    NoteRepository* notes = m_state->notes();
    if (!notes || !m_noteList)
        return;
    const ListSource source = currentListSource();
    if (placeChanges(notes, source))
        return;
    if (source.query.isEmpty() && !m_listedSource.query.isEmpty() && m_keptAt.isValid() &&
        source == m_keptSource) {
        // Back from a search to the list it replaced.
        m_listedNotes = std::exchange(m_keptNotes, QList<NoteSummary>());
        m_listedSource = m_keptSource;
        m_listedAt = std::exchange(m_keptAt, NoteChangeLog::Point());
        if (placeChanges(notes, source)) {
            m_noteList->setSummaries(m_listedNotes);
            showNotebookInfo(int(m_listedNotes.size()));
            return;
        }
    } else if (!source.query.isEmpty() && m_listedSource.query.isEmpty() && m_listedAt.isValid()) {
        // A search replaces this list: it is kept for when the search is cleared.
        m_keptNotes = m_listedNotes;
        m_keptSource = m_listedSource;
        m_keptAt = m_listedAt;
    }

    m_notebookNames.clear();
    // Taken before the read: a write in between is read again next time, never missed.
    QList<qint64> unused;
    NoteChangeLog::Point at;
    notes->changedRowsSince(NoteChangeLog::Point(), &unused, &at);
    QList<NoteSummary> listed;
    if (!source.query.isEmpty()) {
        listed = notes->searchSummaries(source.query);
    } else {
        listed = source.notebookId.isEmpty() ? notes->getAllSummaries()
                                             : notes->getSummariesByNotebook(source.notebookId);
        if (source.oldestFirst)
            std::reverse(listed.begin(), listed.end());
    }
    m_listedNotes = listed;
    m_listedSource = source;
    m_listedAt = at;
    m_noteList->setSummaries(listed);
    showNotebookInfo(int(listed.size()));
}

void MainWindow::forgetListedRead()
{
    m_listedAt = NoteChangeLog::Point();
    m_keptAt = NoteChangeLog::Point();
    m_keptNotes.clear();
}

MainWindow::ListSource MainWindow::currentListSource() const
{
    ListSource source;
    source.query = m_searchField->text().trimmed();
    // Search results are ranked by match whatever notebook is current.
    if (source.query.isEmpty()) {
        source.notebookId = m_state->currentNotebookId();
        PreferencesRepository* preferences = m_state->preferences();
        source.oldestFirst =
            preferences && preferences->getBool(QLatin1String(Prefs::StenoMode), Prefs::StenoModeDefault);
    }
    return source;
}

// An autosave writes one note; another program, the trash or a move writes a few.
// Each written note leaves the list and, if it still belongs there, goes back where
// its update time puts it, exactly where a fresh read would list it. Search results
// are ranked by content, so they are read again; so is a list read for another
// notebook or order. Notes of the same time are listed in the order of their rows,
// which the list does not keep: such a tie, a row left empty (a note purged), or more
// written notes than are worth placing one by one send the list to a fresh read.
bool MainWindow::placeChanges(NoteRepository* notes, const ListSource& source)
{
    constexpr int kMostPlaced = 16;
    if (!source.query.isEmpty() || !(source == m_listedSource) || !m_listedAt.isValid())
        return false;
    QList<qint64> written;
    NoteChangeLog::Point now;
    if (!notes->changedRowsSince(m_listedAt, &written, &now) || written.size() > kMostPlaced)
        return false;
    if (written.isEmpty()) {
        m_listedAt = now;
        return true;
    }
    const NoteRepository::NoteChanges changes = notes->changesSince(m_listedAt);
    if (!changes.complete || changes.notes.size() != changes.rowids.size() ||
        changes.notes.size() != written.size())
        return false;

    QStringList changedIds;
    QList<NoteSummary> placed;
    for (const QPair<qint64, Note>& change : changes.notes) {
        const Note& note = change.second;
        changedIds.append(note.id);
        if (note.isDeleted() || (!source.notebookId.isEmpty() && note.notebookId != source.notebookId))
            continue;
        if (!note.updatedAt.isValid())
            return false;
        placed.append(NoteSummary::of(note));
    }

    // The list runs newest first, or oldest first in steno mode; written notes are
    // mostly the newest, so both searches start at the newest end.
    const bool oldestFirst = source.oldestFirst;
    const auto newest = [&](int k) { return oldestFirst ? int(m_listedNotes.size()) - 1 - k : k; };
    int left = int(changedIds.size());
    for (int k = 0; k < m_listedNotes.size() && left > 0;) {
        const int at = newest(k);
        if (changedIds.contains(m_listedNotes.at(at).id)) {
            // The next note to look at has come to place k.
            m_listedNotes.removeAt(at);
            --left;
            continue;
        }
        ++k;
    }

    QList<int> changedRows;
    for (const NoteSummary& note : qAsConst(placed)) {
        int k = 0;
        for (; k < m_listedNotes.size(); ++k) {
            const QDateTime& time = m_listedNotes.at(newest(k)).updatedAt;
            if (!time.isValid() || time == note.updatedAt)
                return false;
            if (time < note.updatedAt)
                break;
        }
        // Place k from the newest end is before the note found there, or at that end.
        const int at = oldestFirst ? int(m_listedNotes.size()) - k : k;
        for (int& row : changedRows) {
            if (row >= at)
                ++row;
        }
        m_listedNotes.insert(at, note);
        changedRows.append(at);
    }
    m_listedAt = changes.now;
    m_noteList->setSummaries(m_listedNotes, changedRows);
    showNotebookInfo(int(m_listedNotes.size()));
    return true;
}

void MainWindow::onNoteSelected(const QString& id)
{
    const QString openId = openNoteId();
    if (id == openId)
        return;
    if (m_editor->isModified()) {
        if (!saveCurrentNote()) {
            // The edit exists only in the editor: stay on that note.
            const QSignalBlocker blocker(m_noteList);
            m_noteList->selectNote(openId);
            if (m_noteList->selectedNoteId() != openId)
                m_noteList->setCurrentIndex(QModelIndex());
            warnSaveFailed();
            return;
        }
        saveVersionIfChanged();
    }
    m_state->setCurrentNoteId(id);
    loadNoteInEditor(id, false);
}

void MainWindow::loadNoteInEditor(const QString& id, bool force)
{
    m_pane->load(id, force);
    updateEditorStackPage();
}

void MainWindow::clearEditor()
{
    m_pane->clear();
}

bool MainWindow::saveCurrentNote()
{
    return m_pane->save();
}

void MainWindow::afterSaveAttempt(NoteSession::SaveResult result)
{
    m_ownSaveId.clear();
    if (result == NoteSession::SaveResult::NoteGone) {
        // Purged elsewhere: there is no row left to take the text, and an editor that
        // went on accepting typing would lose every word of it without a sign.
        qWarning() << "MainWindow::saveCurrentNote: note no longer exists:" << openNoteId();
        clearEditor();
        updateEditorStackPage();
    }
}

void MainWindow::saveVersionIfChanged()
{
    m_pane->saveVersionIfChanged();
}

void MainWindow::reloadCheck()
{
    const QString id = openNoteId();
    switch (m_pane->session()->afterNotesChanged(id)) {
    case NoteSession::OutsideChange::Gone:
        // Gone for good (purged elsewhere): edits to it could never be stored.
        clearEditor();
        updateEditorStackPage();
        break;
    case NoteSession::OutsideChange::Reload:
        loadNoteInEditor(id, false);
        break;
    case NoteSession::OutsideChange::Keep:
        break;
    }
}

void MainWindow::onNoteUpdatedExternally(const QString& id, QObject* source)
{
    if (m_pane->session()->reloadsAfterSaveFrom(id, source))
        loadNoteInEditor(id, false);
}

void MainWindow::onNoteDeletedExternally(const QString& id)
{
    if (id.isEmpty() || id != openNoteId())
        return;
    // The note is in the trash but still stored: what was typed here goes with it, so
    // restoring the note brings the text back. Text the store refuses stays here,
    // unsaved, and is tried again; clearing it would lose it without a word.
    if (!saveCurrentNote()) {
        QTimer::singleShot(0, this, [this] { warnSaveFailed(); });
        return;
    }
    m_pane->clearAfterTrash();
    updateEditorStackPage();
}

void MainWindow::onAttachmentsChanged()
{
    // Done even when no note is open, so that the next note loaded does not use images or files
    // cached before the change.
    m_editor->invalidateAttachmentCache();
    const QString id = openNoteId();
    if (id.isEmpty())
        return;
    // The forced reload rebuilds the document from the stored body; an edit not yet
    // stored would be lost by it, so store it first or leave the document as it is.
    if (!saveCurrentNote())
        return;
    // Forced, because the note's body may be the same as before: it is the attachments that
    // changed, and the document has to be rebuilt to show them.
    loadNoteInEditor(id, true);
}

void MainWindow::onNewNote()
{
    // The editor is about to be given another note, so a text the store refuses stops the command
    // here, with the old note still open.
    if (!saveCurrentNote()) {
        warnSaveFailed();
        return;
    }
    NoteRepository* notes = m_state->notes();
    if (!notes)
        return;

    Note note;
    note.id = UuidGenerator::create();
    // The new note joins the notebook being viewed. An empty id leaves it outside any notebook.
    note.notebookId = m_state->currentNotebookId();
    note.body = QString::fromLatin1(kNewNoteBody);
    note.createdAt = QDateTime::currentDateTimeUtc();
    // All three times come from one clock reading, so a note that was never edited has exactly
    // equal times.
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    // If the row could not be written, the editor and the current id stay with the note that was
    // open.
    if (!notes->insert(note))
        return;

    m_noteList->selectNote(note.id);
    loadNoteInEditor(note.id, false);
    m_state->setCurrentNoteId(note.id);
    m_editor->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onNewNoteInWindow()
{
    m_state->openNewNoteWindow();
}

void MainWindow::onDeleteNote(bool confirm)
{
    // The open note comes first; the list's selection is used only when the editor is empty. If
    // both are empty, trashNote() returns without doing anything.
    QString id = openNoteId();
    if (id.isEmpty())
        id = m_noteList->selectedNoteId();
    trashNote(id, confirm);
}

void MainWindow::trashNote(const QString& id, bool confirm)
{
    NoteRepository* notes = m_state->notes();
    if (id.isEmpty() || !notes)
        return;
    const bool wasOpen = id == openNoteId();
    // The stored copy in the trash must hold what was typed, or a restore loses it.
    if (wasOpen && !m_pane->maybeSave())
        return;
    if (confirm && !m_pane->askMoveToTrash(id))
        return;

    const int row = m_noteList->rowOfNote(id);
    if (!notes->softDelete(id))
        return;
    // The trash reaction has cleared the editor already when it showed this note.
    if (wasOpen && openNoteId() == id)
        m_pane->clearAfterTrash();

    if (m_noteList->count() == 0) {
        updateEditorStackPage();
        return;
    }
    if (row >= 0)
        m_noteList->setCurrentRow(std::min(row, m_noteList->count() - 1));
    const QString next = m_noteList->selectedNoteId();
    if (!next.isEmpty()) {
        loadNoteInEditor(next, false);
        m_state->setCurrentNoteId(next);
    }
}

void MainWindow::updateEditorStackPage()
{
    if (!m_editorStack || !m_welcomeScreen || !m_pane)
        return;
    const OmbrAccount::Client* account = m_state->ombrAccount();
    const bool signedIn = account && account->isAuthenticated();
    m_editorStack->setCurrentWidget(
        openNoteId().isEmpty() && !signedIn ? static_cast<QWidget*>(m_welcomeScreen) : m_pane);
}

bool MainWindow::editorPageIsCurrent() const
{
    return m_pane && m_editorStack && m_editorStack->currentWidget() == m_pane;
}

void MainWindow::setSearchDelay(int milliseconds)
{
    // Applies to the pause after typing in the search field. With 0 the list is refreshed as soon
    // as control returns to the event loop.
    m_searchDebounce->setInterval(milliseconds);
}

int MainWindow::searchDelay() const
{
    return m_searchDebounce->interval();
}

void MainWindow::focusSearchField()
{
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // The old search text is selected, so typing replaces it at once.
    m_searchField->selectAll();
}

void MainWindow::warnSaveFailed()
{
    m_pane->warnSaveFailed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Key events climb from the focused widget to the window. (The pane keeps
    // Ctrl+Backspace for the text field that has the focus.)
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The digit and accent entries go by the physical key, which the toolkit's
        // shortcut matching does not know: claimed here, the key comes as a key press.
        // The editor takes it itself by the same rule; anywhere else it climbs back
        // to this window, below.
        if (physicalKeyAction(key)) {
            key->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched == this) {
        if (QAction* action = physicalKeyAction(static_cast<QKeyEvent*>(event))) {
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveLayout();
    if (!saveCurrentNote()) {
        warnSaveFailed();
        event->ignore();
        return;
    }
    saveVersionIfChanged();
    // Asked at this moment: a tray that went away since would take the window with it.
    if (m_closeToTray && trayInUse()) {
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
    // While the tray icon keeps the program alive the toolkit's last-window rule is off;
    // closing this window for real still ends the program when nothing else is open.
    if (!QApplication::quitOnLastWindowClosed() && !otherWindowOnScreen(this))
        endEventLoop();
}

void MainWindow::endEventLoop()
{
    // Nothing is brought back from the tray while the loop winds down.
    m_trayCheck->stop();
    leaveEventLoop();
}

// The given size is used only when the window is not on screen, so one the user has resized keeps
// its size when the command is repeated. Raising and activating bring a window forward that is
// already open behind others.
void MainWindow::showAsWindow(QWidget* window, const QString& title, QSize size, QWidget* parent)
{
    Q_UNUSED(parent)
    window->setWindowTitle(title);
    if (!window->isVisible())
        window->resize(size);
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::showSearchWindow()
{
    // Created on first use and then kept, as are the trash, shared and To-Dos windows. Each is
    // refreshed every time it is asked for, since notes may have changed while it was hidden.
    if (!m_searchScreen)
        m_searchScreen = new SearchScreen(m_state);
    m_searchScreen->refresh();
    m_searchScreen->focusSearch();
    showAsWindow(m_searchScreen, tr("Search — Ombrel Notes"), QSize(600, 500), this);
}

void MainWindow::showTrashWindow()
{
    if (!m_trashScreen)
        m_trashScreen = new TrashScreen(m_state);
    m_trashScreen->refresh();
    showAsWindow(m_trashScreen, tr("Trash — Ombrel Notes"), QSize(500, 400), this);
}

void MainWindow::showSharedWithMeWindow()
{
    if (!m_sharedWithMeScreen)
        m_sharedWithMeScreen = new SharedScreen(m_state, SharedScreen::SharedWithMe);
    m_sharedWithMeScreen->refresh();
    showAsWindow(m_sharedWithMeScreen, tr("Shared with Me — Ombrel Notes"), QSize(600, 500), this);
}

void MainWindow::showSharedByMeWindow()
{
    // The same class serves both shared views, but each direction has its own object, so the two
    // windows can be open side by side.
    if (!m_sharedByMeScreen)
        m_sharedByMeScreen = new SharedScreen(m_state, SharedScreen::SharedByMe);
    m_sharedByMeScreen->refresh();
    showAsWindow(m_sharedByMeScreen, tr("Shared by Me — Ombrel Notes"), QSize(600, 500), this);
}

void MainWindow::showTodosWindow()
{
    if (!m_todosScreen)
        m_todosScreen = new TodosScreen(m_state);
    m_todosScreen->refresh();
    showAsWindow(m_todosScreen, tr("To-Dos — Ombrel Notes"), QSize(600, 500), this);
}

void MainWindow::showVersionHistory()
{
    m_pane->showVersionHistory();
}

void MainWindow::updateAuthUI()
{
    const OmbrAccount::Client* account = m_state->ombrAccount();
    const bool signedIn = account && account->isAuthenticated();
    // Sign-in and the two account entries exclude each other. All are set on every call, so this
    // can be called at any time after createMenuBar() and needs no previous state.
    m_signInAction->setVisible(!signedIn);
    m_manageAccountAction->setVisible(signedIn);
    m_signOutAction->setVisible(signedIn);
}

void MainWindow::showAccountScreen()
{
    OmbrAccount::Client* account = m_state->ombrAccount();
    if (!account)
        return;
    auto* screen = new OmbrAccount::AccountScreen(account, this);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // The screen has a parent, and without this flag it would be drawn as a part of the main
    // window. With it the screen is a window of its own that still goes away with its parent.
    screen->setWindowFlag(Qt::Window);
    screen->setWindowTitle(tr("Ombrel Account"));
    screen->refresh();
    screen->resize(720, 560);
    screen->show();
}

void MainWindow::openNoteWindowFor(const QString& noteId)
{
    // The window starts from the stored body, so it must hold what was typed here.
    if (noteId == openNoteId())
        saveCurrentNote();
    m_state->openNoteInWindow(noteId);
}

// Something other than the views is about to rewrite the note (a restored version, a
// ticked to-do): what was typed here is stored first, so that it is neither overwritten
// nor replaced by the reload that follows.
void MainWindow::onPendingEditsFlushRequested(const QString& noteId)
{
    if (noteId.isEmpty() || noteId != openNoteId() || !m_editor->isModified())
        return;
    // The outcome goes back through the shared state, because a signal has no return value by
    // which the sender could learn that the text was refused.
    if (!saveCurrentNote())
        m_state->reportPendingEditsNotSaved();
}

void MainWindow::onQuit()
{
    quitApplication(true);
}

void MainWindow::quitApplication(bool rememberWindows)
{
    // Closing the windows below may report the last one closed; that is this quit.
    if (m_quitting)
        return;
    const QScopedValueRollback<bool> quitting(m_quitting, true);
    if (!saveCurrentNote()) {
        warnSaveFailed();
        return;
    }
    // Nothing closes while a note window holds text the store refuses: that window
    // comes forward and says why, as this one does for its own note.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* noteWindow = qobject_cast<NoteWindow*>(widget);
        if (!noteWindow || !noteWindow->isVisible())
            continue;
        if (noteWindow->saveNote())
            continue;
        noteWindow->raise();
        noteWindow->activateWindow();
        if (!noteWindow->maybeSave())
            return;
    }
    const QStringList openIds = m_state->openNoteWindowIds();
    const bool todosOpen = m_todosScreen && m_todosScreen->isVisible();
    m_closeToTray = false;
    if (!closeWindowsForQuit()) {
        // A window kept an edit the store refused, and said so: the program stays.
        applyTrayPreferences();
        return;
    }
    if (!rememberWindows) {
        endEventLoop();
        return;
    }
    // Recorded only now: closing a window may have purged its empty note or moved it
    // to the trash, and such a note must not come back as a window.
    QStringList reopen;
    NoteRepository* notes = m_state->notes();
    for (const QString& id : openIds) {
        const std::optional<Note> note = notes ? notes->getById(id) : std::nullopt;
        if (note && !note->isDeleted())
            reopen.append(id);
    }
    if (PreferencesRepository* preferences = m_state->preferences()) {
        preferences->set(QLatin1String(Prefs::RestoreNoteWindows), reopen.join(QLatin1Char(',')));
        preferences->setBool(QLatin1String(Prefs::RestoreTodosWindow), todosOpen);
    }
    endEventLoop();
}

bool MainWindow::closeWindowsForQuit()
{
    // Note windows first, then the secondary windows and dialogs, this window last:
    // each runs its own close handling. The tray's icon is left where it is.
    auto closeAll = [this](bool noteWindows) {
        // A window's close may take others with it.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            windows.append(widget);
        for (const QPointer<QWidget>& widget : windows) {
            if (!widget || widget == this || !isOnScreenWindow(widget) ||
                (qobject_cast<NoteWindow*>(widget) != nullptr) != noteWindows)
                continue;
            if (!widget->close() && widget && widget->isVisible())
                return false;
        }
        return true;
    };
    if (!closeAll(true) || !closeAll(false))
        return false;
    if (isVisible())
        close();
    return !isVisible();
}

bool MainWindow::trayInUse() const
{
    return m_trayIcon && m_trayIcon->isVisible() && trayProbe();
}

void MainWindow::onTrayCheck()
{
    // The tray went away while this window was in it and nothing else is on screen:
    // the window comes back rather than leave the program running out of reach.
    if (!m_trayIcon || isVisible() || trayProbe() || otherWindowOnScreen(this))
        return;
    showFromTray();
}

void MainWindow::onLastWindowClosed()
{
    // The last window the user saw is gone while this one is hidden: with a tray the
    // program goes on there, without one it ends as a program without a tray does.
    if (!QApplication::quitOnLastWindowClosed() && !isVisible() && !trayInUse())
        quitApplication(false);
}

void MainWindow::onBackupDatabase()
{
    m_backupCommands->backupDatabase();
}

void MainWindow::onRestoreDatabase()
{
    m_backupCommands->restoreDatabase();
}

void MainWindow::showNotebookInfo(int listedCount)
{
    // This name also stands when the current notebook cannot be found, so the status bar is never
    // left without one.
    QString name = tr("All Notes");
    const QString notebookId = m_state->currentNotebookId();
    if (!notebookId.isEmpty() && m_state->notebooks()) {
        if (const std::optional<Notebook> notebook = m_state->notebooks()->getById(notebookId))
            name = notebook->name;
    }
    m_statusBar->setNotebookInfo(name, listedCount);
}

void MainWindow::refreshNotebookSidebar()
{
    NoteRepository* notes = m_state->notes();
    NotebookRepository* notebooks = m_state->notebooks();
    if (!m_notebookList || !notes || !notebooks)
        return;
    QList<qint64> unused;
    notes->changedRowsSince(NoteChangeLog::Point(), &unused, &m_countedAt);
    const QList<Notebook> live = notebooks->getAll();
    // The notebook shown may have been deleted on another computer: show All Notes.
    const QString current = m_state->currentNotebookId();
    if (!current.isEmpty() && std::none_of(live.begin(), live.end(),
                                           [&](const Notebook& notebook) { return notebook.id == current; }))
        switchNotebook(QString());
    m_notebookList->setNotebooks(live, notes->countByNotebook(), m_state->currentNotebookId(),
                                 notes->countDeleted());
}

// The counts are of the notes' rows: with no row written, or only the open note's
// row by this window's own save, they are what the sidebar shows.
void MainWindow::refreshCountsAfterWrite()
{
    // Only the first refresh after the save is the save's own.
    const QString ownSave = std::exchange(m_ownSaveId, QString());
    NoteRepository* notes = m_state->notes();
    if (notes && m_countedAt.isValid()) {
        QList<qint64> written;
        NoteChangeLog::Point now;
        if (notes->changedRowsSince(m_countedAt, &written, &now)) {
            if (written.isEmpty()) {
                m_countedAt = now;
                return;
            }
            if (written.size() == 1 && !ownSave.isEmpty()) {
                const NoteRepository::NoteChanges changes = notes->changesSince(m_countedAt);
                if (changes.complete && changes.rowids.size() == 1 && changes.notes.size() == 1 &&
                    changes.notes.first().second.id == ownSave) {
                    m_countedAt = changes.now;
                    return;
                }
            }
        }
    }
    refreshNotebookSidebar();
}

void MainWindow::switchNotebook(const QString& id)
{
    // Set before the refresh, which reads the notebook from the shared state. The open note stays
    // in the editor even if the new list does not contain it.
    m_state->setCurrentNotebookId(id);
    refreshNoteList();
}

void MainWindow::promptNewNotebook()
{
    const QString name = NotebookDialog::createNotebook(this);
    if (name.isEmpty() || !m_state->notebooks())
        return;
    Notebook notebook;
    notebook.id = UuidGenerator::create();
    notebook.name = name;
    notebook.createdAt = QDateTime::currentDateTimeUtc();
    notebook.updatedAt = notebook.createdAt;
    // Switching to a notebook that was never stored would show an empty list as if
    // the notebook existed.
    if (!m_state->notebooks()->insert(notebook)) {
        PlainMessageBox::warning(this, tr("Notebook Not Created"),
                                 tr("The notebook \"%1\" could not be created.").arg(name));
        return;
    }
    switchNotebook(notebook.id);
}

void MainWindow::renameNotebook(const QString& id)
{
    NotebookRepository* notebooks = m_state->notebooks();
    std::optional<Notebook> notebook = notebooks ? notebooks->getById(id) : std::nullopt;
    if (!notebook)
        return;
    const QString name = NotebookDialog::renameNotebook(this, notebook->name);
    if (name.isEmpty() || name == notebook->name)
        return;
    notebook->name = name;
    notebook->updatedAt = QDateTime::currentDateTimeUtc();
    notebook->version += 1;
    notebook->syncStatus = SyncStatus::Pending;
    if (!notebooks->update(*notebook)) {
        PlainMessageBox::warning(this, tr("Notebook Not Renamed"),
                                 tr("The notebook could not be renamed to \"%1\".").arg(name));
        return;
    }
    // The list rows and the status bar name the notebook too.
    forgetListedRead();
    refreshNoteList();
}

void MainWindow::deleteNotebook(const QString& id)
{
    NotebookRepository* notebooks = m_state->notebooks();
    NoteRepository* notes = m_state->notes();
    const std::optional<Notebook> notebook = notebooks ? notebooks->getById(id) : std::nullopt;
    if (!notebook || !notes)
        return;
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, tr("Delete Notebook"),
        tr("Delete \"%1\"? Its notes will move to All Notes.").arg(notebook->name), QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    for (const Note& note : notes->getByNotebook(id))
        notes->moveToNotebook(note.id, QString());
    if (!notebooks->softDelete(id))
        PlainMessageBox::warning(
            this, tr("Notebook Not Deleted"),
            tr("The notebook \"%1\" could not be deleted. Its notes are in All Notes.").arg(notebook->name));
    switchNotebook(QString());
}

void MainWindow::showNotebookContextMenu(const QString& notebookId, const QPoint& globalPos)
{
    QMenu menu(this);
    QAction* rename = menu.addAction(tr("Rename Notebook…"));
    // Stays null when sharing is not available. The comparison below cannot match it by accident,
    // because a menu closed without a choice has already returned.
    QAction* share = m_state->canShare() ? menu.addAction(tr("Share Notebook…")) : nullptr;
    menu.addSeparator();
    QAction* remove = menu.addAction(tr("Delete Notebook"));
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    if (chosen == rename)
        renameNotebook(notebookId);
    else if (chosen == share)
        shareNotebook(notebookId);
    else if (chosen == remove)
        deleteNotebook(notebookId);
}

void MainWindow::showNoteContextMenu(const QString& noteId, const QPoint& globalPos)
{
    NoteRepository* notes = m_state->notes();
    if (noteId.isEmpty() || !notes)
        return;
    const std::optional<Note> note = notes->getById(noteId);
    // Without a notebook repository the list is empty and the submenu has no entries; the rest of
    // the menu still works.
    const QList<Notebook> notebooks =
        m_state->notebooks() ? m_state->notebooks()->getAll() : QList<Notebook>();

    QMenu menu;
    QAction* openInWindow = menu.addAction(tr("Open in New Window"));
    QMenu* moveMenu = menu.addMenu(tr("Move to Notebook"));
    // Maps each entry to its notebook's id. Names would not do for this, since two notebooks may
    // have the same one.
    QHash<QAction*, QString> targets;
    for (const Notebook& notebook : notebooks) {
        QAction* entry = moveMenu->addAction(notebook.name);
        entry->setCheckable(true);
        entry->setChecked(note && note->notebookId == notebook.id);
        targets.insert(entry, notebook.id);
    }
    QAction* share = nullptr;
    // Sharing is offered only when it is available at all, the note may be edited and its ownerId
    // is empty. For other notes the pointer stays null and the branch below is skipped.
    if (m_state->canShare() && note && note->canEdit() && note->ownerId.isEmpty()) {
        menu.addSeparator();
        share = menu.addAction(note->isShared ? tr("Manage Sharing…") : tr("Share…"));
    }
    menu.addSeparator();
    QAction* trash = menu.addAction(tr("Move to Trash"));

    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    if (chosen == openInWindow)
        openNoteWindowFor(noteId);
    else if (targets.contains(chosen))
        notes->moveToNotebook(noteId, targets.value(chosen));
    else if (share && chosen == share)
        shareNote(noteId);
    else if (chosen == trash)
        trashFromNoteMenu(noteId);
}

// No question and, unlike the trash command for the list's selection, no other note
// is selected afterwards: the menu acted on its own row, not on the selection.
void MainWindow::trashFromNoteMenu(const QString& noteId)
{
    NoteRepository* notes = m_state->notes();
    if (noteId == openNoteId()) {
        // The copy in the trash must hold what was typed, or a restore loses it.
        if (!saveCurrentNote()) {
            warnSaveFailed();
            return;
        }
        m_pane->clearAfterTrash();
        updateEditorStackPage();
    }
    notes->softDelete(noteId);
}

void MainWindow::onNoteDroppedOnNotebook(const QString& noteId, const QString& notebookId)
{
    NoteRepository* notes = m_state->notes();
    const std::optional<Note> note = notes ? notes->getById(noteId) : std::nullopt;
    // A note shared with the user for reading only stays where its owner put it.
    if (!note || !note->canEdit())
        return;
    notes->moveToNotebook(noteId, notebookId);
}

void MainWindow::onAuthStateChanged(OmbrAccount::AuthState)
{
    // The status bar follows through the pane.
    if (m_welcomeScreen)
        m_welcomeScreen->updateForAuthState();
    updateEditorStackPage();
    updateAuthUI();
}

void MainWindow::showSyncProgress(const QString& label, int current, int total)
{
    // With the label "Notes", 3 and 12 the tooltip reads "Notes 3/12"; without a total it is the
    // label alone. The numbers are filled in before the label is joined on, so a percent sign in
    // the label is left untouched.
    const QString tooltip = total > 0 ? label + QStringLiteral(" %1/%2").arg(current).arg(total) : label;
    m_statusBar->setSyncState(StatusBar::SyncIndicator::Syncing, tooltip);
}

void MainWindow::onNotebookChipClicked()
{
    const QString id = openNoteId();
    const std::optional<Note> note =
        id.isEmpty() || !m_state->notes() ? std::nullopt : m_state->notes()->getById(id);
    if (!note)
        return;
    switchNotebook(note->notebookId);
    // switchNotebook() refreshes the list but not the sidebar, which normally made the choice
    // itself. Here the choice came from the header, so the sidebar has to be told the new current
    // notebook.
    refreshNotebookSidebar();
}

void MainWindow::toggleFocusMode()
{
    setFocusMode(!m_focusMode);
}

void MainWindow::setFocusMode(bool on)
{
    m_focusMode = on;
    if (m_focusModeAction) {
        // The menu entry has already changed its own tick when it is triggered, but the header
        // button has not, so the tick is set here for both. The blocker keeps this from sending
        // the action's signals.
        const QSignalBlocker blocker(m_focusModeAction);
        m_focusModeAction->setChecked(on);
    }
    updateSidebarVisibility();
    QSettings settings;
    settings.beginGroup(QLatin1String(kLayoutGroup));
    settings.setValue(QStringLiteral("focusMode"), on);
}

void MainWindow::toggleNotebookSidebar()
{
    setNotebookSidebarVisible(!m_notebookSidebarVisible);
}

void MainWindow::setNotebookSidebarVisible(bool visible)
{
    // This is the user's wish, not what is on screen: focus mode hides the sidebar without
    // changing it, so leaving focus mode brings back the earlier choice.
    m_notebookSidebarVisible = visible;
    if (m_notebookSidebarAction) {
        const QSignalBlocker blocker(m_notebookSidebarAction);
        m_notebookSidebarAction->setChecked(visible);
    }
    updateSidebarVisibility();
    QSettings settings;
    settings.beginGroup(QLatin1String(kLayoutGroup));
    settings.setValue(QStringLiteral("notebookSidebarVisible"), visible);
}

void MainWindow::updateSidebarVisibility()
{
    const bool showSidebar = !m_focusMode && m_notebookSidebarVisible;
    const bool showList = !m_focusMode;
    if (m_sidebarPane)
        m_sidebarPane->setVisible(showSidebar);
    if (m_listPane)
        m_listPane->setVisible(showList);
    if (m_pane)
        m_pane->headerBar()->setFocusMode(m_focusMode);
    if (!m_splitter || m_splitter->count() != 3)
        return;
    const QList<int> base = m_normalSplitterSizes.size() == 3
                                ? m_normalSplitterSizes
                                : QList<int>{200, 260, std::max(400, width() - 460)};
    const int first = showSidebar ? base.at(0) : 0;
    const int second = showList ? base.at(1) : 0;
    m_splitter->setSizes({first, second, std::max(100, width() - first - second)});
}

QList<int> MainWindow::splitterSizes() const
{
    return m_splitter ? m_splitter->sizes() : QList<int>();
}

void MainWindow::saveLayout()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kLayoutGroup));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    // Takes the widths as they are now, under the same conditions as the splitter's own signal.
    // With a pane hidden, the last widths seen with all three panes are written instead.
    if (m_splitter && !m_focusMode && m_notebookSidebarVisible && m_sidebarPane &&
        m_sidebarPane->isVisible() && m_listPane && m_listPane->isVisible())
        m_normalSplitterSizes = m_splitter->sizes();
    // If a full set of widths was never known, nothing is written and an earlier setting stays in
    // place.
    if (m_normalSplitterSizes.size() == 3) {
        QStringList parts;
        for (int width : std::as_const(m_normalSplitterSizes))
            parts.append(QString::number(width));
        settings.setValue(QStringLiteral("normalSplitterSizes"), parts.join(QLatin1Char(',')));
    }
}

void MainWindow::restoreLayout()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kLayoutGroup));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    const QByteArray windowState = settings.value(QStringLiteral("windowState")).toByteArray();
    const QString sizes = settings.value(QStringLiteral("normalSplitterSizes")).toString();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        const QRect first = firstWindowGeometry(screen());
        resize(first.size());
        move(first.topLeft());
    }
    if (!windowState.isEmpty())
        restoreState(windowState, 0);
    m_normalSplitterSizes = parseSplitterSizes(sizes);
}

void MainWindow::applyStenoMode()
{
    PreferencesRepository* preferences = m_state->preferences();
    const bool steno =
        preferences && preferences->getBool(QLatin1String(Prefs::StenoMode), Prefs::StenoModeDefault);
    auto* layout = m_listPane ? qobject_cast<QVBoxLayout*>(m_listPane->layout()) : nullptr;
    QWidget* searchRow = m_searchField ? m_searchField->parentWidget() : nullptr;
    if (layout && searchRow && m_noteList) {
        layout->removeWidget(searchRow);
        layout->removeWidget(m_noteList);
        layout->addWidget(steno ? static_cast<QWidget*>(m_noteList) : searchRow);
        layout->addWidget(steno ? searchRow : static_cast<QWidget*>(m_noteList));
    }
    // Steno mode turns the list's order round; a list read in the order it has now
    // (at start-up, a moment ago) is not read again.
    if (!(currentListSource() == m_listedSource))
        refreshNoteList();
}

void MainWindow::onPreferenceChanged(const QString& key)
{
    if (key == QLatin1String(Prefs::Theme)) {
        if (ThemeManager* theme = m_state->themeManager(); theme && m_state->preferences())
            theme->applyTheme(
                m_state->preferences()->get(QLatin1String(Prefs::Theme), QLatin1String(Prefs::ThemeDefault)));
        if (m_noteList)
            m_noteList->viewport()->update();
        if (m_notebookList)
            m_notebookList->viewport()->update();
    } else if (key == QLatin1String(Prefs::StenoMode)) {
        applyStenoMode();
    } else if (key == QLatin1String(Prefs::CloseToTray) || key == QLatin1String(Prefs::StartMinimized)) {
        applyTrayPreferences();
    }
}

void MainWindow::applyFontScale()
{
    // Sets the base font for the editor. The sizes already laid out in the document follow only
    // with the forced reload below, as the note itself has not changed.
    m_editor->setFont(EditorTheme::bodyFont());
    const QString id = openNoteId();
    // The rebuild reads the stored body: an edit the store refused stays in the editor
    // in the old sizes rather than being replaced by the older stored text.
    if (!id.isEmpty() && saveCurrentNote() && openNoteId() == id)
        loadNoteInEditor(id, true);
    refreshNoteList();
    refreshNotebookSidebar();
}

void MainWindow::applyTrayPreferences()
{
    PreferencesRepository* preferences = m_state->preferences();
    const bool toTray =
        preferences && preferences->getBool(QLatin1String(Prefs::CloseToTray), Prefs::CloseToTrayDefault);
    const bool minimized = preferences && preferences->getBool(QLatin1String(Prefs::StartMinimized),
                                                               Prefs::StartMinimizedDefault);
    const bool wanted = toTray || minimized;
    m_closeToTray = toTray;
    if (wanted && !trayProbe()) {
        m_closeToTray = false;
    } else if (wanted) {
        if (!m_trayIcon)
            createTrayIcon();
        m_trayIcon->show();
    } else if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->deleteLater();
        m_trayIcon = nullptr;
    }
    if (m_trayIcon)
        m_trayCheck->start();
    else
        m_trayCheck->stop();
    // While the program lives in the tray, closing its last open window (a note window
    // while this one is hidden) must not end it: only Quit does.
    QApplication::setQuitOnLastWindowClosed(!m_trayIcon);
}

void MainWindow::createTrayIcon()
{
    QIcon icon(QStringLiteral(":/icons/app-icon.png"));
    if (icon.isNull())
        icon = windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_trayIcon = new QSystemTrayIcon(icon, this);
    m_trayIcon->setToolTip(tr("Ombrel Notes"));

    auto* menu = new QMenu(this);
    QAction* showHide = menu->addAction(tr("Show Ombrel Notes"));
    connect(menu, &QMenu::aboutToShow, this, [this, showHide] {
        showHide->setText(isVisible() && !isMinimized() ? tr("Hide Ombrel Notes") : tr("Show Ombrel Notes"));
    });
    connect(showHide, &QAction::triggered, this, [this] {
        if (isVisible() && !isMinimized() && isActiveWindow())
            hide();
        else
            showFromTray();
    });
    menu->addSeparator();
    connect(menu->addAction(tr("New Note")), &QAction::triggered, this,
            [this] { m_state->openNewNoteWindow(); });
    connect(menu->addAction(tr("Search…")), &QAction::triggered, this, &MainWindow::showSearchWindow);
    connect(menu->addAction(tr("To-Dos")), &QAction::triggered, this, &MainWindow::showTodosWindow);
    menu->addSeparator();
    // The tray's Quit ends the program like File > Quit, with every window's close
    // handling, whichever windows are open; only the windows to reopen are not recorded.
    connect(menu->addAction(tr("Quit")), &QAction::triggered, this, [this] { quitApplication(false); });
    m_trayIcon->setContextMenu(menu);

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });
}

void MainWindow::showFromTray()
{
    // Covers a hidden window as well as a minimized one; raising and activating then put it in
    // front with the keyboard focus.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::onPrintNote()
{
    if (openNoteId().isEmpty()) {
        m_statusBar->showMessage(tr("No note selected"), 3000);
        return;
    }
    m_pane->printNote();
}

void MainWindow::onPrintPreview()
{
    if (openNoteId().isEmpty()) {
        m_statusBar->showMessage(tr("No note selected"), 3000);
        return;
    }
    m_pane->printPreview();
}

void MainWindow::shareNote(const QString& noteId)
{
    ShareDialogs::shareNote(m_state, noteId, this, ShareDialogs::Opener::MainWindow);
}

void MainWindow::shareNotebook(const QString& notebookId)
{
    // The callback brings the sidebar up to date after sharing, because the dialog is given no
    // access to this window's lists.
    ShareDialogs::shareNotebook(m_state, notebookId, this, [this] { refreshNotebookSidebar(); });
}
