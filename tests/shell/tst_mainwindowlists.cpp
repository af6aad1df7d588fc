// The main window's notebooks, secondary windows, version history, account entries and
// the two context menus of its lists, on a real database.

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/Client.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "screens/NoteListWidget.h"
#include "screens/NotebookDialog.h"
#include "screens/NotebookListWidget.h"
#include "screens/ScreenFixture.h"
#include "screens/SearchScreen.h"
#include "screens/SharedScreen.h"
#include "screens/TodosScreen.h"
#include "screens/TrashScreen.h"
#include "screens/VersionHistoryDialog.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "support/ModalAnswer.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Joins three parts with dots: a fixed first part, the claims, and the literal "sig". No signature
// is computed, so a test can put whatever claims it needs into a session, for example sub and
// group_id.
QString tokenWithClaims(const QJsonObject& claims)
{
    // The URL form of base64 uses "-" and "_" in place of "+" and "/", and the "=" padding is
    // dropped, as the parts of a JSON web token require.
    const auto encode = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(QByteArray("eyJhbGciOiJub25lIn0") + '.' +
                               QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(encode) +
                               ".sig");
}

// The entries of a menu as the user reads them, separators as "-".
QStringList entriesOf(const QMenu* menu)
{
    QStringList texts;
    // actions() also returns hidden actions, so an entry that is merely invisible would still show
    // up in this list.
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Compares the whole text, including "&" mnemonics and the kind of ellipsis, and returns the first
// match or null. It does not look into submenus; callers fetch the submenu first and search that.
QAction* entryOf(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Picks `text` in the popup menu that opens next (in a submenu when `submenu` is set),
// as a click would; an empty text closes it. `seen` gets its entries.
void pickInNextPopup(const QString& text, QStringList* seen = nullptr, const QString& submenu = {})
{
    // The lambda runs later, when the popup is open, so it copies its strings. `seen` is copied as
    // a pointer only, so the list behind it must live until the menu has closed. Call this before
    // the code that opens the menu.
    answerNextPopup([=](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        QVERIFY(menu);
        if (seen)
            *seen = entriesOf(menu);
        QMenu* target = menu;
        if (!submenu.isEmpty()) {
            QAction* opener = entryOf(menu, submenu);
            QVERIFY(opener && opener->menu());
            target = opener->menu();
            // The submenu's entries are appended after those of the main menu, with nothing
            // between them. noteMenuMovesToANotebook relies on that order to cut out the notebook
            // names.
            if (seen)
                *seen << entriesOf(target);
        }
        // An entry that is not found is treated like an empty text: the menu closes with nothing
        // chosen, and the caller's later checks show the difference.
        QAction* chosen = text.isEmpty() ? nullptr : entryOf(target, text);
        if (!chosen) {
            menu->close();
            return;
        }
        // The menu's own activation path, so that exec() returns the entry.
        if (target != menu)
            menu->setActiveAction(entryOf(menu, submenu));
        // Return activates whichever action is active in the menu that gets the key, so the entry
        // is made active first. For a submenu its opener was made active in the parent just
        // before.
        target->setActiveAction(chosen);
        QTest::keyClick(target, Qt::Key_Return);
    });
}

// Searches one level down: the direct entries of each menu in the menu bar. Returns null when none
// has exactly this text, and finds entries that are hidden, so visibility can be tested on the
// result.
QAction* menuBarEntry(QMainWindow* window, const QString& text)
{
    for (QAction* top : window->menuBar()->actions())
        if (top->menu())
            if (QAction* entry = entryOf(top->menu(), text))
                return entry;
    return nullptr;
}

// Goes through all top-level widgets of the application, hidden ones included, so an empty result
// means that no such window exists, not just that none is visible.
template <typename Window> QList<Window*> topLevelsOf()
{
    QList<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget))
            found << window;
    return found;
}

} // namespace

// Qt Test runs init and cleanup around every data row as well as every plain test, so no window is
// carried from one row to the next. The window is not made in init, because tests with stored data
// add it first and then call openWindow.
class TestMainWindowLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newNotebookShowsItsEmptyListAtOnce();
    void renameNotebook_data();
    void renameNotebook();
    void deleteNotebookFromItsMenu_data();
    void deleteNotebookFromItsMenu();
    void shareEntriesFollowCanShare_data();
    void shareEntriesFollowCanShare();
    void noteMenuMovesToANotebook();
    void noteMenuTrashesWithoutAsking_data();
    void noteMenuTrashesWithoutAsking();
    void secondaryWindows_data();
    void secondaryWindows();
    void sidebarTrashRowOpensTheTrash();
    void versionHistoryOfTheOpenNote();
    void accountEntriesFollowSignIn();
    void flushStoresTheOpenNotesTyping_data();
    void flushStoresTheOpenNotesTyping();
    void toDoTickKeepsTheTypingOfTheMainEditor();

