/*
 * Drives the sidebar with clicks, keys, context menu requests and made-up drag events, and counts
 * the signals that come out. init builds a fresh five-row list for each test and data row: All
 * Notes, two notebooks, Trash and New Notebook, with a deleted notebook in the input that must
 * leave no row. SidebarSpies watches six signals at once, so a test shows both that the right one
 * came and that no other did. The drag handlers are called directly through SidebarUnderTest,
 * whose switch decides whether a drag counts as coming from the note list.
 */
#include "core/Notebook.h"
#include "screens/NoteListWidget.h"
#include "screens/NotebookListWidget.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Sets just the fields these tests look at; a caller that wants a deleted notebook fills in
// deletedAt afterwards.
Notebook notebook(const QString& id, const QString& name, bool shared = false)
{
    Notebook n;
    n.id = id;
    n.name = name;
    n.isShared = shared;
    return n;
}

// Stands in for a drag that started in the program's note list: a headless test
// platform runs no real drag, so the events it sends carry no source.
class SidebarUnderTest : public NotebookListWidget
{
public:
    // While true, any source is accepted, a null one included. Set to false, the decision goes
    // back to the base class.
    bool fromNoteList = true;
    // The drag handlers, called as the view calls them (viewport coordinates). Sent
    // through the application instead, the made-up events would meet the drag state of
    // a drag that never ran.
    using NotebookListWidget::dragEnterEvent;
    using NotebookListWidget::dragMoveEvent;
    using NotebookListWidget::dropEvent;
    // The qualified call goes past the override below, so the real rule can be tested while
    // fromNoteList is still true.
    bool acceptsAsShipped(const QObject* source) const
    {
        return NotebookListWidget::acceptsDragSource(source);
    }

protected:
    bool acceptsDragSource(const QObject* source) const override
    {
        return fromNoteList || NotebookListWidget::acceptsDragSource(source);
    }
};

// Every signal of the sidebar, in declaration order.
struct SidebarSpies {
    explicit SidebarSpies(NotebookListWidget* list)
        : allNotes(list, &NotebookListWidget::allNotesSelected),
          notebook(list, &NotebookListWidget::notebookSelected),
          trash(list, &NotebookListWidget::trashSelected),
          newNotebook(list, &NotebookListWidget::newNotebookRequested),
          contextMenu(list, &NotebookListWidget::notebookContextMenuRequested),
          dropped(list, &NotebookListWidget::noteDroppedOnNotebook)
    {
    }
    // Zero means the sidebar stayed silent, which is what most of the checks on selection and
    // hovering ask for.
    int total() const
    {
        return int(allNotes.count() + notebook.count() + trash.count() + newNotebook.count() +
                   contextMenu.count() + dropped.count());
    }
    // Exactly one signal came, the one named (allNotes, notebook, trash or newNotebook),
    // with `argument` as its first argument unless that is empty.
    void expectOnly(const QString& signal, const QString& argument)
    {
        // The total comes first: with exactly one signal overall and one from the named spy, the
        // other spies must be empty. A failed check returns from this method and not from the
        // test, so the callers make it their last step.
        QCOMPARE(total(), 1);
        const QHash<QString, QSignalSpy*> bySignal{{QStringLiteral("allNotes"), &allNotes},
                                                   {QStringLiteral("notebook"), &notebook},
                                                   {QStringLiteral("trash"), &trash},
                                                   {QStringLiteral("newNotebook"), &newNotebook}};
        // An unknown name gives a null pointer, which the next line reports as a failure. The
        // context menu and drop spies are not in the table, so they cannot be asked for here.
        QSignalSpy* fired = bySignal.value(signal);
        QVERIFY(fired);
        QCOMPARE(fired->count(), 1);
        if (!argument.isEmpty())
            QCOMPARE(fired->first().at(0).toString(), argument);
    }
    QSignalSpy allNotes;
    QSignalSpy notebook;
    QSignalSpy trash;
    QSignalSpy newNotebook;
    QSignalSpy contextMenu;
    QSignalSpy dropped;
};

// The centre of a row in viewport coordinates, the ones that mouse, menu and drag positions use.
// The row must exist and the list must be laid out, or the rectangle says nothing useful.
QPoint rowCenter(const QListWidget& list, int row)
{
    return list.visualItemRect(list.item(row)).center();
}

