#include "screens/NoteListWidget.h"

#include "screens/NoteListDelegate.h"

#include <QAbstractListModel>
#include <QCursor>
#include <QDrag>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Rows let go of in one turn of the event loop: a fraction of a millisecond's work.
constexpr qsizetype kReleasePiece = 500;

// Ids handed back unchanged usually share their text with the row's copy, so the
// pointer test settles most of them.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// Whether `shown` already shows `note`. A refresh after an autosave hands back the
// same notes; their texts are then the very same ones the row holds, and the test
// settles on pointers without reading a character.
bool NoteListWidget::sameRow(const NoteSummary& shown, const NoteSummary& note)
{
    return sameText(shown.id, note.id) && shown.updatedAt == note.updatedAt &&
           shown.isShared == note.isShared && shown.syncStatus == note.syncStatus &&
           sameText(shown.notebookId, note.notebookId) && sameText(shown.title, note.title) &&
           sameText(shown.preview, note.preview);
}

// The rows as the view reads them: the notes as the caller gave them, shared with the
// caller's list rather than copied, and the eight roles worked out when a row is
// painted. A list of a hundred thousand notes is shown without a row being made, and
// a notebook's name is asked for once, when a row of it is first painted.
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
        const NoteSummary* shown = index.isValid() ? at(index.row()) : nullptr;
        if (!shown)
            return {};
        // A note without a title line of its own shows its preview, or "Untitled",
        // as its title and no preview line.
        const bool derived = shown->title.isEmpty();
        switch (role) {
        case kNoteIdRole:
            return shown->id;
        case kTitleRole:
            return !derived ? shown->title : shown->preview.isEmpty() ? m_untitled : shown->preview;
        case kPreviewRole:
            return derived ? QString() : shown->preview;
        case kUpdatedAtRole:
            return shown->updatedAt;
        case kNotebookNameRole:
            return notebookName(shown->notebookId);
        case kTitleDerivedRole:
            return derived;
        case kIsSharedRole:
            return shown->isShared;
        case kSyncStatusRole:
            return static_cast<int>(shown->syncStatus);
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
        const NoteSummary* first = indexes.isEmpty() ? nullptr : at(indexes.first().row());
        if (!first)
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kNoteMimeType), first->id.toUtf8());
        return mime;
    }

    // The list is only a drag source; what it offers to a drop target is a copy.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    int size() const { return static_cast<int>(m_rows.size()); }

    // Whether `rows` is the very list shown, shared rather than a copy.
    bool holds(const QList<NoteSummary>& rows) const
    {
        return rows.size() == m_rows.size() && rows.constData() == m_rows.constData();
    }

    const NoteSummary* at(int row) const { return row >= 0 && row < size() ? &m_rows.at(row) : nullptr; }

    // The resolver and the text of an untitled note, from the widget at each refresh.
    // Names already asked for are asked again; when one changed (a notebook renamed),
    // every row is told, which repaints those shown.
    void takeNaming(const std::function<QString(const QString&)>& resolver, const QString& untitled)
    {
        m_resolver = resolver;
        bool renamed = m_untitled != untitled;
        m_untitled = untitled;
        for (auto name = m_names.begin(); name != m_names.end(); ++name) {
            const QString now = m_resolver ? m_resolver(name.key()) : QString();
            if (now != name.value()) {
                name.value() = now;
                renamed = true;
            }
        }
        if (renamed && !m_rows.isEmpty())
            emit dataChanged(index(0), index(size() - 1), {kTitleRole, kNotebookNameRole});
    }

    // The rows shown until now go back to the caller, to be let go of when it suits.
    QList<NoteSummary> replaceAll(const QList<NoteSummary>& rows)
    {
        beginResetModel();
        QList<NoteSummary> shown = std::exchange(m_rows, rows);
        endResetModel();
        return shown;
    }

    void replaceRow(int row, const NoteSummary& note)
    {
        m_rows[row] = note;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }

    void insertRowAt(int row, const NoteSummary& note)
    {
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(row, note);
        endInsertRows();
    }

    void removeRowAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    void moveRowTo(int from, int to)
    {
        // The destination is counted in the rows before the move.
        if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
            return;
        m_rows.move(from, to);
        endMoveRows();
    }

private:
    QString notebookName(const QString& notebookId) const
    {
        if (!m_resolver)
            return {};
        auto known = m_names.constFind(notebookId);
        if (known == m_names.constEnd())
            known = m_names.insert(notebookId, m_resolver(notebookId));
        return *known;
    }

    QList<NoteSummary> m_rows;
    std::function<QString(const QString&)> m_resolver;
    QString m_untitled;
    mutable QHash<QString, QString> m_names;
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
    const NoteSummary* shown = index.isValid() ? m_model->at(index.row()) : nullptr;
    return shown ? shown->id : QString();
}

bool NoteListWidget::sameRowOrder(const QList<NoteSummary>& notes) const
{
    if (notes.size() != count())
        return false;
    for (int i = 0; i < notes.size(); ++i) {
        const NoteSummary* shown = m_model->at(i);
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
        const NoteSummary* shown = m_model->at(index);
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
        const NoteSummary* row = m_model->at(index);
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
        const NoteSummary* shown = m_model->at(i);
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
    if (only) {
        for (const int row : *only) {
            if (row >= 0 && row < notes.size())
                updateRow(notes, row);
        }
        return;
    }
    for (int i = 0; i < notes.size(); ++i)
        updateRow(notes, i);
}

void NoteListWidget::updateRow(const QList<NoteSummary>& notes, int row)
{
    const NoteSummary* shown = m_model->at(row);
    if (shown && !sameRow(*shown, notes.at(row)))
        m_model->replaceRow(row, notes.at(row));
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
    m_model->takeNaming(m_notebookNameResolver, tr("Untitled"));
    int from = -1;
    int to = -1;
    if (m_model->holds(notes)) {
        // The very list shown, handed back: nothing to look at.
    } else if (sameRowOrder(notes)) {
        updateRowsInPlace(notes, changedRows);
    } else if (findSingleMove(notes, &from, &to)) {
        const ViewPosition position = viewPosition();
        m_model->moveRowTo(from, to);
        updateRowsInPlace(notes, changedRows);
        restoreViewPosition(position);
    } else if (findSingleInsertOrRemoval(notes, &from)) {
        ViewPosition position = viewPosition();
        if (notes.size() > count()) {
            m_model->insertRowAt(from, notes.at(from));
        } else {
            // As after a fresh build, a note that is gone leaves no row current, and
            // the rows take its place at the top when it was the top one.
            if (currentRow() == from) {
                setCurrentIndex(QModelIndex());
                position.currentId.clear();
            }
            if (const NoteSummary* gone = m_model->at(from); gone && gone->id == position.anchorId)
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
        QList<NoteSummary>& rows = m_released.back();
        // Shrinking a list held nowhere else destroys from the end and moves nothing.
        rows.resize(rows.size() > kReleasePiece ? rows.size() - kReleasePiece : 0);
        if (rows.isEmpty())
            m_released.pop_back();
    }
    if (m_released.empty())
        m_releaseTimer->stop();
}

void NoteListWidget::rebuildRows(const QList<NoteSummary>& notes)
{
    const ViewPosition position = viewPosition();
    QList<NoteSummary> shown = m_model->replaceAll(notes);
    // The texts of a long list are many small blocks of memory; letting go of them all
    // here would hold up the list showing what came instead. When this list was their
    // last holder they go a piece at a time once the new rows are painted.
    if (shown.size() > kReleasePiece && shown.isDetached()) {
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
