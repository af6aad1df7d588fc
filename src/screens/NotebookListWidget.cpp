/*
 * Fills the sidebar with rows and turns clicks, activation keys, context-menu requests and note
 * drops on them into signals. setNotebooks() rebuilds the whole list and writes each row's kind,
 * and its id and count where it has them, into item data. The event handlers read these back from
 * the item they hit, so no second list of notebooks has to be kept in step. Clicks and keys meet
 * in onItemActivated(). A note drag passes the same format and source tests at enter, move and
 * drop.
 */
#include "screens/NotebookListWidget.h"

#include "screens/NoteListWidget.h"
#include "screens/NotebookListDelegate.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>

namespace {

// The name goes into kNameRole, not into the item's text, so text() stays empty. The item has no
// owner until addItem() hands it to the list.
QListWidgetItem* makeRow(NotebookListWidget::RowKind kind, const QString& name, bool acceptsDrops)
{
    auto* item = new QListWidgetItem;
    item->setData(NotebookListWidget::kRowKindRole, static_cast<int>(kind));
    item->setData(NotebookListWidget::kNameRole, name);
    Qt::ItemFlags flags = item->flags();
    if (acceptsDrops)
        flags |= Qt::ItemIsDropEnabled;
    else
        flags &= ~Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    return item;
}

// An item without the role would read as 0, which is AllNotesRow, so rows have to come from
// makeRow().
NotebookListWidget::RowKind kindOf(const QListWidgetItem* item)
{
    return static_cast<NotebookListWidget::RowKind>(item->data(NotebookListWidget::kRowKindRole).toInt());
}

// Has to name the same kinds that setNotebooks() creates with acceptsDrops set.
bool takesNotes(const QListWidgetItem* item)
{
    const NotebookListWidget::RowKind kind = kindOf(item);
    return kind == NotebookListWidget::AllNotesRow || kind == NotebookListWidget::NotebookRow;
}

} // namespace

NotebookListWidget::NotebookListWidget(QWidget* parent) : QListWidget(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(true);
    // A view does not own its delegate; the parent given here is what deletes it.
    setItemDelegate(new NotebookListDelegate(this));

    // Listens to clicks, not to changes of the current item, so moving through the rows with the
    // arrow keys announces nothing.
    connect(this, &QListWidget::itemClicked, this, &NotebookListWidget::onItemActivated);
    connect(this, &QWidget::customContextMenuRequested, this, &NotebookListWidget::onContextMenu);
}

void NotebookListWidget::setNotebooks(const QList<Notebook>& notebooks, const QHash<QString, int>& counts,
                                      const QString& currentNotebookId, int trashCount)
{
    // Clearing and reselecting would otherwise emit current-item changes that no user made.
    const QSignalBlocker blocker(this);
    clear();
    int currentRow = 0;

    QListWidgetItem* allNotes = makeRow(AllNotesRow, tr("All Notes"), true);
    allNotes->setData(kCountRole, counts.value(QString(), 0));
    addItem(allNotes);

    for (const Notebook& notebook : notebooks) {
        if (notebook.isDeleted())
            continue;
        QListWidgetItem* row = makeRow(NotebookRow, notebook.name, true);
        row->setData(kNotebookIdRole, notebook.id);
        row->setData(kCountRole, counts.value(notebook.id, 0));
        row->setData(kIsDefaultRole, notebook.isDefault);
        row->setData(kIsSharedRole, notebook.isShared);
        addItem(row);
        // The row is taken from the list, not from the position in notebooks, since All Notes
        // comes first and deleted ones are skipped: with A, deleted B and C, C is the third item
        // and gets row 2. An id that matches no live notebook leaves row 0, All Notes.
        if (!currentNotebookId.isEmpty() && notebook.id == currentNotebookId)
            currentRow = count() - 1;
    }

    QListWidgetItem* trash = makeRow(TrashRow, tr("Trash"), false);
    trash->setData(kCountRole, trashCount);
    addItem(trash);
    addItem(makeRow(NewNotebookRow, tr("New Notebook…"), false));

    setCurrentRow(currentRow);
}