private:
    void openWindow();
    QString addNotebook(const QString& name);
    QString addNote(const QString& text, const QString& notebookId = {}, int minutesAgo = 0);
    void selectRow(const QString& id);
    void typeAtEndOfFirstLine(const QString& text);
    int sidebarRow(int kind, const QString& notebookId = {}) const;
    QPoint rowPoint(const QString& noteId) const;
    void signInToAGroupOf(int members);

    HubFixture m_fx;
    // Borrowed from m_fx, which owns it; fetched again in each init.
    AppState* m_hub = nullptr;
    // Owned by the test. Whoever deletes it before cleanup must set it to null, as
    // secondaryWindows does.
    MainWindow* m_window = nullptr;
    // This pointer and the three after it are children found inside m_window. They are set by
    // openWindow and must not be used once the window is deleted.
    NoteEditor* m_editor = nullptr;
    NoteListWidget* m_list = nullptr;
    NotebookListWidget* m_sidebar = nullptr;
    NoteHeaderBar* m_header = nullptr;
};

void TestMainWindowLists::initTestCase()
{
    keepServicesLocal();
}

void TestMainWindowLists::init()
{
    // When this fails, Qt Test skips the test function but still calls cleanup, which copes with a
    // window that was never made.
    QVERIFY(m_fx.open());
    m_hub = m_fx.hub.get();
    // Done in every init because the factory is given the hub of the current test.
    NoteWindow::installFactory(m_hub);
}

void TestMainWindowLists::cleanup()
{
    // The window works on the hub that the fixture owns, so it has to go before the fixture
    // closes. Deleting null does nothing, which covers a test that ended before openWindow.
    delete m_window;
    m_window = nullptr;
    m_fx.close();
}

// Call this after the test data is stored and before any helper that uses the list, the sidebar or
// the editor.
void TestMainWindowLists::openWindow()
{
    m_window = new MainWindow(m_hub, nullptr);
    m_editor = m_window->findChild<NoteEditor*>();
    m_list = m_window->findChild<NoteListWidget*>();
    m_sidebar = m_window->findChild<NotebookListWidget*>();
    m_header = m_window->findChild<NoteHeaderBar*>();
    QVERIFY(m_editor && m_list && m_sidebar && m_header);
    // Short delays let saving and searching happen within a test. Tests that need typing to stay
    // unsaved raise the save delay again to 60000 ms after selecting their note.
    m_editor->setSaveDelay(kShortDelayMs);
    m_window->setSearchDelay(kShortDelayMs);
    m_window->show();
    m_window->activateWindow();
    // A widget gets real keyboard focus only in the active window, and typeAtEndOfFirstLine sets
    // the focus on the editor.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// Writes straight to the repository, past the dialog and its checks. An empty string in place of
// the id means that the insert failed.
QString TestMainWindowLists::addNotebook(const QString& name)
{
    Notebook notebook;
    notebook.id = UuidGenerator::create();
    notebook.name = name;
    notebook.createdAt = QDateTime::currentDateTimeUtc();
    notebook.updatedAt = notebook.createdAt;
    return m_hub->notebooks()->insert(notebook) ? notebook.id : QString();
}

// The age gives notes a known order in time: minutesAgo 5 makes updatedAt 300 seconds earlier than
// now. An empty notebookId leaves the note outside every notebook.
QString TestMainWindowLists::addNote(const QString& text, const QString& notebookId, int minutesAgo)
{
    NoteSpec wanted{deltaBody({text}), notebookId};
    wanted.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return m_fx.addNote(wanted);
}

// Opens a note the way a user does, by a click on its row, and checks that the editor took it. The
// note must be in the list that is showing now.
void TestMainWindowLists::selectRow(const QString& id)
{
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rowPoint(id));
    QCOMPARE(m_editor->noteId(), id);
}

// Gives the centre of the note's row in viewport coordinates. A null point means that the note is
// not listed, and tests use isNull() on the result for just that question.
QPoint TestMainWindowLists::rowPoint(const QString& noteId) const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->rowIndex(i).data(NoteListWidget::kNoteIdRole).toString() == noteId)
            return m_list->visualRect(m_list->rowIndex(i)).center();
    return {};
}

// Moves to the start and then to the end of that block, so the text lands behind the first line
// whatever follows: "Plan" above "Buy milk" becomes "Plan today" with the second line untouched.
// Real key events are sent, so the editor treats it as typing.
void TestMainWindowLists::typeAtEndOfFirstLine(const QString& text)
{
    m_editor->setFocus();
    m_editor->moveCursor(QTextCursor::Start);
    m_editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(m_editor, text);
}

// Finds a row by its kind and notebook id, so tests do not depend on fixed positions. With the
// default empty id it matches rows that carry no notebook, such as All Notes or Trash; -1 means
// there is no such row.
int TestMainWindowLists::sidebarRow(int kind, const QString& notebookId) const
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        const QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(NotebookListWidget::kRowKindRole).toInt() == kind &&
            item->data(NotebookListWidget::kNotebookIdRole).toString() == notebookId)
            return row;
    }
    return -1;
}

