#include "ScreenFixture.h"

#include "document/Task.h"
#include "screens/TodosScreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A day in the past, so that notes stamped with this time plus some seconds are still older than
// any write a test makes with the current time.
const QDateTime kBase = QDateTime::currentDateTimeUtc().addDays(-1);

QString listOf(const QString& body, int line)
{
    const QJsonArray ops = QJsonDocument::fromJson(body.toUtf8()).array();
    int newlines = 0;
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        if (op.value(QLatin1String("insert")).toString() == QLatin1String("\n")) {
            if (newlines == line)
                return op.value(QLatin1String("attributes"))
                    .toObject()
                    .value(QLatin1String("list"))
                    .toString();
            ++newlines;
        }
    }
    return QStringLiteral("(no such line)");
}

// Everything a row shows or carries, in one line per row.
QStringList rowsOf(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        // The fields are joined into text so that two lists can be compared as string lists. Check
        // states appear as numbers, 0 for unchecked and 2 for checked, and flags as 0 or 1. Each
        // arg() fills the lowest marker left, so a row's text must not itself hold a percent sign
        // followed by a digit.
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                    .arg(item->text())
                    .arg(item->checkState())
                    .arg(bool(item->flags() & Qt::ItemIsUserCheckable))
                    .arg(item->font().strikeOut())
                    .arg(item->foreground().color().name())
                    .arg(item->data(Qt::UserRole).toString())
                    .arg(item->data(Qt::UserRole + 1).toInt())
                    .arg(item->data(Qt::UserRole + 2).toInt());
    }
    return rows;
}

} // namespace

// The write made among many notes before the window reloads.
enum class Change {
    Edited,
    Trashed,
    Restored,
    Purged,
    Added,
    EditedBehindTheBack,
    LeftOutOfTodos,
    SharedToReadOnly
};
// addColumn<Change>() and QFETCH carry the value in a QVariant, which needs the type declared
// here; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Change)

class TestTodosScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    void init();
    void cleanup();

    void listsSortsAndFilters();
    void tickIsWrittenAndTheReloadWaits_data();
    void tickIsWrittenAndTheReloadWaits();
    void rowsThatCannotBeWrittenBack_data();
    void rowsThatCannotBeWrittenBack();
    void refusedWritePutsTheTickBack();
    void tickStoresTheViewsEditsFirst();
    void unsavedEditsThatCannotBeStoredStopTheTick();
    void linesMovedByTheStoredEditsStopTheTick();
    void hiddenWindowWaitsForRefresh();
    void reloadAfterAChangeMatchesAFullRefresh_data();
    void reloadAfterAChangeMatchesAFullRefresh();
    void reloadReadsOnlyTheNotesThatChanged();
    void saveThatKeepsTheTasksKeepsTheRows();
    void doubleClickOpensTheNote();

private:
    QStringList rowTexts() const;
    QListWidgetItem* row(const QString& text) const;

    HubFixture m_fx;
    std::unique_ptr<TodosScreen> m_screen;
    // This pointer and the three below belong to the screen. They dangle once cleanup() resets it
    // and are set again by the next init().
    QListWidget* m_list = nullptr;
    QComboBox* m_sort = nullptr;
    QCheckBox* m_showCompleted = nullptr;
    QLineEdit* m_filter = nullptr;
    QStringList m_opened;
};

void TestTodosScreen::init()
{
    QVERIFY(m_fx.open());
    m_opened.clear();
    m_fx.hub->setNoteWindowFactory([this](AppState*, const QString& id) -> QWidget* {
        m_opened << id;
        return nullptr;
    });
    m_screen = std::make_unique<TodosScreen>(m_fx.hub.get());
    // findChild() gives the first child of the type, so these lookups rely on the window having
    // one widget of each kind that matters here.
    m_list = m_screen->findChild<QListWidget*>();
    m_sort = m_screen->findChild<QComboBox*>();
    m_showCompleted = m_screen->findChild<QCheckBox*>();
    m_filter = m_screen->findChild<QLineEdit*>();
    QVERIFY(m_list && m_sort && m_showCompleted && m_filter);
}

void TestTodosScreen::cleanup()
{
    // The screen was built on the hub, so it goes before the fixture is closed.
    m_screen.reset();
    m_fx.close();
}

