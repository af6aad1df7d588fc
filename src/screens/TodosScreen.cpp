#include "screens/TodosScreen.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "document/Task.h"
#include "document/TaskExtractor.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNoteIdRole = Qt::UserRole;
constexpr int kLineIndexRole = Qt::UserRole + 1;
constexpr int kSourceRole = Qt::UserRole + 2;
// The task's text as extracted: a write-back first checks that the line still holds it.
constexpr int kTaskTextRole = Qt::UserRole + 3;

constexpr const char* kCompletedColor = "#9E9E9E";

// Whether the body still has, at that line, the checklist item the row shows. Edits
// stored since the list was built may have moved the lines.
bool lineHoldsTask(const Note& note, int lineIndex, const QString& text)
{
    const QList<Task> tasks = TaskExtractor::extract(note.id, note.body, note.updatedAt);
    return std::any_of(tasks.cbegin(), tasks.cend(), [&](const Task& task) {
        return task.lineIndex == lineIndex && task.source == ChecklistItem && task.text == text;
    });
}

} // namespace

TodosScreen::TodosScreen(AppState* hub, QWidget* parent) : QWidget(parent), m_state(hub)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Sort:"), this));
    m_sortCombo = new QComboBox(this);
    m_sortCombo->addItem(tr("Note Updated"), QStringLiteral("updated"));
    m_sortCombo->addItem(tr("Alphabetical"), QStringLiteral("alpha"));
    m_sortCombo->setCurrentIndex(0);
    controls->addWidget(m_sortCombo);
    m_showCompletedCheck = new QCheckBox(tr("Show Completed"), this);
    controls->addWidget(m_showCompletedCheck);
    controls->addStretch();
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setPlaceholderText(tr("Filter tasks..."));
    m_filterEdit->setClearButtonEnabled(true);
    m_filterEdit->setMaximumWidth(200);
    controls->addWidget(m_filterEdit);
    layout->addLayout(controls);

    m_taskList = new QListWidget(this);
    m_taskList->setWordWrap(true);
    // Sizing every wrapped row of a long list at once would hold the window up after
    // each change of rows; in batches it stays responsive while the rest is sized.
    m_taskList->setLayoutMode(QListView::Batched);
    layout->addWidget(m_taskList);

    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(0);

    connect(m_sortCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &TodosScreen::loadTasks);
    connect(m_showCompletedCheck, &QCheckBox::toggled, this, &TodosScreen::loadTasks);
    connect(m_filterEdit, &QLineEdit::textChanged, this, &TodosScreen::loadTasks);
    connect(m_taskList, &QListWidget::itemChanged, this, &TodosScreen::onItemChanged);
    connect(m_taskList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString noteId = item ? item->data(kNoteIdRole).toString() : QString();
        if (!noteId.isEmpty())
            this->m_state->openNoteInWindow(noteId);
    });
    connect(m_reloadTimer, &QTimer::timeout, this, &TodosScreen::loadTasks);
    // Every save anywhere raises notesChanged: a hidden window leaves the reading until
    // it is shown.
    connect(m_state, &AppState::notesChanged, this, [this] {
        if (isVisible())
            m_reloadTimer->start();
        else
            m_stale = true;
    });
}

void TodosScreen::refresh()
{
    loadTasks();
}

void TodosScreen::showEvent(QShowEvent* event)
{
    if (m_stale)
        loadTasks();
    QWidget::showEvent(event);
}

void TodosScreen::loadTasks()
{
    if (m_writing) {
        m_reloadWanted = true;
        return;
    }
    m_reloadTimer->stop();
    m_reloadWanted = false;
    m_loading = true;
    const QSignalBlocker blocker(m_taskList);

    NoteRepository* notes = m_state->notes();
    m_stale = false;
    bool incrementalFailed = false;
    // Only the notes written since the last reload are read and parsed again: after
    // an autosave, that is the saved note alone.
    NoteRepository::NoteChanges changes = notes ? notes->changesSince(m_seen) : NoteRepository::NoteChanges();
    // The header bar's "Include in To-Dos" turned off takes a note's items off this list.
    QSet<QString> leftOut = notes ? notes->idsLeftOutOfTodos() : QSet<QString>();
    const Options options{m_filterEdit->text().trimmed().toLower(), m_showCompletedCheck->isChecked(),
                          m_sortCombo->currentData().toString() == QLatin1String("alpha")};
    const bool incremental = changes.complete && options == m_shownOptions;

    // The notes whose rows may differ, and the rows they showed.
    QSet<QString> touched;
    for (const qint64 rowid : qAsConst(changes.rowids)) {
        const QString id = m_rowNotes.value(rowid);
        if (!id.isNull())
            touched.insert(id);
    }
    for (const auto& entry : qAsConst(changes.notes))
        touched.insert(entry.second.id);
    for (const QString& id : qAsConst(leftOut)) {
        if (!m_leftOut.contains(id))
            touched.insert(id);
    }
    for (const QString& id : qAsConst(m_leftOut)) {
        if (!leftOut.contains(id))
            touched.insert(id);
    }
    QList<Row> oldRows;
    if (incremental) {
        for (const QString& id : qAsConst(touched))
            appendRowsOf(id, &oldRows);
    }

    if (!changes.complete) {
        m_noteTasks.clear();
        m_rowNotes.clear();
    }
    for (const qint64 rowid : qAsConst(changes.rowids)) {
        const QString id = m_rowNotes.take(rowid);
        if (!id.isNull())
            m_noteTasks.remove(id);
    }
    for (const auto& [rowid, note] : qAsConst(changes.notes)) {
        if (note.isDeleted())
            continue;
        m_rowNotes.insert(rowid, note.id);
        m_noteTasks.insert(note.id, NoteTasks{note.title(), note.canEdit(),
                                              TaskExtractor::extract(note.id, note.body, note.updatedAt)});
    }
    m_seen = changes.now;
    m_leftOut = std::move(leftOut);

    if (incremental) {
        QList<Row> newRows;
        for (const QString& id : qAsConst(touched))
            appendRowsOf(id, &newRows);
        if (!replaceRows(oldRows, newRows))
            incrementalFailed = true;
    }
    if (!incremental || incrementalFailed) {
        m_shownOptions = options;
        QList<Row> rows;
        for (auto entry = m_noteTasks.cbegin(); entry != m_noteTasks.cend(); ++entry)
            appendRowsOf(entry.key(), &rows);
        std::sort(rows.begin(), rows.end(), [this](const Row& a, const Row& b) { return comesBefore(a, b); });
        showRows(rows);
    }
    m_loading = false;
}