void TestMainWindowLists::signInToAGroupOf(int members)
{
    OmbrAccount::Group group;
    for (int i = 0; i < members; ++i)
        group.members.append(OmbrAccount::GroupMember());
    // The group is set before the session starts, so it is already in place when the sign-in makes
    // the hub look at it.
    m_hub->ombrAccount()->account()->setGroupOverride(group, 1);
    m_hub->ombrAccount()->setSession(tokenWithClaims({{"sub", "u1"}, {"group_id", "family-1"}}));
    // Sharing needs somebody to share with: one member gives false, two give true. The macro keeps
    // trying for a while, as the answer may arrive only after events have been processed.
    QTRY_COMPARE(m_hub->canShare(), members > 1);
}

// Goes through cancel, success and a refused insert in one run; each stage starts from the
// notebook that the one before left current.
void TestMainWindowLists::newNotebookShowsItsEmptyListAtOnce()
{
    const QString work = addNotebook(QStringLiteral("Work"));
    addNote(QStringLiteral("Plan"), work);
    openWindow();
    m_window->switchNotebook(work);
    m_window->refreshNotebookSidebar();
    const int workRow = sidebarRow(NotebookListWidget::NotebookRow, work);
    QCOMPARE(m_sidebar->currentRow(), workRow);

    // Cancelled: nothing is made and the notebook stays.
    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) { dialog->reject(); });
    // The answer is set up first because promptNewNotebook returns only after its dialog has
    // closed; the checks follow without any wait.
    m_window->promptNewNotebook();
    QCOMPARE(m_hub->notebooks()->getAll().size(), 1);
    QCOMPARE(m_hub->currentNotebookId(), work);

    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) {
        // The blanks around the name are there to be trimmed: " Recipes " must be stored as
        // "Recipes".
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral(" Recipes "));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    m_window->promptNewNotebook();
    const QString recipes = m_hub->currentNotebookId();
    QVERIFY(recipes != work);
    const Notebook made = *m_hub->notebooks()->getById(recipes);
    QCOMPARE(made.name, QStringLiteral("Recipes"));
    QCOMPARE(made.version, 1);
    // A new notebook starts at version 1 and waits for sync.
    QCOMPARE(made.syncStatus, SyncStatus::Pending);
    QCOMPARE(made.createdAt, made.updatedAt);
    // Work holds one note, so a count of 0 shows that the list has really moved to the new
    // notebook.
    QCOMPARE(m_list->count(), 0);
    // The sidebar lists the new notebook, still marking the one that was current.
    QVERIFY(sidebarRow(NotebookListWidget::NotebookRow, recipes) >= 0);
    QCOMPARE(m_sidebar->currentRow(), sidebarRow(NotebookListWidget::NotebookRow, work));

    // A notebook the store refuses is not shown as made.
    RefusedWrites refused("INSERT", "notebooks");
    QVERIFY(refused.isActive());
    // Qt Test fails the test if this announced warning does not come, so the line also proves that
    // the insert was tried and refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NotebookRepository::insert failed"));
    QList<BoxSeen> boxes;
    BoxAnswerer answer(&boxes, {QMessageBox::Ok});
    answerNextModalOf<NotebookDialog>([](NotebookDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("Lost"));
        dialog->accept();
    });
    m_window->promptNewNotebook();
    // The refused notebook must not become current: the view stays on Recipes, and exactly one box
    // tells the user.
    QCOMPARE(m_hub->currentNotebookId(), recipes);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Notebook Not Created"));
}

// `name` is what the store must hold afterwards, and `changed` says whether the rename counts as
// one, with a new version, a pending sync and a signal.
void TestMainWindowLists::renameNotebook_data()
{
    QTest::addColumn<QString>("typed"); // "" cancels the dialog
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("changed");
    QTest::newRow("new name") << "Office" << false << "Office" << true;
    // "  Work " trimmed equals the stored name, so nothing may be written: the version stays 1 and
    // the notebook stays synced.
    QTest::newRow("same name after trimming") << "  Work " << false << "Work" << false;
    QTest::newRow("cancelled") << "" << false << "Work" << false;
    QTest::newRow("refused by the store") << "Office" << true << "Work" << false;
}