QStringList TestTodosScreen::rowTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->text();
    return texts;
}

// Finds a row by the start of its text, since the note's title may follow the task: "Dishes" finds
// the row "Dishes", a dash and "Chores". With several matches the topmost wins, and without one
// the result is null. The pointer may not outlive a reload, so tests call this again after the
// event loop has run.
QListWidgetItem* TestTodosScreen::row(const QString& text) const
{
    const QList<QListWidgetItem*> found = m_list->findItems(text, Qt::MatchStartsWith);
    return found.isEmpty() ? nullptr : found.first();
}

void TestTodosScreen::listsSortsAndFilters()
{
    NoteSpec groceries{linesBody({{"Groceries", ""}, {"Buy milk", "unchecked"}, {"Eggs", "checked"}})};
    groceries.updatedAt = kBase.addSecs(20);
    NoteSpec work{linesBody({{"Work", ""}, {"- [ ] Send report", ""}, {"TODO: call Bob", ""}})};
    work.updatedAt = kBase.addSecs(10);
    NoteSpec untitled{linesBody({{"", ""}, {"Water plants", "unchecked"}})};
    untitled.updatedAt = kBase;
    m_fx.addNote(groceries);
    const QString workId = m_fx.addNote(work);
    m_fx.addNote(untitled);

    // The checks below depend on these two defaults, which set the order and hide "Eggs".
    QCOMPARE(m_sort->currentText(), QStringLiteral("Note Updated"));
    QVERIFY(!m_showCompleted->isChecked());
    m_screen->refresh();
    // Newest note first; completed items hidden; no dash without a title.
    QStringList texts = rowTexts();
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.first(), QString::fromUtf8("Buy milk  \u2014 Groceries"));
    // Both tasks come from the same note and so share its time. Their order is left open by
    // comparing rows 1 and 2 as a set.
    QCOMPARE(QSet<QString>(texts.begin() + 1, texts.begin() + 3),
             (QSet<QString>{QString::fromUtf8("Send report  \u2014 Work"),
                            QString::fromUtf8("call Bob  \u2014 Work")}));
    QCOMPARE(texts.last(), QStringLiteral("Water plants"));
    // Only checklist items can be ticked; every row shows its state.
    QVERIFY(row(QStringLiteral("Buy milk"))->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(row(QStringLiteral("Send report"))->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(!(row(QStringLiteral("call Bob"))->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(row(QStringLiteral("Send report"))->checkState(), Qt::Unchecked);

    m_showCompleted->setChecked(true);
    QListWidgetItem* eggs = row(QStringLiteral("Eggs"));
    QVERIFY(eggs);
    QCOMPARE(eggs->checkState(), Qt::Checked);
    QVERIFY(eggs->font().strikeOut());
    QCOMPARE(eggs->foreground().color(), QColor(QStringLiteral("#9E9E9E")));
    QVERIFY(!row(QStringLiteral("Buy milk"))->font().strikeOut());

    m_sort->setCurrentIndex(1);
    QCOMPARE(m_sort->currentData().toString(), QStringLiteral("alpha"));
    // The four rows from before plus "Eggs". "call Bob" comes second, between "Buy milk" and
    // "Eggs", which shows that case is ignored: by character code its small c would put it after
    // "Water plants".
    QCOMPARE(rowTexts().size(), 5);
    QVERIFY(rowTexts().at(0).startsWith(QLatin1String("Buy milk")));
    QVERIFY(rowTexts().at(1).startsWith(QLatin1String("call Bob")));
    QVERIFY(rowTexts().at(2).startsWith(QLatin1String("Eggs")));
    QCOMPARE(rowTexts().at(4), QStringLiteral("Water plants"));

    // The filter ignores blanks and case and looks at the task's own text only.
    m_filter->setText(QStringLiteral("  MILK "));
    QCOMPARE(rowTexts(), QStringList{QString::fromUtf8("Buy milk  \u2014 Groceries")});
    m_filter->setText(QStringLiteral("groceries"));
    QVERIFY(rowTexts().isEmpty());
    m_filter->clear();

    // A note whose "Include in To-Dos" is off keeps its items out.
    QVERIFY(m_fx.notes()->setIncludeInTodos(workId, false));
    m_screen->refresh();
    // Five rows less the two from "Work" leave "Buy milk", "Eggs" and "Water plants", as completed
    // items are still shown.
    QCOMPARE(rowTexts().size(), 3);
    QVERIFY(!row(QStringLiteral("Send report")));
}

void TestTodosScreen::tickIsWrittenAndTheReloadWaits_data()
{
    QTest::addColumn<bool>("tick");
    QTest::newRow("ticking") << true;
    QTest::newRow("unticking") << false;
}

// Ticks or unticks "Dishes" and checks the two stages apart: first the stored note, with the list
// still as it was, then the list after its reload.
void TestTodosScreen::tickIsWrittenAndTheReloadWaits()
{
    QFETCH(bool, tick);
    NoteSpec wanted{
        linesBody({{"Chores", ""}, {"Dishes", tick ? "unchecked" : "checked"}, {"Laundry", "unchecked"}})};
    wanted.updatedAt = kBase;
    const QString id = m_fx.addNote(wanted);
    // The unticking case starts from a completed item, which has no row to untick unless completed
    // items are shown.
    m_showCompleted->setChecked(!tick);
    m_screen->show();
    m_screen->refresh();
    const Note before = m_fx.stored(id);

    QSignalSpy updated(m_fx.hub.get(), &AppState::noteUpdatedExternally);
    QListWidgetItem* item = row(QStringLiteral("Dishes"));
    QVERIFY(item);
    const int rows = m_list->count();
    // The change signal is delivered inside this call, so the write has already happened when it
    // returns, while a reload posted to the event loop has not.
    item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);

    // The write is done; the list is not rebuilt under the row that was ticked.
    QCOMPARE(m_list->count(), rows);
    QVERIFY(m_list->row(item) >= 0);
    const Note after = m_fx.stored(id);
    QCOMPARE(listOf(after.body, 1), tick ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    // The neighbouring item must keep its state: only the ticked line may change.
    QCOMPARE(listOf(after.body, 2), QStringLiteral("unchecked"));
    QCOMPARE(after.version, before.version + 1);
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    // The comparison is strict and holds because the note was stored with a time a day back.
    QVERIFY(after.updatedAt > before.updatedAt);
    QCOMPARE(after.modifiedAt, after.updatedAt);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toString(), id);
    // The second argument is the window that made the write.
    QCOMPARE(updated.at(0).at(1).value<QObject*>(), m_screen.get());

    // The reload follows from the event loop: a ticked item leaves the list while
    // completed items are hidden; an unticked one stays, no longer struck out.
    if (tick) {
        // Two rows at first, "Dishes" and "Laundry"; only "Laundry" is left after the reload.
        QTRY_COMPARE(m_list->count(), rows - 1);
        QVERIFY(!row(QStringLiteral("Dishes")));
    } else {
        // The row is looked up afresh on each try, since the reload may have replaced the item,
        // and tested for null before its font is read.
        QTRY_VERIFY(row(QStringLiteral("Dishes")) && !row(QStringLiteral("Dishes"))->font().strikeOut());
        QCOMPARE(row(QStringLiteral("Dishes"))->checkState(), Qt::Unchecked);
    }
}

void TestTodosScreen::rowsThatCannotBeWrittenBack_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("checkable");
    const QString checklist = linesBody({{"Trip", ""}, {"Passport", "unchecked"}});
    // In this row and the next the task is only text: its line has no "list" attribute that a tick
    // could change.
    QTest::newRow("markdown task") << linesBody({{"Trip", ""}, {"- [ ] Passport", ""}}) << ""
                                   << "" << false;
    QTest::newRow("TODO line") << linesBody({{"Trip", ""}, {"TODO: Passport", ""}}) << ""
                               << "" << false;
    QTest::newRow("another's note to read only") << checklist << "friend-1"
                                                 << "view" << false;
    // This one is offered as checkable, yet its tick is undone as well: the newline carrying the
    // attribute sits in the same insert as "Passport" instead of in one of its own.
    QTest::newRow("newline inside a longer insert")
        << R"([{"insert":"Trip\n"},{"insert":"Passport\n","attributes":{"list":"unchecked"}}])"
        << ""
        << "" << true;
}

void TestTodosScreen::rowsThatCannotBeWrittenBack()
{
    QFETCH(QString, body);
    QFETCH(QString, owner);
    QFETCH(QString, permission);
    QFETCH(bool, checkable);
    NoteSpec wanted{body};
    wanted.ownerId = owner;
    wanted.permission = permission;
    const QString id = m_fx.addNote(wanted);
    m_screen->show();
    m_screen->refresh();
    QListWidgetItem* item = row(QStringLiteral("Passport"));
    QVERIFY(item);
    QCOMPARE(bool(item->flags() & Qt::ItemIsUserCheckable), checkable);

    // A change that reaches the row anyway is undone and nothing is written.
    const Note before = m_fx.stored(id);
    QSignalSpy updated(m_fx.hub.get(), &AppState::noteUpdatedExternally);
    // The checkable flag limits only what a user can do; code can set the state regardless, which
    // is how the change gets to rows that are not checkable.
    item->setCheckState(Qt::Checked);
    // Read straight away, so the state has to be put back within the call above and not by a later
    // reload.
    QCOMPARE(item->checkState(), Qt::Unchecked);
    QCOMPARE(m_fx.stored(id).body, before.body);
    QCOMPARE(m_fx.stored(id).version, before.version);
    QCOMPARE(updated.count(), 0);
}

void TestTodosScreen::refusedWritePutsTheTickBack()
{
    const QString id = m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}}));
    // From here on the store rejects updates of this one note. It has to follow addNote(), which
    // supplies the id.
    QVERIFY(m_fx.refuse(QStringLiteral("UPDATE"), QStringLiteral("notes"), QStringLiteral("id"), id));
    m_screen->show();
    m_screen->refresh();
    const QString body = m_fx.stored(id).body;

    QList<BoxSeen> seen;
    // The warning opens during setCheckState(), so its answer must be ready beforehand; otherwise
    // the box would wait for a user. What it showed is kept in seen.
    const BoxAnswerer answers(&seen, {QMessageBox::Ok});
    QSignalSpy updated(m_fx.hub.get(), &AppState::noteUpdatedExternally);
    row(QStringLiteral("Dishes"))->setCheckState(Qt::Checked);

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Save Failed"));
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(row(QStringLiteral("Dishes"))->checkState(), Qt::Unchecked);
    QCOMPARE(m_fx.stored(id).body, body);
    QCOMPARE(updated.count(), 0);
}

