#include "screens/NoteListWidget.h"

#include "screens/NoteListDelegate.h"

#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <utility>

NoteListWidget::NoteListWidget(QWidget* parent) : QListWidget(parent), m_releaseTimer(new QTimer(this))
{
    // A zero interval fires once the events waiting, paints among them, are handled.
    m_releaseTimer->setInterval(0);
    connect(m_releaseTimer, &QTimer::timeout, this, &NoteListWidget::releaseSomeRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // A note dropped on a notebook is moved there by the sidebar's owner, which then
    // refreshes this list; the drag itself is a copy (see startDrag).
    setDefaultDropAction(Qt::CopyAction);
    setItemDelegate(new NoteListDelegate(this));

    connect(this, &QListWidget::currentItemChanged, this, &NoteListWidget::onCurrentChanged);
    connect(this, &QListWidget::itemDoubleClicked, this, &NoteListWidget::onDoubleClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &NoteListWidget::onContextMenu);
}

NoteListWidget::~NoteListWidget()
{
    // The items read their rows from the store, which goes before the base class
    // lets go of them.
    blockSignals(true);
    clear();
}

void NoteListWidget::setNotebookNameResolver(std::function<QString(const QString&)> resolver)
{
    m_notebookNameResolver = std::move(resolver);
}

namespace {

// Rows let go of in one turn of the event loop: a fraction of a millisecond's work.
constexpr size_t kReleasePiece = 2000;

// Ids handed back unchanged usually share their text with the row's copy, so the
// pointer test settles most of them.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

NoteListWidget::RowContent NoteListWidget::rowContent(const NoteSummary& note, const QString& notebookName,
                                                      const QString& untitled) const
{
    RowContent row;
    row.id = note.id;
    row.updatedAt = note.updatedAt;
    row.isShared = note.isShared;
    row.syncStatus = static_cast<int>(note.syncStatus);
    row.notebookName = notebookName;
    if (note.title.isEmpty()) {
        row.title = note.preview.isEmpty() ? untitled : note.preview;
        row.titleDerived = true;
    } else {
        row.title = note.title;
        row.preview = note.preview;
    }
    return row;
}

// Whether the row already shows the note as rowContent would make it. A refresh after
// an autosave hands back the same notes; their texts are then the very same ones the
// row holds, and the test settles on pointers without reading a character.
bool NoteListWidget::rowShows(const RowContent& row, const NoteSummary& note, const QString& notebookName,
                              const QString& untitled)
{
    if (!sameText(row.id, note.id) || row.updatedAt != note.updatedAt || row.isShared != note.isShared ||
        row.syncStatus != static_cast<int>(note.syncStatus) || !sameText(row.notebookName, notebookName))
        return false;
    if (note.title.isEmpty()) {
        return row.titleDerived && row.preview.isEmpty() &&
               sameText(row.title, note.preview.isEmpty() ? untitled : note.preview);
    }
    return !row.titleDerived && sameText(row.title, note.title) && sameText(row.preview, note.preview);
}

QString NoteListWidget::notebookNameOf(const NoteSummary& note) const
{
    return m_notebookNameResolver ? m_notebookNameResolver(note.notebookId) : QString();
}

// An item that answers the eight roles from the row it shows, kept in the list's
// store of rows instead of a copy of each value in the item: a list of a hundred
// thousand notes is built and held cheaply, and items going away touch none of the
// rows' texts (the store goes as a whole, off the thread that shows the list).
class NoteListWidget::RowItem : public QListWidgetItem
{
public:
    RowItem(const std::vector<RowContent>* rows, size_t index) : m_rows(rows), m_index(index) {}

    const RowContent& row() const { return (*m_rows)[m_index]; }
    size_t index() const { return m_index; }

    QVariant data(int role) const override
    {
        const RowContent& shown = row();
        switch (role) {
        case kNoteIdRole:
            return shown.id;
        case kTitleRole:
            return shown.title;
        case kPreviewRole:
            return shown.preview;
        case kUpdatedAtRole:
            return shown.updatedAt;
        case kNotebookNameRole:
            return shown.notebookName;
        case kTitleDerivedRole:
            return shown.titleDerived;
        case kIsSharedRole:
            return shown.isShared;
        case kSyncStatusRole:
            return shown.syncStatus;
        default:
            return QListWidgetItem::data(role);
        }
    }

    // Tells the view the row changed; its content in the store was replaced.
    void touch() { setData(kRevisionRole, ++m_revision); }

private:
    // A role of the item's own, set only to make the list repaint the row.
    static constexpr int kRevisionRole = Qt::UserRole + 100;
    const std::vector<RowContent>* const m_rows;
    const size_t m_index;
    int m_revision = 0;
};

NoteListWidget::RowItem* NoteListWidget::newRowItem(RowContent content)
{
    m_rows->push_back(std::move(content));
    return new RowItem(m_rows.get(), m_rows->size() - 1);
}

const NoteListWidget::RowContent* NoteListWidget::rowAt(int index) const
{
    const auto* row = dynamic_cast<const RowItem*>(item(index));
    return row ? &row->row() : nullptr;
}

bool NoteListWidget::sameRowOrder(const QList<NoteSummary>& notes) const
{
    if (notes.size() != count())
        return false;
    for (int i = 0; i < notes.size(); ++i) {
        const RowContent* shown = rowAt(i);
        if (!shown || !sameText(notes.at(i).id, shown->id))
            return false;
    }
    return true;
}

// Saving a note further down moves it to the top and leaves every other note where it
// was. Finds such a single move: the row it comes from and the row it goes to.
bool NoteListWidget::findSingleMove(const QList<NoteSummary>& rows, int* from, int* to) const
{
    const int n = static_cast<int>(rows.size());
    if (n != count())
        return false;
    const auto shownId = [this](int index) {
        const RowContent* shown = rowAt(index);
        return shown ? shown->id : QString();
    };
    int first = 0;
    while (first < n && sameText(rows.at(first).id, shownId(first)))
        ++first;
    int last = n - 1;
    while (last > first && sameText(rows.at(last).id, shownId(last)))
        --last;
    if (first >= last)
        return false;
    auto shifted = [&](int newStart, int oldStart, int length) {
        for (int k = 0; k < length; ++k) {
            if (!sameText(rows.at(newStart + k).id, shownId(oldStart + k)))
                return false;
        }
        return true;
    };
    if (sameText(rows.at(first).id, shownId(last)) && shifted(first + 1, first, last - first)) {
        *from = last;
        *to = first;
        return true;
    }
    if (sameText(rows.at(last).id, shownId(first)) && shifted(first, first + 1, last - first)) {
        *from = first;
        *to = last;
        return true;
    }
    return false;
}

// A new note adds one row and a note trashed or moved to another notebook takes one
// away, leaving every other note where it was. Finds the row that came or went.
bool NoteListWidget::findSingleInsertOrRemoval(const QList<NoteSummary>& rows, int* at) const
{
    const int n = static_cast<int>(rows.size());
    const int shown = count();
    if (n != shown + 1 && n + 1 != shown)
        return false;
    const int inserted = n > shown ? 1 : 0;
    const int removed = 1 - inserted;
    const int shorter = std::min(n, shown);
    const auto shownId = [this](int index) {
        const RowContent* row = rowAt(index);
        return row ? row->id : QString();
    };
    int first = 0;
    while (first < shorter && sameText(rows.at(first).id, shownId(first)))
        ++first;
    for (int k = first; k < shorter; ++k) {
        if (!sameText(rows.at(k + inserted).id, shownId(k + removed)))
            return false;
    }
    *at = first;
    return true;
}

NoteListWidget::ViewPosition NoteListWidget::viewPosition() const
{
    ViewPosition position;
    position.currentId = selectedNoteId();
    if (QListWidgetItem* top = itemAt(0, 0)) {
        position.anchorId = top->data(kNoteIdRole).toString();
        position.anchorTop = visualItemRect(top).top();
    }
    return position;
}

// Makes the remembered note current again (the caller has blocked the signals) and
// puts the remembered top row back at the top with the same part of it hidden.
void NoteListWidget::restoreViewPosition(const ViewPosition& position)
{
    int wantedCurrent = -1;
    int anchorRow = -1;
    // A list shown for the first time remembers nothing, and a remembered note is
    // looked for only until it is found: a long list is not read through for nothing.
    const bool wantsCurrent = !position.currentId.isEmpty();
    const bool wantsAnchor = !position.anchorId.isEmpty();
    for (int i = 0; i < count() && ((wantsCurrent && wantedCurrent < 0) || (wantsAnchor && anchorRow < 0));
         ++i) {
        const RowContent* shown = rowAt(i);
        if (!shown)
            continue;
        if (wantsCurrent && wantedCurrent < 0 && shown->id == position.currentId)
            wantedCurrent = i;
        if (wantsAnchor && anchorRow < 0 && shown->id == position.anchorId)
            anchorRow = i;
    }
    if (wantedCurrent >= 0 && wantedCurrent != currentRow())
        setCurrentRow(wantedCurrent);
    if (anchorRow >= 0) {
        scrollToItem(item(anchorRow), QAbstractItemView::PositionAtTop);
        if (position.anchorTop < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - position.anchorTop);
    }
}

void NoteListWidget::updateRowsInPlace(const QList<NoteSummary>& notes, const QList<int>* only)
{
    const QString untitled = tr("Untitled");
    if (only) {
        for (const int row : *only) {
            if (row >= 0 && row < notes.size())
                updateRow(notes, row, untitled);
        }
        return;
    }
    for (int i = 0; i < notes.size(); ++i)
        updateRow(notes, i, untitled);
}

void NoteListWidget::updateRow(const QList<NoteSummary>& notes, int row, const QString& untitled)
{
    const QString notebookName = notebookNameOf(notes.at(row));
    auto* shown = dynamic_cast<RowItem*>(item(row));
    if (!shown) {
        // An item put in by other hands gives way to a row of this list's own.
        delete takeItem(row);
        insertItem(row, newRowItem(rowContent(notes.at(row), notebookName, untitled)));
    } else if (!rowShows(shown->row(), notes.at(row), notebookName, untitled)) {
        (*m_rows)[shown->index()] = rowContent(notes.at(row), notebookName, untitled);
        shown->touch();
    }
}

void NoteListWidget::setNotes(const QList<Note>& notes)
{
    QList<NoteSummary> summaries;
    summaries.reserve(notes.size());
    for (const Note& note : notes)
        summaries.append(NoteSummary::of(note));
    setSummaries(summaries);
}

void NoteListWidget::setSummaries(const QList<NoteSummary>& notes)
{
    applySummaries(notes, nullptr);
}

void NoteListWidget::setSummaries(const QList<NoteSummary>& notes, const QList<int>& changedRows)
{
    applySummaries(notes, &changedRows);
}

void NoteListWidget::applySummaries(const QList<NoteSummary>& notes, const QList<int>* changedRows)
{
    // The main window refreshes after every autosave; usually the same notes come back
    // in the same order with at most one row changed, or with one note moved to the
    // top. Rows are then updated or moved in place, which keeps the selection and the
    // scroll position untouched and costs little even for long lists.
    const bool wasBlocked = blockSignals(true);
    int from = -1;
    int to = -1;
    if (sameRowOrder(notes)) {
        updateRowsInPlace(notes, changedRows);
    } else if (findSingleMove(notes, &from, &to)) {
        const ViewPosition position = viewPosition();
        insertItem(to, takeItem(from));
        updateRowsInPlace(notes, changedRows);
        restoreViewPosition(position);
    } else if (findSingleInsertOrRemoval(notes, &from)) {
        ViewPosition position = viewPosition();
        if (notes.size() > count()) {
            insertItem(
                from, newRowItem(rowContent(notes.at(from), notebookNameOf(notes.at(from)), tr("Untitled"))));
        } else {
            // As after a fresh build, a note that is gone leaves no row current, and
            // the rows take its place at the top when it was the top one.
            if (currentRow() == from) {
                setCurrentItem(nullptr);
                position.currentId.clear();
            }
            if (const RowContent* gone = rowAt(from); gone && gone->id == position.anchorId)
                position.anchorId.clear();
            delete takeItem(from);
        }
        updateRowsInPlace(notes, changedRows);
        restoreViewPosition(position);
    } else {
        rebuildRows(notes);
    }
    blockSignals(wasBlocked);
}

void NoteListWidget::releaseSomeRows()
{
    if (!m_released.empty()) {
        std::vector<RowContent>& rows = m_released.back();
        // Shrinking destroys from the end and moves nothing.
        rows.resize(rows.size() > kReleasePiece ? rows.size() - kReleasePiece : 0);
        if (rows.empty())
            m_released.pop_back();
    }
    if (m_released.empty())
        m_releaseTimer->stop();
}

void NoteListWidget::rebuildRows(const QList<NoteSummary>& notes)
{
    const ViewPosition position = viewPosition();
    const QString untitled = tr("Untitled");
    clear();
    // The texts of a long list are many small blocks of memory; letting go of them all
    // here would hold up the list showing what came instead. They go a piece at a
    // time once the new rows are painted.
    auto shown = std::exchange(m_rows, std::make_shared<std::vector<RowContent>>());
    if (shown->size() > kReleasePiece) {
        m_released.push_back(std::move(*shown));
        m_releaseTimer->start();
    }
    m_rows->reserve(size_t(notes.size()));
    // The list was just emptied: the rows go in unannounced, one by one, and the view
    // then takes the list afresh, as after a reset, instead of hearing of every row.
    {
        const QSignalBlocker quiet(model());
        for (const NoteSummary& note : notes)
            addItem(newRowItem(rowContent(note, notebookNameOf(note), untitled)));
    }
    reset();
    restoreViewPosition(position);
}

void NoteListWidget::selectNote(const QString& noteId)
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(kNoteIdRole).toString() == noteId) {
            setCurrentRow(i);
            return;
        }
    }
}