void TestMainWindowLists::renameNotebook()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(QString, name);
    QFETCH(bool, changed);
    const QString work = addNotebook(QStringLiteral("Work"));
    Notebook synced = *m_hub->notebooks()->getById(work);
    // Starting from Synced makes a later Pending proof that the rename wrote the notebook. This
    // update leaves the version at 1, which the unchanged rows check below.
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(m_hub->notebooks()->update(synced));
    const QString note = addNote(QStringLiteral("Plan"), work);
    openWindow();

    // Held by a pointer so that only one data row refuses writes, and until the end of the test.
    // It must come after the update above, which has to succeed.
    std::unique_ptr<RefusedWrites> refusal;
    if (refused) {
        refusal = std::make_unique<RefusedWrites>("UPDATE", "notebooks");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NotebookRepository::update failed"));
    }
    QList<BoxSeen> boxes;
    BoxAnswerer answer(&boxes, {QMessageBox::Ok});
    // Created after the setup, so it counts only signals caused by the rename.
    QSignalSpy notebooksChanged(m_hub, &AppState::notebooksChanged);
    QString proposed;
    // Two answers are set up in advance, one for the menu and one for the dialog that its entry
    // opens.
    pickInNextPopup(QStringLiteral("Rename Notebook…"));
    answerNextModalOf<NotebookDialog>([&](NotebookDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        proposed = field->text();
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        field->setText(typed);
        dialog->accept();
    });
    // The signal is emitted directly in place of a right click. Menu and dialog have both been
    // dealt with by the time it returns, so the checks need no wait.
    emit m_sidebar->notebookContextMenuRequested(work, m_sidebar->mapToGlobal(QPoint(20, 40)));

    QCOMPARE(proposed, QStringLiteral("Work"));
    const Notebook after = *m_hub->notebooks()->getById(work);
    QCOMPARE(after.name, name);
    // Traced for "new name": version 1 becomes 2, the state Pending, one signal, no box. For
    // "refused by the store": version 1, Synced, no signal, one box.
    QCOMPARE(after.version, changed ? 2 : 1);
    QCOMPARE(after.syncStatus, changed ? SyncStatus::Pending : SyncStatus::Synced);
    QCOMPARE(notebooksChanged.count(), changed ? 1 : 0);
    QCOMPARE(boxes.size(), refused ? 1 : 0);
    // The new name must reach both places that show it, the sidebar row and the notebook name on
    // the note's own row.
    if (changed) {
        const int row = sidebarRow(NotebookListWidget::NotebookRow, work);
        QCOMPARE(m_sidebar->item(row)->data(NotebookListWidget::kNameRole).toString(), name);
        QCOMPARE(m_list->rowIndex(0).data(NoteListWidget::kNoteIdRole).toString(), note);
        QCOMPARE(m_list->rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString(), name);
    }
}

void TestMainWindowLists::deleteNotebookFromItsMenu_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

// Sets up three live notes and a trashed one in Work, and one note outside it, so that each kind
// can be followed separately when the notebook goes.
void TestMainWindowLists::deleteNotebookFromItsMenu()
{
    QFETCH(QMessageBox::StandardButton, answer);
    const bool deleted = answer == QMessageBox::Yes;
    const QString work = addNotebook(QStringLiteral("Work"));
    QStringList live;
    for (const char* title : {"One", "Two", "Three"})
        live << addNote(QLatin1String(title), work);
    const QString trashed = addNote(QStringLiteral("Old"), work);
    QVERIFY(m_hub->notes()->softDelete(trashed));
    const QString loose = addNote(QStringLiteral("Loose"));
    openWindow();
    m_window->switchNotebook(work);
    // The trashed note belongs to Work too but is not listed, hence 3 and not 4.
    QCOMPARE(m_list->count(), 3);

    QList<BoxSeen> boxes;
    BoxAnswerer answerer(&boxes, {answer});
    QStringList entries;
    pickInNextPopup(QStringLiteral("Delete Notebook"), &entries);
    emit m_sidebar->notebookContextMenuRequested(work, m_sidebar->mapToGlobal(QPoint(20, 40)));

    // Nobody is signed in here, so the menu has no share entry and this is its full content.
    QCOMPARE(entries, (QStringList{"Rename Notebook…", "-", "Delete Notebook"}));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Delete Notebook"));
    QCOMPARE(boxes.first().text, QStringLiteral("Delete \"Work\"? Its notes will move to All Notes."));
    for (const QString& id : live)
        QCOMPARE(m_fx.stored(id).notebookId, deleted ? QString() : work);
    // A note in the trash keeps its notebook id whatever the answer; only live notes are moved
    // out.
    QCOMPARE(m_fx.stored(trashed).notebookId, work);
    // Deletion marks the notebook and keeps its record, so getById must still find it after a yes.
    QCOMPARE(m_hub->notebooks()->getById(work)->isDeleted(), deleted);
    QCOMPARE(sidebarRow(NotebookListWidget::NotebookRow, work) >= 0, !deleted);
    QCOMPARE(m_hub->currentNotebookId(), deleted ? QString() : work);
    // After a yes the view falls back to All Notes: the three freed notes and the loose one make
    // 4. After a no it still shows the 3 of Work.
    QCOMPARE(m_list->count(), deleted ? 4 : 3);
    QCOMPARE(rowPoint(loose).isNull(), !deleted);
    if (deleted)
        QCOMPARE(m_sidebar->currentRow(), sidebarRow(NotebookListWidget::AllNotesRow));
}