void TestTodosScreen::tickStoresTheViewsEditsFirst()
{
    const QString id = m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}}));
    // An editor open on the same note and hub. Its typing stays unsaved until something asks for
    // it, so the store and the view differ when the row is ticked.
    EditingView view(m_fx.hub.get(), id);
    m_screen->show();
    m_screen->refresh();
    view.type(QStringLiteral("Weekend "));
    QVERIFY(view.editor.isModified());

    row(QStringLiteral("Dishes"))->setCheckState(Qt::Checked);

    // Ticking the old stored body would lose "Weekend " or clash with it, so the edits are stored
    // first and the tick is applied to the result. From version 1 that makes 3.
    const Note stored = m_fx.stored(id);
    QCOMPARE(plainText(stored.body), QStringLiteral("Weekend Chores\nDishes\n"));
    QCOMPARE(listOf(stored.body, 1), QStringLiteral("checked"));
    // One version for the stored edits, one for the tick.
    QCOMPARE(stored.version, 3);
    // The view shows both: its typing and the tick.
    QCOMPARE(plainText(view.editor.saveToDelta()), plainText(stored.body));
    QCOMPARE(listOf(view.editor.saveToDelta(), 1), QStringLiteral("checked"));
}

void TestTodosScreen::unsavedEditsThatCannotBeStoredStopTheTick()
{
    const QString id = m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}}));
    // Stands for a view whose save fails. It is the context object of the connection, so the
    // handler is disconnected when this goes out of scope at the end of the test.
    QObject failingView;
    connect(m_fx.hub.get(), &AppState::pendingEditsFlushRequested, &failingView,
            [this](const QString&) { m_fx.hub->reportPendingEditsNotSaved(); });
    m_screen->show();
    m_screen->refresh();
    const Note before = m_fx.stored(id);

    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Ok});
    row(QStringLiteral("Dishes"))->setCheckState(Qt::Checked);

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text,
             QStringLiteral("The note has edits that could not be saved, so the to-do was not changed."));
    QCOMPARE(m_fx.stored(id).body, before.body);
    QCOMPARE(m_fx.stored(id).version, before.version);
    // Waits until there is a row, because the next line uses the pointer without a check.
    QTRY_VERIFY(row(QStringLiteral("Dishes")));
    QCOMPARE(row(QStringLiteral("Dishes"))->checkState(), Qt::Unchecked);
}