// The payload is the bare note id as bytes under the program's own format. The caller keeps the
// result alive while events use it, because a drag event holds a pointer to the data and does not
// own it.
std::unique_ptr<QMimeData> noteDrag(const QByteArray& noteId)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(NotebookListWidget::kNoteMimeType), noteId);
    return data;
}

} // namespace

class TestNotebookListWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsFromNotebooksAndCounts();
    void withoutNotebooksThreeRows();
    void currentRowIsSetSilently_data();
    void currentRowIsSetSilently();
    void clickAnnouncesTheRowKind_data();
    void clickAnnouncesTheRowKind();
    void keyboardMovesAnnounceNothing();
    void keysReachAndTriggerEveryRow_data();
    void keysReachAndTriggerEveryRow();
    void contextMenuOnNotebookRowsOnly();
    void dropTargets_data();
    void dropTargets();
    void dragOverHighlightsTargetSilently();
    void notesOnlyFromTheNoteList();

private:
    void sendDrop(const QPoint& pos, const QMimeData* data, bool* accepted);
    bool sendDragMove(const QPoint& pos, const QMimeData* data);

    std::unique_ptr<SidebarUnderTest> m_list;
};

void TestNotebookListWidget::init()
{
    // A new list for each test function and data row, so the current row and the fromNoteList
    // switch start from their defaults.
    m_list = std::make_unique<SidebarUnderTest>();
    // The height matters: five rows leave free space near the bottom, which the tests use at y =
    // 390 as the place below the rows.
    m_list->resize(240, 400);
    Notebook gone = notebook(QStringLiteral("nb-gone"), QStringLiteral("Old"));
    gone.deletedAt = QDateTime::currentDateTimeUtc();
    // The empty key carries the total for All Notes. 9 is deliberately not the sum of the notebook
    // counts, and nb-home is left out to show what a missing entry gives.
    const QHash<QString, int> counts{{QString(), 9}, {QStringLiteral("nb-work"), 4}};
    // The deleted notebook stands between the other two, so Home lands on row 2 only if it is
    // skipped properly. The last argument is the Trash count.
    m_list->setNotebooks({notebook(QStringLiteral("nb-work"), QStringLiteral("Work")), gone,
                          notebook(QStringLiteral("nb-home"), QStringLiteral("Home"), true)},
                         counts, QString(), 2);
    m_list->show();
    // Row positions are asked for right after this, so the window has to be up and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
}

void TestNotebookListWidget::cleanup()
{
    m_list.reset();
}