// An empty ownerId stands for a note of one's own. The last two rows are in a group of two, so
// sharing is possible there, yet another person's note must offer no share entry.
void TestMainWindowLists::shareEntriesFollowCanShare_data()
{
    QTest::addColumn<int>("groupSize"); // 0: signed out
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("isShared");
    QTest::addColumn<QString>("noteEntry"); // "" when the note menu has none
    QTest::newRow("signed out") << 0 << ""
                                << "" << false << "";
    QTest::newRow("alone in the group") << 1 << ""
                                        << "" << false << "";
    QTest::newRow("own note") << 2 << ""
                              << "" << false << "Share…";
    QTest::newRow("own note, shared") << 2 << ""
                                      << "" << true << "Manage Sharing…";
    QTest::newRow("shared with me, may edit") << 2 << "friend"
                                              << "edit" << true << "";
    QTest::newRow("shared with me, read only") << 2 << "friend"
                                               << "view" << true << "";
}

void TestMainWindowLists::shareEntriesFollowCanShare()
{
    QFETCH(int, groupSize);
    QFETCH(QString, ownerId);
    QFETCH(QString, permission);
    QFETCH(bool, isShared);
    QFETCH(QString, noteEntry);
    const QString work = addNotebook(QStringLiteral("Work"));
    // The values are positional: body, notebook, owner, permission, shared. Their order has to
    // follow the fields of NoteSpec.
    NoteSpec wanted{deltaBody({QStringLiteral("Shared")}), work, ownerId, permission, isShared};
    const QString note = m_fx.addNote(wanted);
    openWindow();
    // Signing in after the window is open checks that the menus follow the change in a running
    // window, not just at its creation.
    if (groupSize > 0)
        signInToAGroupOf(groupSize);
    const bool canShare = m_hub->canShare();

    QStringList notebookEntries;
    // An empty text picks nothing: the menu is read and closed again.
    pickInNextPopup(QString(), &notebookEntries);
    emit m_sidebar->notebookContextMenuRequested(work, m_sidebar->mapToGlobal(QPoint(20, 40)));
    // For a notebook and the two menu bar entries only canShare counts; for a note its owner
    // matters as well.
    QCOMPARE(notebookEntries.contains(QStringLiteral("Share Notebook…")), canShare);
    QCOMPARE(menuBarEntry(m_window, QStringLiteral("Shared with Me"))->isVisible(), canShare);
    QCOMPARE(menuBarEntry(m_window, QStringLiteral("Shared by Me"))->isVisible(), canShare);

    QStringList noteEntries;
    pickInNextPopup(QString(), &noteEntries);
    emit m_list->noteContextMenuRequested(note, m_list->viewport()->mapToGlobal(rowPoint(note)));
    // The share entry brings its own separator. An own note gives Open in New Window, Move to
    // Notebook, "-", Share…, "-", Move to Trash; without sharing only one separator remains.
    QStringList expected{"Open in New Window", "Move to Notebook"};
    if (!noteEntry.isEmpty())
        expected << "-" << noteEntry;
    expected << "-"
             << "Move to Trash";
    QCOMPARE(noteEntries, expected);
}

void TestMainWindowLists::noteMenuMovesToANotebook()
{
    const QString work = addNotebook(QStringLiteral("Work"));
    const QString home = addNotebook(QStringLiteral("Home"));
    const QString note = addNote(QStringLiteral("Plan"), work, 30);
    Note synced = m_fx.stored(note);
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(m_hub->notes()->update(synced));
    openWindow();
    // Taken once and used for all three menus. It only says where the menu opens; the note itself
    // is named by the id in the signal.
    const QPoint at = m_list->viewport()->mapToGlobal(rowPoint(note));

    QStringList entries;
    pickInNextPopup(QStringLiteral("Home"), &entries, QStringLiteral("Move to Notebook"));
    emit m_list->noteContextMenuRequested(note, at);
    // One entry per notebook, in the store's order, with no way out of every notebook.
    QStringList names;
    for (const Notebook& notebook : m_hub->notebooks()->getAll())
        names << notebook.name;
    // The submenu's names follow the last main entry. With Move to Trash at index 3, mid(4) leaves
    // just the two notebook names.
    QCOMPARE(entries.mid(entries.indexOf(QStringLiteral("Move to Trash")) + 1), names);
    QCOMPARE(m_fx.stored(note).notebookId, home);

    // The checked entry marks the notebook the note is in; choosing it stores the note again.
    synced = m_fx.stored(note);
    // Put back to Synced, so that the Pending at the end can only come from choosing Home a second
    // time.
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(m_hub->notes()->update(synced));
    // Both flags start with the opposite of the expected value, so the check also fails if the
    // lambda never runs.
    bool homeChecked = false;
    bool workChecked = true;
    answerNextPopup([&](QWidget* popup) {
        QMenu* moveMenu = entryOf(qobject_cast<QMenu*>(popup), QStringLiteral("Move to Notebook"))->menu();
        homeChecked = entryOf(moveMenu, QStringLiteral("Home"))->isChecked();
        workChecked = entryOf(moveMenu, QStringLiteral("Work"))->isChecked();
        popup->close();
    });
    emit m_list->noteContextMenuRequested(note, at);
    QVERIFY(homeChecked && !workChecked);
    pickInNextPopup(QStringLiteral("Home"), nullptr, QStringLiteral("Move to Notebook"));
    emit m_list->noteContextMenuRequested(note, at);
    QCOMPARE(m_fx.stored(note).notebookId, home);
    QCOMPARE(m_fx.stored(note).syncStatus, SyncStatus::Pending);
}