void TodosScreen::appendRowsOf(const QString& noteId, QList<Row>* rows) const
{
    const auto note = m_noteTasks.constFind(noteId);
    if (note == m_noteTasks.constEnd() || m_leftOut.contains(noteId))
        return;
    for (const Task& task : note->tasks) {
        if (!m_shownOptions.showCompleted && task.isCompleted)
            continue;
        if (!m_shownOptions.filter.isEmpty() && !task.text.toLower().contains(m_shownOptions.filter))
            continue;
        Row row;
        row.text = note->title.isEmpty() ? task.text : task.text + QStringLiteral("  \u2014 ") + note->title;
        row.noteId = task.noteId;
        row.taskText = task.text;
        row.noteUpdatedAt = task.noteUpdatedAt;
        row.lineIndex = task.lineIndex;
        row.source = task.source;
        // Only a checklist item of a note the user may edit can be ticked here; the
        // others show their state and stay as they are.
        row.checkable = task.source == ChecklistItem && note->editable;
        row.completed = task.isCompleted;
        row.checked = task.isCompleted;
        rows->append(row);
    }
}

// The notes are kept in no order: ties are broken by note and line, so that the same
// notes always give the same list.
bool TodosScreen::comesBefore(const Row& a, const Row& b) const
{
    if (m_shownOptions.alphabetical) {
        const int byText = QString::compare(a.taskText, b.taskText, Qt::CaseInsensitive);
        if (byText != 0)
            return byText < 0;
    }
    if (a.noteUpdatedAt != b.noteUpdatedAt)
        return a.noteUpdatedAt > b.noteUpdatedAt;
    if (a.noteId != b.noteId)
        return a.noteId < b.noteId;
    return a.lineIndex < b.lineIndex;
}

// After a save, the rows the written notes showed are found where the order puts
// them and their new rows put in where the order has them: the rest of the list is
// not looked at. Rows that come back in the same place are changed in place, so an
// autosave that leaves a note's to-dos as they were changes nothing on screen. False
// when a row is not where the order says (the list must then be built again).
bool TodosScreen::replaceRows(QList<Row> oldRows, QList<Row> newRows)
{
    const auto before = [this](const Row& a, const Row& b) { return comesBefore(a, b); };
    std::sort(oldRows.begin(), oldRows.end(), before);
    std::sort(newRows.begin(), newRows.end(), before);
    QList<int> at;
    at.reserve(oldRows.size());
    for (const Row& row : qAsConst(oldRows)) {
        const int found =
            int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), row, before) - m_rows.cbegin());
        if (found >= m_rows.size() || m_rows.at(found).noteId != row.noteId ||
            m_rows.at(found).lineIndex != row.lineIndex || m_rows.at(found).taskText != row.taskText)
            return false;
        at.append(found);
    }

    // The same number of rows in one run whose new rows still fall between its
    // neighbours: changed where they are.
    const int count = int(oldRows.size());
    const bool oneRun = count > 0 && at.last() - at.first() == count - 1;
    if (oneRun && newRows.size() == count) {
        const int first = at.first();
        const bool fits =
            (first == 0 || !before(newRows.first(), m_rows.at(first - 1))) &&
            (first + count == m_rows.size() || !before(m_rows.at(first + count), newRows.last()));
        if (fits) {
            // A row shown anew is sized anew; the row the user is on stays current.
            const int current = m_taskList->currentRow();
            for (int i = 0; i < count; ++i) {
                if (!m_rows.at(first + i).showsAs(newRows.at(i))) {
                    delete m_taskList->takeItem(first + i);
                    m_taskList->insertItem(first + i, newItem(newRows.at(i)));
                }
                m_rows[first + i] = newRows.at(i);
            }
            if (current >= first && current < first + count && m_taskList->currentRow() != current)
                m_taskList->setCurrentRow(current);
            return true;
        }
    }

    // Otherwise out go the old rows, last first, and in come the new ones.
    for (int i = count - 1; i >= 0;) {
        int start = i;
        while (start > 0 && at.at(start - 1) == at.at(start) - 1)
            --start;
        m_taskList->model()->removeRows(at.at(start), i - start + 1);
        m_rows.remove(at.at(start), i - start + 1);
        i = start - 1;
    }
    for (const Row& row : qAsConst(newRows)) {
        const int place =
            int(std::upper_bound(m_rows.cbegin(), m_rows.cend(), row, before) - m_rows.cbegin());
        m_rows.insert(place, row);
        m_taskList->insertItem(place, newItem(row));
    }
    return true;
}

