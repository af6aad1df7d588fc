#pragma once

#include "core/NoteChangeLog.h"
#include "document/Task.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class AppState;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;

// The to-do window: the to-do items of every live note, sorted, filtered and with
// completed ones hidden on request. Ticking a checklist item writes it back into its
// note; a double-click opens the note in its own window.
class TodosScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TodosScreen(AppState* state, QWidget* parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onItemChanged(QListWidgetItem* item);

private:
    void loadTasks();
    // What one row of the list shows and carries.
    struct Row {
        QString text;
        QString noteId;
        QString taskText;
        QDateTime noteUpdatedAt;
        int lineIndex = 0;
        int source = 0;
        bool checkable = false;
        bool completed = false;
        bool checked = false;
        // Whether the two rows show the same and carry the same to a tick.
        bool showsAs(const Row& other) const
        {
            return text == other.text && noteId == other.noteId && taskText == other.taskText &&
                   lineIndex == other.lineIndex && source == other.source && checkable == other.checkable &&
                   completed == other.completed && checked == other.checked;
        }
        bool operator==(const Row& other) const
        {
            return showsAs(other) && noteUpdatedAt == other.noteUpdatedAt;
        }
    };
    // What the list is shown with: rows are kept in this filter and order.
    struct Options {
        QString filter;
        bool showCompleted = false;
        bool alphabetical = false;
        bool operator==(const Options& other) const
        {
            return filter == other.filter && showCompleted == other.showCompleted &&
                   alphabetical == other.alphabetical;
        }
    };
    void appendRowsOf(const QString& noteId, QList<Row>* rows) const;
    bool comesBefore(const Row& a, const Row& b) const;
    bool replaceRows(QList<Row> oldRows, QList<Row> newRows);
    void showRows(const QList<Row>& rows);
    static QListWidgetItem* newItem(const Row& row);
    // Writes the new state of a ticked row; false when nothing was written, with the
    // message for the user in `problem` when there is one.
    bool writeBack(QListWidgetItem* item, bool checked, QString* problem);

    AppState* const m_state;
    QComboBox* m_sortCombo = nullptr;
    QCheckBox* m_showCompletedCheck = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QListWidget* m_taskList = nullptr;
    bool m_loading = false;
    // A reload asked for by a note change runs from the event loop, never inside the
    // change signal: that signal may come from this screen's own write, made while the
    // list is delivering the tick of a row that the reload would delete.
    QTimer* m_reloadTimer = nullptr;
    // True while a tick is being written back: views answering the request to store
    // their edits may run the event loop, and a reload then would delete the row, so
    // it waits until the write is over.
    bool m_writing = false;
    bool m_reloadWanted = false;

    // What each live note gives the list, by note id, and the note stored in each row
    // of the notes file, kept up to the point of the change log last read: a reload
    // reads and parses again only the notes written since.
    struct NoteTasks {
        QString title;
        bool editable = false;
        QList<Task> tasks;
    };
    QHash<QString, NoteTasks> m_noteTasks;
    QHash<qint64, QString> m_rowNotes;
    NoteChangeLog::Point m_seen;
    QSet<QString> m_leftOut;
    Options m_shownOptions;
    // The rows the list shows, in its order.
    QList<Row> m_rows;
    // A change came while the window was hidden: it is read when the window shows.
    bool m_stale = false;
};