void TestMainWindowLists::noteMenuTrashesWithoutAsking_data()
{
    QTest::addColumn<bool>("trashTheOpenNote");
    QTest::newRow("the open, selected note") << true;
    QTest::newRow("another note") << false;
}

// The three notes are one, two and three minutes old. Middle is opened and edited, then either it
// or Bottom is trashed.
void TestMainWindowLists::noteMenuTrashesWithoutAsking()
{
    QFETCH(bool, trashTheOpenNote);
    const QString top = addNote(QStringLiteral("Top"), {}, 1);
    const QString middle = addNote(QStringLiteral("Middle"), {}, 2);
    const QString bottom = addNote(QStringLiteral("Bottom"), {}, 3);
    openWindow();
    selectRow(middle);
    // Typed but not yet stored when the menu acts.
    m_editor->setSaveDelay(60000);
    // With a delay of 60000 ms the typing stays unsaved while the menu acts, which the next check
    // confirms.
    typeAtEndOfFirstLine(QStringLiteral(" edited"));
    QVERIFY(m_editor->isModified());
    const QString target = trashTheOpenNote ? middle : bottom;

    // Waits for a dialog that must not appear. It is removed right after the menu has acted, and
    // the QPointer keeps that delete valid if the timer is already gone.
    QPointer<QTimer> noQuestion = answerNextModal([](QWidget* modal) {
        QFAIL(qPrintable(QStringLiteral("unexpected dialog: ") + modal->windowTitle()));
    });
    pickInNextPopup(QStringLiteral("Move to Trash"));
    emit m_list->noteContextMenuRequested(target, m_list->viewport()->mapToGlobal(rowPoint(target)));
    delete noQuestion;

    QVERIFY(m_fx.stored(target).isDeleted());
    QCOMPARE(m_list->count(), 2);
    QVERIFY(rowPoint(target).isNull());
    if (trashTheOpenNote) {
        // What was typed went into the trash with the note.
        QCOMPARE(plainText(m_fx.stored(middle).body), QStringLiteral("Middle edited\n"));
        // After the open note is trashed, the editor is empty and no neighbouring row is selected
        // in its place.
        QVERIFY(m_editor->noteId().isEmpty());
        QCOMPARE(m_list->selectedNoteId(), QString());
        QCOMPARE(m_list->currentRow(), -1);
    } else {
        QCOMPARE(m_editor->noteId(), middle);
        // Trashing another note must neither store nor drop what was typed in the open one.
        QVERIFY(m_editor->isModified());
        QCOMPARE(m_list->selectedNoteId(), middle);
    }
    QVERIFY(!m_fx.stored(top).isDeleted());
}

// `which` is an index into the table of openers in the test, so rows and table must keep the same
// order. The two shared windows have the same class and differ only by title.
void TestMainWindowLists::secondaryWindows_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("search") << 0 << "SearchScreen"
                            << "Search — Ombrel Notes" << QSize(600, 500);
    QTest::newRow("trash") << 1 << "TrashScreen"
                           << "Trash — Ombrel Notes" << QSize(500, 400);
    QTest::newRow("shared with me") << 2 << "SharedScreen"
                                    << "Shared with Me — Ombrel Notes" << QSize(600, 500);
    QTest::newRow("shared by me") << 3 << "SharedScreen"
                                  << "Shared by Me — Ombrel Notes" << QSize(600, 500);
    QTest::newRow("to-dos") << 4 << "TodosScreen"
                            << "To-Dos — Ombrel Notes" << QSize(600, 500);
}

