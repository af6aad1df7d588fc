/*
 * Drives a SharedScreen in its two modes against a hub that is opened before and closed after each
 * test run, data rows included. Notes go in through the fixture, and the checks read the screen's
 * own list and label, found as child widgets. One test follows a note from its arrival through an
 * edit to the trash while the window is shown, hidden and shown again. The other sends keys to the
 * list and reads the ids collected by the window factory.
 */
#include "ScreenFixture.h"

#include "screens/NoteListWidget.h"
#include "screens/SharedScreen.h"

#include <QLabel>
#include <QtTest>

class TestSharedScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    void init();
    void cleanup();

    void emptyUntilANoteArrives_data();
    void emptyUntilANoteArrives();
    void returnOpensAndSelectionFollows();

private:
    HubFixture m_fx;
    QStringList m_opened;
};

void TestSharedScreen::init()
{
    QVERIFY(m_fx.open());
    m_opened.clear();
    // A request for a note's window lands here: the id is recorded and no window is made, so a
    // test can read m_opened instead of looking for a window.
    m_fx.hub->setNoteWindowFactory([this](AppState*, const QString& id) -> QWidget* {
        m_opened << id;
        return nullptr;
    });
}

void TestSharedScreen::cleanup()
{
    m_fx.close();
}

void TestSharedScreen::emptyUntilANoteArrives_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("emptyText");
    QTest::newRow("shared with me") << int(SharedScreen::SharedWithMe)
                                    << "No notes have been shared with you yet.";
    QTest::newRow("shared by me") << int(SharedScreen::SharedByMe) << "You haven't shared any notes yet.";
}

void TestSharedScreen::emptyUntilANoteArrives()
{
    QFETCH(int, mode);
    QFETCH(QString, emptyText);
    const bool withMe = mode == SharedScreen::SharedWithMe;
    SharedScreen screen(m_fx.hub.get(), SharedScreen::Mode(mode));
    auto* list = screen.findChild<NoteListWidget*>();
    auto* label = screen.findChild<QLabel*>();
    QVERIFY(list && label);
    QCOMPARE(label->text(), emptyText);
    QVERIFY(!label->isEnabled());

    // Notes of the other kind, a plain note and a trashed shared note are not listed.
    m_fx.addNote(QStringLiteral(R"([{"insert":"Plain\n"}])"));
    NoteSpec other{QStringLiteral(R"([{"insert":"Other kind\n"}])")};
    if (withMe)
        other.isShared = true;
    else
        other.ownerId = QStringLiteral("friend-1");
    m_fx.addNote(other);
    NoteSpec trashed{QStringLiteral(R"([{"insert":"Trashed\n"}])")};
    trashed.trashed = true;
    // Sharing and owner fit the mode under test, so only the trashed flag can keep this note out.
    trashed.isShared = !withMe;
    trashed.ownerId = withMe ? QStringLiteral("friend-1") : QString();
    m_fx.addNote(trashed);

    screen.show();
    screen.refresh();
    // isVisible() is true only while the parent window is shown as well, so these checks have to
    // come after show().
    QVERIFY(label->isVisible());
    QVERIFY(!list->isVisible());

    // A write that adds a shared note (a sync, say) shows the list without a refresh.
    NoteSpec shared{QStringLiteral(R"([{"insert":"Shopping\nmilk\n"}])")};
    shared.isShared = !withMe;
    shared.ownerId = withMe ? QStringLiteral("friend-1") : QString();
    shared.permission = withMe ? QStringLiteral("view") : QString();
    const QString id = m_fx.addNote(shared);
    QVERIFY(list->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->rowIndex(0).data(NoteListWidget::kNoteIdRole).toString(), id);
    // The rows name no notebook.
    QCOMPARE(list->rowIndex(0).data(NoteListWidget::kNotebookNameRole).toString(), QString());

    // A hidden window catches up with the writes when it is shown again.
    screen.hide();
    Note changed = m_fx.stored(id);
    changed.body = linesBody({{"Shopping list", ""}, {"milk, eggs", ""}});
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_fx.notes()->update(changed));
    screen.show();
    // Checked with no pass of the event loop after show(), so the rows have to be current by the
    // time show() returns.
    QCOMPARE(list->rowIndex(0).data(NoteListWidget::kTitleRole).toString(), QStringLiteral("Shopping list"));
    QVERIFY(m_fx.notes()->softDelete(id));
    QCOMPARE(list->count(), 0);
    QVERIFY(label->isVisible());
}

void TestSharedScreen::returnOpensAndSelectionFollows()
{
    NoteSpec wanted{QStringLiteral(R"([{"insert":"From a friend\n"}])")};
    wanted.ownerId = QStringLiteral("friend-1");
    wanted.permission = QStringLiteral("edit");
    const QString id = m_fx.addNote(wanted);
    SharedScreen screen(m_fx.hub.get(), SharedScreen::SharedWithMe);
    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    // refresh() has filled the list, so row 0 exists; making it current is enough to set the hub's
    // current note.
    list->setCurrentRow(0);
    QCOMPARE(m_fx.hub->currentNoteId(), id);

    // A double-click does nothing here; Return and Enter open the note's window.
    emit list->doubleClicked(list->rowIndex(0));
    QVERIFY(m_opened.isEmpty());
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Enter);
    // One entry for each key press, though both ask for the same note.
    QCOMPARE(m_opened, QStringList({id, id}));
    // Delete does not trash a note from this window.
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(!m_fx.stored(id).isDeleted());
}

QTEST_MAIN(TestSharedScreen)
#include "tst_sharedscreen.moc"