void TestTodosScreen::linesMovedByTheStoredEditsStopTheTick()
{
    const QString id = m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}, {"", ""}}));
    EditingView view(m_fx.hub.get(), id);
    m_screen->show();
    m_screen->refresh();
    // A line typed above moves "Dishes" down by one once it is stored.
    view.type(QStringLiteral("Saturday"), true);

    row(QStringLiteral("Dishes"))->setCheckState(Qt::Checked);

    const Note stored = m_fx.stored(id);
    QCOMPARE(plainText(stored.body), QStringLiteral("Saturday\nChores\nDishes\n\n"));
    // Nothing ticked at the old line number, nor at the new one.
    QCOMPARE(listOf(stored.body, 1), QString());
    QCOMPARE(listOf(stored.body, 2), QStringLiteral("unchecked"));
    QCOMPARE(row(QStringLiteral("Dishes"))->checkState(), Qt::Unchecked);
    // The list is read again and can be ticked from there.
    QTRY_VERIFY(row(QStringLiteral("Dishes")) &&
                row(QStringLiteral("Dishes"))->text().endsWith(QLatin1String("Saturday")));
    row(QStringLiteral("Dishes"))->setCheckState(Qt::Checked);
    QCOMPARE(listOf(m_fx.stored(id).body, 2), QStringLiteral("checked"));
}