void TestMainWindowLists::secondaryWindows()
{
    QFETCH(int, which);
    QFETCH(QString, className);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    openWindow();
    // Calls the opener through a pointer to a member function, so one test body serves all five
    // windows.
    const auto open = [which](MainWindow* window) {
        using Opener = void (MainWindow::*)();
        const Opener openers[] = {&MainWindow::showSearchWindow, &MainWindow::showTrashWindow,
                                  &MainWindow::showSharedWithMeWindow, &MainWindow::showSharedByMeWindow,
                                  &MainWindow::showTodosWindow};
        (window->*openers[which])();
    };
    // Looks the window up afresh by class name and title on each call. It also finds hidden
    // windows, which is why visibility is checked separately.
    const auto shown = [&]() -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits(qPrintable(className)) && widget->windowTitle() == title)
                return widget;
        return nullptr;
    };

    open(m_window);
    QWidget* window = shown();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Without a parent the window does not go away by Qt's ownership of children, so the end of
    // the test checks that the main window still takes it along.
    QVERIFY(!window->parentWidget());
    QCOMPARE(window->size(), size);

    // Open: the user's size stays. Hidden and opened again: the first size again.
    window->resize(700, 300);
    open(m_window);
    // The same pointer shows that opening again reuses the window and makes no second one.
    QCOMPARE(shown(), window);
    QCOMPARE(window->size(), QSize(700, 300));
    // Closing only hides the window; the object must survive to be shown again at its first size.
    window->close();
    QVERIFY(!window->isVisible());
    open(m_window);
    QCOMPARE(shown(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), size);

    QPointer<QWidget> kept(window);
    // Deleted here to see what becomes of the secondary window. m_window is then set to null so
    // that cleanup does not delete it again.
    delete m_window;
    m_window = nullptr;
    QVERIFY(!kept);
}

void TestMainWindowLists::sidebarTrashRowOpensTheTrash()
{
    const QString trashed = addNote(QStringLiteral("Old"));
    addNote(QStringLiteral("Live"));
    openWindow();
    QVERIFY(topLevelsOf<TrashScreen>().isEmpty());
    // Trashed after the window is open, so the count on the sidebar row has to follow the change
    // by itself.
    QVERIFY(m_hub->notes()->softDelete(trashed));
    const int trashRow = sidebarRow(NotebookListWidget::TrashRow);
    QCOMPARE(m_sidebar->item(trashRow)->data(NotebookListWidget::kCountRole).toInt(), 1);

    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {},
                      m_sidebar->visualItemRect(m_sidebar->item(trashRow)).center());
    const QList<TrashScreen*> trash = topLevelsOf<TrashScreen>();
    QCOMPARE(trash.size(), 1);
    QVERIFY(trash.first()->isVisible());
    auto* listed = trash.first()->findChild<NoteListWidget*>();
    QCOMPARE(listed->count(), 1);
    // The trash window has a list of its own, which must show the trashed note and not the live
    // one.
    QCOMPARE(listed->rowIndex(0).data(NoteListWidget::kNoteIdRole).toString(), trashed);
    // The main list stays on what it showed.
    QCOMPARE(m_list->count(), 1);
}

// Covers both ways in, the header's button signal and the menu bar entry, first with no note open
// and then with one.
void TestMainWindowLists::versionHistoryOfTheOpenNote()
{
    const QString note = addNote(QStringLiteral("Plan"));
    openWindow();
    emit m_header->historyRequested();
    // Without an open note the request is ignored and no dialog is made.
    QVERIFY(m_window->findChildren<VersionHistoryDialog*>().isEmpty());

    selectRow(note);
    emit m_header->historyRequested();
    menuBarEntry(m_window, QStringLiteral("Version History..."))->trigger();
    const QList<VersionHistoryDialog*> dialogs = m_window->findChildren<VersionHistoryDialog*>();
    // Each request opens its own dialog, even for the same note, so two requests give two.
    QCOMPARE(dialogs.size(), 2);
    for (VersionHistoryDialog* dialog : dialogs) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    }
    QPointer<VersionHistoryDialog> first(dialogs.first());
    first->close();
    // Delete-on-close removes the object later, from the event loop, so the check has to wait for
    // it.
    QTRY_VERIFY(!first);
}

void TestMainWindowLists::accountEntriesFollowSignIn()
{
    openWindow();
    // The texts must match exactly: this entry ends in three dots, Manage Account in a single
    // ellipsis character, and each "&" is part of the text.
    QAction* signIn = menuBarEntry(m_window, QStringLiteral("&Sign In..."));
    QAction* manage = menuBarEntry(m_window, QStringLiteral("&Manage Account…"));
    QAction* signOut = menuBarEntry(m_window, QStringLiteral("Sign &Out"));
    QVERIFY(signIn && manage && signOut);
    QVERIFY(signIn->isVisible());
    QVERIFY(!manage->isVisible() && !signOut->isVisible());

    // A session without a group is enough for these entries, which must switch before setSession
    // returns, as no wait follows.
    m_hub->ombrAccount()->setSession(tokenWithClaims({{"sub", "u1"}}));
    QVERIFY(!signIn->isVisible());
    QVERIFY(manage->isVisible() && signOut->isVisible());

    m_hub->ombrAccount()->clearSession();
    QVERIFY(signIn->isVisible());
    QVERIFY(!manage->isVisible() && !signOut->isVisible());

    // The sign-in entry brings the welcome page, where the sign-in starts.
    auto* stack = m_window->findChild<QStackedWidget*>();
    // Moved off the first page beforehand; otherwise finding index 0 at the end would prove
    // nothing.
    stack->setCurrentIndex(1);
    signIn->trigger();
    QCOMPARE(stack->currentIndex(), 0);
}