QString NotebookListWidget::selectedNotebookId() const
{
    const QListWidgetItem* current = currentItem();
    if (!current || kindOf(current) != NotebookRow)
        return {};
    return current->data(kNotebookIdRole).toString();
}

// A drag from another application has a null source, for which the cast gives null and the answer
// is false.
bool NotebookListWidget::acceptsDragSource(const QObject* source) const
{
    return qobject_cast<const NoteListWidget*>(source) != nullptr;
}

bool NotebookListWidget::isNoteDrag(const QDropEvent* event) const
{
    return event->mimeData() && event->mimeData()->hasFormat(QString::fromLatin1(kNoteMimeType));
}

QListWidgetItem* NotebookListWidget::noteTargetAt(const QPoint& pos) const
{
    QListWidgetItem* hit = itemAt(pos);
    return hit && takesNotes(hit) ? hit : nullptr;
}

void NotebookListWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Enter on the number pad carries the keypad modifier, which must not count as a held key.
    // Ctrl+Return still goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!activates || modifiers != Qt::NoModifier || !currentItem()) {
        QListWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    onItemActivated(currentItem());
}

void NotebookListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isNoteDrag(event)) {
        QListWidget::dragEnterEvent(event);
        return;
    }
    if (!acceptsDragSource(event->source())) {
        event->ignore();
        return;
    }
    // Accepted without looking at the row, because a widget that ignores the enter event gets no
    // move events; dragMoveEvent() then decides row by row.
    event->acceptProposedAction();
}

void NotebookListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isNoteDrag(event)) {
        QListWidget::dragMoveEvent(event);
        return;
    }
    QListWidgetItem* target =
        acceptsDragSource(event->source()) ? noteTargetAt(event->position().toPoint()) : nullptr;
    if (!target) {
        event->ignore();
        return;
    }
    // The target is highlighted while dragging; only clicks announce a selection.
    {
        const QSignalBlocker blocker(this);
        setCurrentItem(target);
    }
    event->acceptProposedAction();
}

void NotebookListWidget::dropEvent(QDropEvent* event)
{
    if (!isNoteDrag(event)) {
        QListWidget::dropEvent(event);
        return;
    }
    QListWidgetItem* target =
        acceptsDragSource(event->source()) ? noteTargetAt(event->position().toPoint()) : nullptr;
    const QString noteId = QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kNoteMimeType)));
    if (!target || noteId.isEmpty()) {
        event->ignore();
        return;
    }
    // An empty id stands for a drop on All Notes. It is copied out before the signal, as a slot
    // that calls setNotebooks() deletes the target.
    const QString notebookId =
        kindOf(target) == NotebookRow ? target->data(kNotebookIdRole).toString() : QString();
    event->acceptProposedAction();
    emit noteDroppedOnNotebook(noteId, notebookId);
}

void NotebookListWidget::onItemActivated(QListWidgetItem* item)
{
    if (!item)
        return;
    switch (kindOf(item)) {
    case AllNotesRow:
        emit allNotesSelected();
        break;
    case NotebookRow:
        emit notebookSelected(item->data(kNotebookIdRole).toString());
        break;
    case TrashRow:
        emit trashSelected();
        break;
    case NewNotebookRow:
        emit newNotebookRequested();
        break;
    }
}

void NotebookListWidget::onContextMenu(const QPoint& pos)
{
    QListWidgetItem* hit = itemAt(pos);
    if (!hit || kindOf(hit) != NotebookRow)
        return;
    // The position is in viewport coordinates, so the viewport maps it.
    emit notebookContextMenuRequested(hit->data(kNotebookIdRole).toString(), viewport()->mapToGlobal(pos));
}