// The window starts out never shown. An explicit refresh() fills it all the same, while writes
// alone leave the list as it is until it is shown.
void TestTodosScreen::hiddenWindowWaitsForRefresh()
{
    m_screen->refresh();
    QCOMPARE(m_list->count(), 0);
    m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}}));
    // Gives a queued reload the chance to run; the count staying at 0 shows that none touched the
    // list.
    QCoreApplication::processEvents();
    QCOMPARE(m_list->count(), 0);
    m_screen->refresh();
    QCOMPARE(m_list->count(), 1);

    // A change made while hidden is read when the window shows, without a refresh.
    m_screen->hide();
    m_fx.addNote(linesBody({{"Garden", ""}, {"Mow", "unchecked"}}));
    QCOMPARE(m_list->count(), 1);
    m_screen->show();
    QCOMPARE(m_list->count(), 2);
}

void TestTodosScreen::reloadAfterAChangeMatchesAFullRefresh_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("alphabetical");
    QTest::newRow("a note edited") << Change::Edited << false;
    QTest::newRow("a note edited, alphabetical") << Change::Edited << true;
    QTest::newRow("a note trashed") << Change::Trashed << false;
    QTest::newRow("a note restored") << Change::Restored << false;
    QTest::newRow("a note purged") << Change::Purged << false;
    QTest::newRow("a note added") << Change::Added << false;
    QTest::newRow("a note edited by another program") << Change::EditedBehindTheBack << false;
    QTest::newRow("a note left out of the to-dos") << Change::LeftOutOfTodos << false;
    QTest::newRow("a note shared with me to read only") << Change::SharedToReadOnly << false;
}

