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
    const QList<NoteRepository::ListStamp> live =
        notes ? notes->listStamps(NoteRepository::ListKind::Live) : QList<NoteRepository::ListStamp>();
    // The header bar's "Include in To-Dos" turned off takes a note's items off this list.
    const QSet<QString> leftOut = notes ? notes->idsLeftOutOfTodos() : QSet<QString>();

    // Notes whose row is as it was keep what was taken from them; the others are read
    // and parsed again.
    QHash<QString, NoteTasks> known;
    known.reserve(live.size());
    QHash<QString, QString> changed;
    for (const NoteRepository::ListStamp& row : live) {
        auto cached = m_noteTasks.find(row.id);
        if (cached != m_noteTasks.end() && cached->stamp == row.stamp)
            known.insert(row.id, std::move(*cached));
        else
            changed.insert(row.id, row.stamp);
    }
    if (!changed.isEmpty()) {
        for (const Note& note : notes->getByIds(changed.keys())) {
            // Trashed between the two reads: left out now, seen again next time.
            if (note.isDeleted())
                continue;
            known.insert(note.id, NoteTasks{changed.value(note.id), note.title(), note.canEdit(),
                                            TaskExtractor::extract(note.id, note.body, note.updatedAt)});
        }
    }
    m_noteTasks = std::move(known);

    QList<Task> tasks;
    for (const NoteRepository::ListStamp& row : live) {
        if (leftOut.contains(row.id))
            continue;
        const auto entry = m_noteTasks.constFind(row.id);
        if (entry != m_noteTasks.constEnd())
            tasks.append(entry->tasks);
    }

    const QString filter = m_filterEdit->text().trimmed().toLower();
    const bool showCompleted = m_showCompletedCheck->isChecked();
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [&](const Task& task) {
                                   if (!showCompleted && task.isCompleted)
                                       return true;
                                   return !filter.isEmpty() && !task.text.toLower().contains(filter);
                               }),
                tasks.end());

    if (m_sortCombo->currentData().toString() == QLatin1String("alpha")) {
        std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
            return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
        });
    } else {
        std::sort(tasks.begin(), tasks.end(),
                  [](const Task& a, const Task& b) { return a.noteUpdatedAt > b.noteUpdatedAt; });
    }

    QList<Row> rows;
    rows.reserve(tasks.size());
    for (const Task& task : qAsConst(tasks)) {
        const NoteTasks& note = m_noteTasks[task.noteId];
        Row row;
        row.text = note.title.isEmpty() ? task.text : task.text + QStringLiteral("  \u2014 ") + note.title;
        row.noteId = task.noteId;
        row.taskText = task.text;
        row.lineIndex = task.lineIndex;
        row.source = task.source;
        // Only a checklist item of a note the user may edit can be ticked here; the
        // others show their state and stay as they are.
        row.checkable = task.source == ChecklistItem && note.editable;
        row.completed = task.isCompleted;
        row.checked = task.isCompleted;
        rows.append(row);
    }
    showRows(rows);
    m_loading = false;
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