// Each row changes one thing against the first: the store refuses, nothing was typed, or the flush
// is asked for a different note.
void TestMainWindowLists::flushStoresTheOpenNotesTyping_data()
{
    QTest::addColumn<bool>("askForTheOpenNote");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("typing in the open note") << true << true << false;
    QTest::newRow("typing the store refuses") << true << true << true;
    QTest::newRow("nothing typed") << true << false << false;
    QTest::newRow("another note") << false << true << false;
}

void TestMainWindowLists::flushStoresTheOpenNotesTyping()
{
    QFETCH(bool, askForTheOpenNote);
    QFETCH(bool, typed);
    QFETCH(bool, refused);
    const QString open = addNote(QStringLiteral("Draft"));
    const QString other = addNote(QStringLiteral("Other"), {}, 5);
    openWindow();
    selectRow(open);
    // Keeps the editor's own timer out of the way, so that only the flush can store the typing.
    m_editor->setSaveDelay(60000);
    if (typed)
        typeAtEndOfFirstLine(QStringLiteral(" more"));

    // Set up after the note is stored and opened, so that the flush is the write it hits.
    std::unique_ptr<RefusedWrites> refusal;
    if (refused) {
        refusal = std::make_unique<RefusedWrites>("UPDATE", "notes");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::update failed"));
    }
    QPointer<QTimer> noBox = answerNextModal([](QWidget* modal) {
        QFAIL(
            qPrintable(QStringLiteral("the caller says what failed, not the view: ") + modal->windowTitle()));
    });
    const bool flushed = m_hub->flushPendingEdits(askForTheOpenNote ? open : other);
    delete noBox;

    // False means only that a write was refused. Having nothing to store, or being asked about a
    // note that is not open here, counts as success.
    QCOMPARE(flushed, !refused);
    // The store changes in just one of the four rows: version 1 becomes 2 and the body "Draft
    // more". In the others the note stays as it was added.
    const bool stores = askForTheOpenNote && typed && !refused;
    QCOMPARE(m_fx.stored(open).version, stores ? 2 : 1);
    QCOMPARE(plainText(m_fx.stored(open).body),
             stores ? QStringLiteral("Draft more\n") : QStringLiteral("Draft\n"));
    QCOMPARE(m_fx.stored(other).version, 1);
    // Refused text stays in the editor as unsaved, to be tried again.
    if (refused)
        QVERIFY(m_editor->isModified());
    // The editor keeps the typing in every row, stored or not. Its plain text lacks the closing
    // line break that the stored body has.
    QCOMPARE(m_editor->toPlainText(), typed ? QStringLiteral("Draft more") : QStringLiteral("Draft"));
}

// Ticking a to-do in its window writes the same note that has unsaved typing in the main editor;
// neither change may overwrite the other.
void TestMainWindowLists::toDoTickKeepsTheTypingOfTheMainEditor()
{
    const QString note = m_fx.addNote(linesBody({{"Plan", ""}, {"Buy milk", "unchecked"}}));
    openWindow();
    selectRow(note);
    m_editor->setSaveDelay(60000);
    typeAtEndOfFirstLine(QStringLiteral(" today"));
    QVERIFY(m_editor->isModified());

    m_window->showTodosWindow();
    auto* todos = qobject_cast<TodosScreen*>(m_window->todosWindow());
    QVERIFY(todos);
    auto* tasks = todos->findChild<QListWidget*>();
    // Only the line marked "unchecked" is a task; the plain line "Plan" is not listed.
    QCOMPARE(tasks->count(), 1);
    // Changing the check state of the item stands for the user's click on its box.
    tasks->item(0)->setCheckState(Qt::Checked);

    const QString expected = linesBody({{"Plan today", ""}, {"Buy milk", "checked"}});
    QCOMPARE(m_fx.stored(note).body, expected);
    // Two steps above the first version 1, which fits the typing being stored as one change and
    // the tick as the next.
    QCOMPARE(m_fx.stored(note).version, 3);
    // The main editor shows the tick beside the typing and has nothing left to store.
    QVERIFY(!m_editor->isModified());
    // The editor must have taken over the tick as well; an old state here would undo it with the
    // next save.
    QCOMPARE(m_editor->saveToDelta(), expected);
}

// The test class is declared in this .cpp with Q_OBJECT, so its generated moc code has to be
// included after it for the test to link.
QTEST_MAIN(TestMainWindowLists)
#include "tst_mainwindowlists.moc"
