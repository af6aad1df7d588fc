#include "screens/NoteListWidget.h"

#include "screens/NoteListDelegate.h"

#include <QAbstractListModel>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Rows let go of in one turn of the event loop: a fraction of a millisecond's work.
constexpr size_t kReleasePiece = 500;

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

// The rows as the view reads them: the eight roles answered from one plain row each,
// so a list of a hundred thousand notes is one vector, built and let go of cheaply.
class NoteListWidget::RowModel : public QAbstractListModel
{
public:
    explicit RowModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const RowContent* shown = index.isValid() ? at(index.row()) : nullptr;
        if (!shown)
            return {};
        switch (role) {
        case kNoteIdRole:
            return shown->id;
        case kTitleRole:
            return shown->title;
        case kPreviewRole:
            return shown->preview;
        case kUpdatedAtRole:
            return shown->updatedAt;
        case kNotebookNameRole:
            return shown->notebookName;
        case kTitleDerivedRole:
            return shown->titleDerived;
        case kIsSharedRole:
            return shown->isShared;
        case kSyncStatusRole:
            return shown->syncStatus;
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    }

    QStringList mimeTypes() const override { return {QString::fromLatin1(kNoteMimeType)}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        const RowContent* first = indexes.isEmpty() ? nullptr : at(indexes.first().row());
        if (!first)
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kNoteMimeType), first->id.toUtf8());
        return mime;
    }

    // The list is only a drag source; what it offers to a drop target is a copy.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    int size() const { return static_cast<int>(m_rows.size()); }

    const RowContent* at(int row) const { return row >= 0 && row < size() ? &m_rows[size_t(row)] : nullptr; }

    // The rows shown until now go back to the caller, to be let go of when it suits.
    std::vector<RowContent> replaceAll(std::vector<RowContent> rows)
    {
        beginResetModel();
        std::swap(m_rows, rows);
        endResetModel();
        return rows;
    }

    void replaceRow(int row, RowContent content)
    {
        m_rows[size_t(row)] = std::move(content);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }

    void insertRowAt(int row, RowContent content)
    {
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(m_rows.begin() + row, std::move(content));
        endInsertRows();
    }

    void removeRowAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }

    void moveRowTo(int from, int to)
    {
        // The destination is counted in the rows before the move.
        if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
            return;
        const auto first = m_rows.begin();
        if (from < to)
            std::rotate(first + from, first + from + 1, first + to + 1);
        else
            std::rotate(first + to, first + from, first + from + 1);
        endMoveRows();
    }

private:
    std::vector<RowContent> m_rows;
};

NoteListWidget::NoteListWidget(QWidget* parent)
    : QListView(parent), m_model(new RowModel(this)), m_releaseTimer(new QTimer(this))
{
    // A zero interval fires once the events waiting, paints among them, are handled.
    m_releaseTimer->setInterval(0);
    connect(m_releaseTimer, &QTimer::timeout, this, &NoteListWidget::releaseSomeRows);
    setModel(m_model);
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

    connect(this, &QAbstractItemView::doubleClicked, this, &NoteListWidget::onDoubleClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &NoteListWidget::onContextMenu);
}

NoteListWidget::~NoteListWidget() = default;

void NoteListWidget::setNotebookNameResolver(std::function<QString(const QString&)> resolver)
{
    m_notebookNameResolver = std::move(resolver);
}

int NoteListWidget::count() const
{
    return m_model->size();
}

QModelIndex NoteListWidget::rowIndex(int row) const
{
    return m_model->index(row);
}

int NoteListWidget::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void NoteListWidget::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(rowIndex(row), QItemSelectionModel::ClearAndSelect);
}

QString NoteListWidget::idAt(const QModelIndex& index) const
{
    const RowContent* shown = index.isValid() ? m_model->at(index.row()) : nullptr;
    return shown ? shown->id : QString();
}

bool NoteListWidget::sameRowOrder(const QList<NoteSummary>& notes) const
{
    if (notes.size() != count())
        return false;
    for (int i = 0; i < notes.size(); ++i) {
        const RowContent* shown = m_model->at(i);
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
        const RowContent* shown = m_model->at(index);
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
        const RowContent* row = m_model->at(index);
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
    if (const QModelIndex top = indexAt(QPoint(0, 0)); top.isValid()) {
        position.anchorId = idAt(top);
        position.anchorTop = visualRect(top).top();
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
        const RowContent* shown = m_model->at(i);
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
        scrollTo(rowIndex(anchorRow), QAbstractItemView::PositionAtTop);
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
    const RowContent* shown = m_model->at(row);
    if (shown && !rowShows(*shown, notes.at(row), notebookName, untitled))
        m_model->replaceRow(row, rowContent(notes.at(row), notebookName, untitled));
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
        m_model->moveRowTo(from, to);
        updateRowsInPlace(notes, changedRows);
        restoreViewPosition(position);
    } else if (findSingleInsertOrRemoval(notes, &from)) {
        ViewPosition position = viewPosition();
        if (notes.size() > count()) {
            m_model->insertRowAt(from,
                                 rowContent(notes.at(from), notebookNameOf(notes.at(from)), tr("Untitled")));
        } else {
            // As after a fresh build, a note that is gone leaves no row current, and
            // the rows take its place at the top when it was the top one.
            if (currentRow() == from) {
                setCurrentIndex(QModelIndex());
                position.currentId.clear();
            }
            if (const RowContent* gone = m_model->at(from); gone && gone->id == position.anchorId)
                position.anchorId.clear();
            m_model->removeRowAt(from);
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
    std::vector<RowContent> rows;
    rows.reserve(size_t(notes.size()));
    for (const NoteSummary& note : notes)
        rows.push_back(rowContent(note, notebookNameOf(note), untitled));
    std::vector<RowContent> shown = m_model->replaceAll(std::move(rows));
    // The texts of a long list are many small blocks of memory; letting go of them all
    // here would hold up the list showing what came instead. They go a piece at a
    // time once the new rows are painted.
    if (shown.size() > kReleasePiece) {
        m_released.push_back(std::move(shown));
        m_releaseTimer->start();
    }
    restoreViewPosition(position);
}

void NoteListWidget::selectNote(const QString& noteId)
{
    if (const int row = rowOfNote(noteId); row >= 0)
        setCurrentRow(row);
}

int NoteListWidget::rowOfNote(const QString& noteId) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_model->at(i)->id == noteId)
            return i;
    }
    return -1;
}

QString NoteListWidget::selectedNoteId() const
{
    return idAt(currentIndex());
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
    QListView::keyPressEvent(event);
}

void NoteListWidget::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions)
    const QModelIndexList rows = selectedIndexes();
    QMimeData* mime = m_model->mimeData(rows);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect rowRect = visualRect(rows.first());
    if (rowRect.isValid()) {
        drag->setPixmap(viewport()->grab(rowRect));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rowRect.topLeft());
    }
    // The item view's own drag removes the rows when the drop ends as a move. Here the
    // drop target's owner moves the note and refreshes this list, so the drag offers
    // only a copy and whatever the target answers, the rows stay.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Also told while the list's signals are blocked (a refresh); the signal then goes
// nowhere, as the refresh wants.
void NoteListWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (current.isValid())
        emit noteSelected(idAt(current));
}

void NoteListWidget::onDoubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        emit noteDoubleClicked(idAt(index));
}

void NoteListWidget::onContextMenu(const QPoint& pos)
{
    const QModelIndex hit = indexAt(pos);
    if (!hit.isValid())
        return;
    // The request position is in viewport coordinates.
    emit noteContextMenuRequested(idAt(hit), viewport()->mapToGlobal(pos));
}