// Changes only the rows that differ from those shown: after a save the list is most
// often the same but for the saved note's rows, and rebuilding tens of thousands of
// wrapped rows would freeze the window at every autosave.
void TodosScreen::showRows(const QList<Row>& rows)
{
    const int oldCount = m_rows.size();
    const int newCount = rows.size();
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[prefix] == rows[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_rows[oldCount - 1 - suffix] == rows[newCount - 1 - suffix])
        ++suffix;
    const int removed = oldCount - prefix - suffix;
    const int added = newCount - prefix - suffix;

    // Rows inserted one by one in the middle each move the rows after them: past a
    // point, building the list afresh is the cheaper way.
    if (2 * (removed + added) > oldCount + newCount) {
        m_taskList->clear();
        for (const Row& row : rows)
            m_taskList->addItem(newItem(row));
    } else {
        if (removed > 0)
            m_taskList->model()->removeRows(prefix, removed);
        for (int i = 0; i < added; ++i)
            m_taskList->insertItem(prefix + i, newItem(rows[prefix + i]));
    }
    m_rows = rows;
}

QListWidgetItem* TodosScreen::newItem(const Row& row)
{
    auto* item = new QListWidgetItem(row.text);
    item->setData(kNoteIdRole, row.noteId);
    item->setData(kLineIndexRole, row.lineIndex);
    item->setData(kSourceRole, row.source);
    item->setData(kTaskTextRole, row.taskText);
    item->setFlags(row.checkable ? item->flags() | Qt::ItemIsUserCheckable
                                 : item->flags() & ~Qt::ItemIsUserCheckable);
    item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    if (row.completed) {
        QFont font = item->font();
        font.setStrikeOut(true);
        item->setFont(font);
        item->setForeground(QColor(QLatin1String(kCompletedColor)));
    }
    return item;
}

void TodosScreen::onItemChanged(QListWidgetItem* item)
{
    if (m_loading || !item)
        return;
    const int at = m_taskList->row(item);
    const bool checked = item->checkState() == Qt::Checked;
    QString problem;
    m_writing = true;
    if (!writeBack(item, checked, &problem)) {
        // Nothing was stored: the row shows the stored state again.
        const QSignalBlocker blocker(m_taskList);
        item->setCheckState(checked ? Qt::Unchecked : Qt::Checked);
    }
    m_writing = false;
    // The next reload compares against what the row shows now.
    if (at >= 0 && at < m_rows.size())
        m_rows[at].checked = item->checkState() == Qt::Checked;
    // The row may be gone from here on: the message box runs the event loop.
    if (m_reloadWanted)
        m_reloadTimer->start();
    if (!problem.isEmpty())
        PlainMessageBox::warning(this, tr("Save Failed"), problem);
}

bool TodosScreen::writeBack(QListWidgetItem* item, bool checked, QString* problem)
{
    NoteRepository* notes = m_state->notes();
    if (!notes || item->data(kSourceRole).toInt() != ChecklistItem)
        return false;
    const QString noteId = item->data(kNoteIdRole).toString();
    const int lineIndex = item->data(kLineIndexRole).toInt();
    const QString text = item->data(kTaskTextRole).toString();

    std::optional<Note> note = notes->getById(noteId);
    if (!note || note->isDeleted() || !note->canEdit())
        return false;
    // What a view of the note holds unsaved goes into the store first, so that the
    // rewrite below starts from it instead of overwriting it.
    if (!m_state->flushPendingEdits(noteId)) {
        *problem = tr("The note has edits that could not be saved, so the to-do was not changed.");
        return false;
    }
    note = notes->getById(noteId);
    if (!note || !lineHoldsTask(*note, lineIndex, text)) {
        m_reloadTimer->start();
        return false;
    }
    const QString body = flipCheckboxInDelta(note->body, lineIndex, checked);
    if (body.isEmpty())
        return false;
    if (body == note->body)
        return true;

    note->body = body;
    note->stampEdit();
    if (!notes->update(*note)) {
        *problem = tr("The to-do could not be saved in its note.");
        return false;
    }
    m_state->emitNoteUpdatedFrom(noteId, this);
    return true;
}