QString NoteListWidget::selectedNoteId() const
{
    const QListWidgetItem* current = currentItem();
    return current ? current->data(kNoteIdRole).toString() : QString();
}

void NoteListWidget::keyPressEvent(QKeyEvent* event)
{
    const QString noteId = selectedNoteId();
    if (!noteId.isEmpty()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit noteActivated(noteId);
            event->accept();
            return;
        case Qt::Key_Delete:
            emit noteDeleteRequested(noteId);
            event->accept();
            return;
        default:
            break;
        }
    }
    QListWidget::keyPressEvent(event);
}

QStringList NoteListWidget::mimeTypes() const
{
    return {QString::fromLatin1(kNoteMimeType)};
}

QMimeData* NoteListWidget::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kNoteMimeType), items.first()->data(kNoteIdRole).toString().toUtf8());
    return mime;
}

// The list is only a drag source; what it offers to a drop target is a copy.
Qt::DropActions NoteListWidget::supportedDropActions() const
{
    return Qt::CopyAction;
}

void NoteListWidget::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions)
    const QList<QListWidgetItem*> items = selectedItems();
    QMimeData* mime = mimeData(items);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect rowRect = visualItemRect(items.first());
    if (rowRect.isValid()) {
        drag->setPixmap(viewport()->grab(rowRect));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rowRect.topLeft());
    }
    // The item view's own drag removes the rows when the drop ends as a move. Here the
    // drop target's owner moves the note and refreshes this list, so the drag offers
    // only a copy and whatever the target answers, the rows stay.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void NoteListWidget::onCurrentChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (current)
        emit noteSelected(current->data(kNoteIdRole).toString());
}

void NoteListWidget::onDoubleClicked(QListWidgetItem* item)
{
    if (item)
        emit noteDoubleClicked(item->data(kNoteIdRole).toString());
}

void NoteListWidget::onContextMenu(const QPoint& pos)
{
    QListWidgetItem* hit = itemAt(pos);
    if (!hit)
        return;
    // The request position is in viewport coordinates.
    emit noteContextMenuRequested(hit->data(kNoteIdRole).toString(), viewport()->mapToGlobal(pos));
}