// Makes one write of the given kind while the window is open and expects its rows to end up equal
// to those of a second window that reads everything. A reload that misses a removed, moved or
// altered row fails here, whatever shortcut it takes.
void TestTodosScreen::reloadAfterAChangeMatchesAFullRefresh()
{
    QFETCH(Change, change);
    QFETCH(bool, alphabetical);
    QStringList ids;
    // Each note gives four rows, and the last one starts in the trash, so the list begins with 5
    // times 4, or 20 rows. The times are 10 seconds apart.
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i);
        NoteSpec wanted{linesBody({{"Note " + n, ""},
                                   {"Open " + n, "unchecked"},
                                   {"Done " + n, "checked"},
                                   {"- [ ] Markdown " + n, ""},
                                   {"TODO: prefix " + n, ""}})};
        wanted.updatedAt = kBase.addSecs(10 * i);
        wanted.trashed = i == 5;
        ids << m_fx.addNote(wanted);
    }
    m_showCompleted->setChecked(true);
    m_sort->setCurrentIndex(alphabetical ? 1 : 0);
    m_screen->show();
    m_screen->refresh();
    const QStringList before = rowsOf(m_list);

    // One write among many, as a save makes it; the window reloads from the event loop.
    const QString target = ids[2];
    switch (change) {
    case Change::Edited: {
        Note note = m_fx.stored(target);
        // Title, state and number of tasks all change at once: one task is completed, one is new
        // and three are gone. The new time also moves the note to the top when sorting by update.
        note.body = linesBody({{"Note 2, renamed", ""}, {"Open 2", "checked"}, {"New 2", "unchecked"}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        note.modifiedAt = note.updatedAt;
        note.version += 1;
        QVERIFY(m_fx.notes()->update(note));
        break;
    }
    case Change::Trashed:
        QVERIFY(m_fx.notes()->softDelete(target));
        break;
    case Change::Restored:
        // The only note that was trashed at the start; its rows have to be inserted, not just
        // altered.
        QVERIFY(m_fx.notes()->restore(ids[5]));
        break;
    case Change::Purged:
        QVERIFY(m_fx.notes()->hardDelete(target));
        break;
    case Change::Added: {
        NoteSpec added{linesBody({{"Added", ""}, {"Fresh task", "unchecked"}})};
        // Between note 2 at 20 seconds and note 3 at 30, so the new row belongs in the middle of
        // the list and not at an end.
        added.updatedAt = kBase.addSecs(25);
        m_fx.addNote(added);
        break;
    }
    case Change::EditedBehindTheBack: {
        // Same version and times; it shows with the next save of any note.
        QVERIFY(m_fx.exec(QStringLiteral("UPDATE notes SET body = replace(body, 'Open 2', 'Shut 2') "
                                         "WHERE id = '%1'")
                              .arg(target)));
        Note other = m_fx.stored(ids[0]);
        // Only the version differs, so note 0 keeps its rows and place, and the one visible
        // difference has to come from note 2.
        other.version += 1;
        QVERIFY(m_fx.notes()->update(other));
        break;
    }
    case Change::LeftOutOfTodos: {
        // The setting shows with the next save of any note.
        QVERIFY(m_fx.notes()->setIncludeInTodos(target, false));
        Note other = m_fx.stored(ids[0]);
        other.updatedAt = QDateTime::currentDateTimeUtc();
        other.version += 1;
        QVERIFY(m_fx.notes()->update(other));
        break;
    }
    case Change::SharedToReadOnly: {
        Note note = m_fx.stored(target);
        note.ownerId = QStringLiteral("friend-1");
        // The body, version and times stay the same. What differs is the checkable field in
        // rowsOf(), which goes from 1 to 0 for the checklist items of this note.
        note.permission = QStringLiteral("view");
        QVERIFY(m_fx.notes()->update(note));
        break;
    }
    }

    TodosScreen fresh(m_fx.hub.get());
    // The fresh window starts with the defaults, so it needs the same two settings as m_screen for
    // the rows to be comparable.
    fresh.findChild<QCheckBox*>()->setChecked(true);
    fresh.findChild<QComboBox*>()->setCurrentIndex(alphabetical ? 1 : 0);
    fresh.refresh();
    const QStringList expected = rowsOf(fresh.findChild<QListWidget*>());
    // Without a visible difference the last comparison could pass on the old rows, with no reload
    // at all.
    QVERIFY(expected != before);
    QTRY_COMPARE(rowsOf(m_list), expected);
}

void TestTodosScreen::reloadReadsOnlyTheNotesThatChanged()
{
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        NoteSpec wanted{linesBody({{QStringLiteral("Note %1").arg(i), ""}, {"Dishes", "unchecked"}})};
        wanted.updatedAt = kBase.addSecs(10 * i);
        ids << m_fx.addNote(wanted);
    }
    m_screen->show();
    m_screen->refresh();
    QCOMPARE(m_list->count(), 5);

    // Behind the store's back and with the file's change log held off, every body is
    // given another text: only a note read again shows its new text.
    const QString createTrigger =
        m_fx.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'note_changes_au'"))
            .toString();
    // An empty text would mean that no trigger has this name, and the steps below would prove
    // nothing.
    QVERIFY(!createTrigger.isEmpty());
    QVERIFY(m_fx.exec(QStringLiteral("DROP TRIGGER note_changes_au")));
    QVERIFY(m_fx.exec(QStringLiteral("UPDATE notes SET body = replace(body, 'Dishes', 'Dusted')")));
    // Has to be back before the save below, so that this one change is logged as usual.
    QVERIFY(m_fx.exec(createTrigger));
    // The body read here already says "Dusted", so the save stores that text along with a newer
    // time.
    Note saved = m_fx.stored(ids[1]);
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    saved.version += 1;
    QVERIFY(m_fx.notes()->update(saved));

    // The saved note is now the newest, so its row coming first tells that the reload has
    // happened.
    QTRY_COMPARE(m_list->item(0)->data(Qt::UserRole).toString(), ids[1]);
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->data(Qt::UserRole + 3).toString();
    // One note was read again and four rows still show the text from the first read, although the
    // file says "Dusted" for all five.
    QCOMPARE(texts, QStringList({"Dusted", "Dishes", "Dishes", "Dishes", "Dishes"}));

    // A window that never read the notes sees what is stored.
    TodosScreen fresh(m_fx.hub.get());
    fresh.refresh();
    QListWidget* freshList = fresh.findChild<QListWidget*>();
    QCOMPARE(freshList->findItems(QStringLiteral("Dusted"), Qt::MatchStartsWith).size(), 5);
}