void TestNotebookListWidget::rowsFromNotebooksAndCounts()
{
    // All Notes, Work, Home (the deleted notebook has no row), Trash, New Notebook.
    QCOMPARE(m_list->count(), 5);
    const QList<int> kinds{0, 1, 1, 2, 3};
    const QStringList names{"All Notes", "Work", "Home", "Trash", "New Notebook\u2026"};
    const QStringList ids{"", "nb-work", "nb-home", "", ""};
    // The All Notes count is the total under the empty key, not the sum of the rows;
    // a notebook missing from the counts shows 0; New Notebook has no count.
    const QList<QVariant> counts{9, 4, 0, 2, QVariant()};
    for (int row = 0; row < 5; ++row) {
        const QListWidgetItem* item = m_list->item(row);
        QCOMPARE(item->data(NotebookListWidget::kRowKindRole).toInt(), kinds.at(row));
        QCOMPARE(item->data(NotebookListWidget::kNameRole).toString(), names.at(row));
        QCOMPARE(item->data(NotebookListWidget::kNotebookIdRole).toString(), ids.at(row));
        // Compared as QVariant and not as int: toInt() would turn the missing count of New
        // Notebook into 0 and hide the difference from Home, which really has 0.
        QCOMPARE(item->data(NotebookListWidget::kCountRole), counts.at(row));
        // The name travels in its own role, and the item text stays empty.
        QVERIFY(item->text().isEmpty());
        // Rows 0 to 2, All Notes and the two notebooks, take drops; Trash and New Notebook do not.
        QCOMPARE(bool(item->flags() & Qt::ItemIsDropEnabled), row < 3);
        // New Notebook is selectable as well, although it is not painted as selected, because the
        // arrow keys have to be able to land on it.
        QVERIFY(item->flags() & Qt::ItemIsSelectable);
    }
    QCOMPARE(m_list->item(2)->data(NotebookListWidget::kIsSharedRole).toBool(), true);
    QCOMPARE(m_list->item(1)->data(NotebookListWidget::kIsSharedRole).toBool(), false);
    QCOMPARE(m_list->item(1)->data(NotebookListWidget::kIsDefaultRole).toBool(), false);
    QCOMPARE(m_list->dragDropMode(), QAbstractItemView::DropOnly);
    QCOMPARE(m_list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestNotebookListWidget::withoutNotebooksThreeRows()
{
    // Refills the list init made, so this also shows that old rows are cleared: 5 rows become 3.
    // The wanted notebook is not in the new input, so the current row falls back to All Notes.
    m_list->setNotebooks({}, {}, QStringLiteral("nb-work"), 0);
    QCOMPARE(m_list->count(), 3);
    QCOMPARE(m_list->item(0)->data(NotebookListWidget::kCountRole).toInt(), 0);
    QCOMPARE(m_list->item(1)->data(NotebookListWidget::kRowKindRole).toInt(),
             int(NotebookListWidget::TrashRow));
    QCOMPARE(m_list->item(2)->data(NotebookListWidget::kRowKindRole).toInt(),
             int(NotebookListWidget::NewNotebookRow));
    QCOMPARE(m_list->currentRow(), 0);
}

void TestNotebookListWidget::currentRowIsSetSilently_data()
{
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("selectedId");
    QTest::newRow("all notes") << "" << 0 << "";
    QTest::newRow("listed notebook") << "nb-home" << 2 << "nb-home";
    // An id without a row, unknown or deleted, selects All Notes, and the selected id then reads
    // as empty instead of repeating the one asked for.
    QTest::newRow("unknown id") << "nb-unknown" << 0 << "";
    QTest::newRow("deleted notebook") << "nb-gone" << 0 << "";
}

void TestNotebookListWidget::currentRowIsSetSilently()
{
    QFETCH(QString, currentId);
    QFETCH(int, row);
    QFETCH(QString, selectedId);
    SidebarSpies spies(m_list.get());
    // The list's own change signal is watched too, since code connected to it would otherwise
    // react to a refill as if the user had moved.
    QSignalSpy current(m_list.get(), &QListWidget::currentRowChanged);
    Notebook gone = notebook(QStringLiteral("nb-gone"), QStringLiteral("Old"));
    gone.deletedAt = QDateTime::currentDateTimeUtc();
    m_list->setNotebooks({notebook(QStringLiteral("nb-work"), QStringLiteral("Work")), gone,
                          notebook(QStringLiteral("nb-home"), QStringLiteral("Home"))},
                         {}, currentId, 0);
    QCOMPARE(m_list->currentRow(), row);
    QCOMPARE(m_list->selectedNotebookId(), selectedId);
    QCOMPARE(spies.total(), 0);
    QCOMPARE(current.count(), 0);
    // Silence must not be bought by leaving signals blocked, because later clicks would then go
    // unheard.
    QVERIFY(!m_list->signalsBlocked());
}

void TestNotebookListWidget::clickAnnouncesTheRowKind_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("argument");
    QTest::newRow("all notes") << 0 << "allNotes"
                               << "";
    QTest::newRow("notebook") << 2 << "notebook"
                              << "nb-home";
    QTest::newRow("trash") << 3 << "trash"
                           << "";
    QTest::newRow("new notebook") << 4 << "newNotebook"
                                  << "";
}

void TestNotebookListWidget::clickAnnouncesTheRowKind()
{
    QFETCH(int, row);
    QFETCH(QString, signal);
    QFETCH(QString, argument);
    SidebarSpies spies(m_list.get());
    // Sent to the viewport, which is the widget that receives mouse events in an item view and
    // whose coordinates rowCenter returns.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rowCenter(*m_list, row));
    spies.expectOnly(signal, argument);
}

// Moving with the arrows changes the current row without opening anything. Starting on row 0, two
// steps down reach Home on row 2.
void TestNotebookListWidget::keyboardMovesAnnounceNothing()
{
    SidebarSpies spies(m_list.get());
    m_list->setFocus();
    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(m_list->currentRow(), 2);
    QCOMPARE(spies.total(), 0);
}

void TestNotebookListWidget::keysReachAndTriggerEveryRow_data()
{
    // How often Down is pressed from All Notes, which makes it the number of the row reached as
    // well.
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("argument");
    // All Notes, Work, Home, Trash, New Notebook.
    QTest::newRow("Return on Trash") << 3 << int(Qt::Key_Return) << "trash" << QString();
    QTest::newRow("Space on Trash") << 3 << int(Qt::Key_Space) << "trash" << QString();
    QTest::newRow("Return on New Notebook") << 4 << int(Qt::Key_Return) << "newNotebook" << QString();
    QTest::newRow("Space on New Notebook") << 4 << int(Qt::Key_Space) << "newNotebook" << QString();
    QTest::newRow("keypad Enter on New Notebook") << 4 << int(Qt::Key_Enter) << "newNotebook" << QString();
    QTest::newRow("Return on a notebook") << 2 << int(Qt::Key_Return) << "notebook"
                                          << "nb-home";
    QTest::newRow("Space on All Notes") << 0 << int(Qt::Key_Space) << "allNotes" << QString();
}

// Tab brings the keyboard into the sidebar, the arrows reach every row, and Return,
// Enter or Space on a row answer as a click on it does.
void TestNotebookListWidget::keysReachAndTriggerEveryRow()
{
    QFETCH(int, downs);
    QFETCH(int, key);
    QFETCH(QString, signal);
    QFETCH(QString, argument);
    QWidget window;
    auto* before = new QLineEdit(&window);
    m_list->setParent(&window);
    // The fixture owns the list; the window only shows it.
    const auto giveBack = qScopeGuard([this] { m_list->setParent(nullptr); });
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(m_list.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Keyboard focus needs an active window; without it hasFocus() below could be false for
    // reasons that have nothing to do with the sidebar.
    QApplication::setActiveWindow(&window);
    before->setFocus();
    // The line edit comes first in the focus order, so one Tab has to bring the focus to the list.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(m_list->hasFocus());

    SidebarSpies spies(m_list.get());
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(m_list->currentRow(), downs);
    // Checked before the key is pressed, so a signal seen later can only come from the key and not
    // from the moves.
    QCOMPARE(spies.total(), 0);
    // With a modifier the key is not an activation.
    QTest::keyClick(m_list.get(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(spies.total(), 0);

    QTest::keyClick(m_list.get(), Qt::Key(key));
    spies.expectOnly(signal, argument);
}

void TestNotebookListWidget::contextMenuOnNotebookRowsOnly()
{
    SidebarSpies spies(m_list.get());
    // All Notes, Trash and New Notebook have no notebook to show a menu for.
    for (int row : {0, 3, 4})
        emit m_list->customContextMenuRequested(rowCenter(*m_list, row));
    emit m_list->customContextMenuRequested(QPoint(100, 390)); // below the rows
    QCOMPARE(spies.total(), 0);

    const QPoint pos = rowCenter(*m_list, 1);
    emit m_list->customContextMenuRequested(pos);
    QCOMPARE(spies.contextMenu.count(), 1);
    QCOMPARE(spies.contextMenu.first().at(0).toString(), QStringLiteral("nb-work"));
    // The position is passed on in global coordinates, which a popup menu needs, mapped through
    // the viewport and not through the list with its frame.
    QCOMPARE(spies.contextMenu.first().at(1).toPoint(), m_list->viewport()->mapToGlobal(pos));
}

void TestNotebookListWidget::sendDrop(const QPoint& pos, const QMimeData* data, bool* accepted)
{
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Starts from ignored, so an accepted event at the end can only be the handler's doing.
    drop.ignore();
    m_list->dropEvent(&drop);
    *accepted = drop.isAccepted();
}

// Plays the start of a drag, an enter event and then a move at the same place, and tells whether
// the move was accepted.
bool TestNotebookListWidget::sendDragMove(const QPoint& pos, const QMimeData* data)
{
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    m_list->dragEnterEvent(&enter);
    // A widget that refuses the enter event gets no moves from Qt either. False can therefore mean
    // a refusal at either stage.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    m_list->dragMoveEvent(&move);
    return move.isAccepted();
}

void TestNotebookListWidget::dropTargets_data()
{
    QTest::addColumn<int>("row"); // -1: below the rows
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QString>("target");
    QTest::newRow("notebook") << 1 << QByteArray("note-1") << true << "nb-work";
    // An empty target id is a real answer here: the signal is sent and means no notebook. In the
    // rows that do not move, the target is not looked at.
    QTest::newRow("all notes takes it out") << 0 << QByteArray("note-1") << true << "";
    QTest::newRow("trash") << 3 << QByteArray("note-1") << false << "";
    QTest::newRow("new notebook") << 4 << QByteArray("note-1") << false << "";
    QTest::newRow("empty space") << -1 << QByteArray("note-1") << false << "";
    QTest::newRow("empty payload") << 1 << QByteArray() << false << "";
    // Four characters but five bytes, as the second letter takes two in UTF-8. Reading the payload
    // as Latin-1 would give a five-character id and fail the comparison.
    QTest::newRow("utf-8 id") << 2 << QString::fromUtf8("n\u00F6te").toUtf8() << true << "nb-home";
}

void TestNotebookListWidget::dropTargets()
{
    QFETCH(int, row);
    QFETCH(QByteArray, payload);
    QFETCH(bool, moves);
    QFETCH(QString, target);
    const QPoint pos = row < 0 ? QPoint(100, 390) : rowCenter(*m_list, row);
    const std::unique_ptr<QMimeData> data = noteDrag(payload);
    SidebarSpies spies(m_list.get());

    // Hovering shows a drop allowance exactly where a note can go.
    QCOMPARE(sendDragMove(pos, data.get()), row >= 0 && row < 3);

    bool accepted = false;
    sendDrop(pos, data.get(), &accepted);
    QCOMPARE(accepted, moves);
    QCOMPARE(spies.dropped.count(), moves ? 1 : 0);
    // A drop must not also count as a selection, so the drop signal is the only one that may have
    // come.
    QCOMPARE(spies.total(), spies.dropped.count());
    if (moves) {
        QCOMPARE(spies.dropped.first().at(0).toString(), QString::fromUtf8(payload));
        QCOMPARE(spies.dropped.first().at(1).toString(), target);
    }
}

void TestNotebookListWidget::dragOverHighlightsTargetSilently()
{
    const std::unique_ptr<QMimeData> data = noteDrag("note-1");
    SidebarSpies spies(m_list.get());
    QVERIFY(sendDragMove(rowCenter(*m_list, 2), data.get()));
    // The target is marked by making it the current row, the same state a selection uses, which is
    // why the silence checked at the end matters.
    QCOMPARE(m_list->currentRow(), 2);
    // Over Trash nothing changes: the last target stays marked.
    QVERIFY(!sendDragMove(rowCenter(*m_list, 3), data.get()));
    QCOMPARE(m_list->currentRow(), 2);
    QCOMPARE(spies.total(), 0);
}

void TestNotebookListWidget::notesOnlyFromTheNoteList()
{
    // Real widgets of both types are needed, since a plain list widget must be refused where the
    // note list is accepted.
    NoteListWidget noteList;
    QListWidget otherList;
    QVERIFY(m_list->acceptsAsShipped(&noteList));
    QVERIFY(!m_list->acceptsAsShipped(&otherList));
    QVERIFY(!m_list->acceptsAsShipped(nullptr));
    // From here on the handlers apply the real rule, and the made-up events have no source, the
    // same as the null case above.
    m_list->fromNoteList = false;

    // A drag from another program (no source here) that carries the note format is
    // refused everywhere and moves nothing.
    const std::unique_ptr<QMimeData> data = noteDrag("note-1");
    SidebarSpies spies(m_list.get());
    QVERIFY(!sendDragMove(rowCenter(*m_list, 1), data.get()));
    // Starts as true, so the false expected below must have been written by sendDrop.
    bool accepted = true;
    sendDrop(rowCenter(*m_list, 1), data.get(), &accepted);
    QVERIFY(!accepted);
    QCOMPARE(spies.total(), 0);
}

QTEST_MAIN(TestNotebookListWidget)
#include "tst_notebooklistwidget.moc"