// An autosave changes only the rows of the saved note, and of those only the ones
// that show something else; the row the user is on stays current.
void TestTodosScreen::saveThatKeepsTheTasksKeepsTheRows()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        NoteSpec wanted{linesBody(
            {{QStringLiteral("Note %1").arg(i), ""}, {"Dishes", "unchecked"}, {"Laundry", "unchecked"}})};
        wanted.updatedAt = kBase.addSecs(10 * i);
        ids << m_fx.addNote(wanted);
    }
    m_screen->show();
    m_screen->refresh();
    QCOMPARE(m_list->count(), 6);
    // The item objects themselves are kept, because a rebuilt list could show the same texts and
    // still have lost the user's place.
    QList<QListWidgetItem*> items;
    for (int i = 0; i < m_list->count(); ++i)
        items << m_list->item(i);
    // The second row of the newest note, so the current row is one of those that the save below
    // alters.
    m_list->setCurrentRow(1);

    // The newest note is saved again with a word more in its first line.
    Note top = m_fx.stored(ids[2]);
    top.body = linesBody({{"Note 2 and more", ""}, {"Dishes", "unchecked"}, {"Laundry", "unchecked"}});
    top.updatedAt = QDateTime::currentDateTimeUtc();
    top.version += 1;
    QVERIFY(m_fx.notes()->update(top));
    QTRY_VERIFY(m_list->item(0)->text().endsWith(QStringLiteral("Note 2 and more")));
    // Rows 2 to 5 belong to the other two notes and must be the very same objects as before.
    for (int i = 2; i < m_list->count(); ++i)
        QCOMPARE(m_list->item(i), items[i]);
    QCOMPARE(m_list->currentRow(), 1);

    // Its to-dos as they were, the title too: no row changes at all.
    top = m_fx.stored(ids[2]);
    // One second ahead, so the time is later than that of the previous save even if both fall in
    // the same millisecond. The note is already on top, so its place does not change.
    top.updatedAt = QDateTime::currentDateTimeUtc().addSecs(1);
    top.version += 1;
    const QListWidgetItem* first = m_list->item(0);
    QVERIFY(m_fx.notes()->update(top));
    // No visible change is expected that could be waited for, so the event loop simply gets a
    // short time to run the reload.
    QTest::qWait(20);
    QCOMPARE(m_list->item(0), first);
    QCOMPARE(m_list->item(1), m_list->currentItem());
}

void TestTodosScreen::doubleClickOpensTheNote()
{
    const QString id = m_fx.addNote(linesBody({{"Chores", ""}, {"Dishes", "unchecked"}}));
    m_screen->refresh();
    // The signal is emitted directly, so no mouse event is needed and the window can stay hidden;
    // the id then arrives through the window factory.
    emit m_list->itemDoubleClicked(m_list->item(0));
    QCOMPARE(m_opened, QStringList{id});
}

// Makes the QApplication that the widgets need and runs the slots. The moc file is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestTodosScreen)
#include "tst_todosscreen.moc"
