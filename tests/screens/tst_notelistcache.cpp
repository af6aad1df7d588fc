#include "ScreenFixture.h"

#include "screens/NoteListCache.h"

#include <QtTest>

class TestNoteListCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    void init() { QVERIFY(m_fx.open()); }
    void cleanup() { m_fx.close(); }

    void readsAgainOnlyWhatChanged();
    void writesElsewhereLeaveTheListAsItWas();

private:
    HubFixture m_fx;
};

void TestNoteListCache::readsAgainOnlyWhatChanged()
{
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        NoteSpec wanted{linesBody({{QStringLiteral("Shared %1").arg(i), ""}})};
        wanted.isShared = true;
        wanted.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-100 + i);
        ids << m_fx.addNote(wanted);
    }
    m_fx.addNote(linesBody({{"Not shared", ""}}));

    NoteListCache cache(NoteRepository::ListKind::SharedByMe);
    const QList<Note> first = cache.read(m_fx.notes());
    const QList<Note> direct = m_fx.notes()->getSharedByMe();
    QCOMPARE(first.size(), 4);
    for (int i = 0; i < first.size(); ++i) {
        QCOMPARE(first[i].id, direct[i].id);
        QCOMPARE(first[i].body, direct[i].body);
    }

    // One save: that note is read again and moves up; the others keep the very texts
    // read the first time, which is what lets the list skip them.
    Note saved = m_fx.stored(ids[0]);
    saved.body = linesBody({{"Shared 0, edited", ""}});
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    saved.version += 1;
    QVERIFY(m_fx.notes()->update(saved));
    const QList<Note> second = cache.read(m_fx.notes());
    QCOMPARE(second.size(), 4);
    QCOMPARE(second[0].id, ids[0]);
    QCOMPARE(second[0].body, saved.body);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(second[i].id, first[i - 1].id);
        QCOMPARE(second[i].body.constData(), first[i - 1].body.constData());
    }

    // Leaving the list and joining it show at the next read.
    QVERIFY(m_fx.notes()->softDelete(ids[1]));
    NoteSpec joined{linesBody({{"Newly shared", ""}})};
    joined.isShared = true;
    const QString newId = m_fx.addNote(joined);
    const QList<Note> third = cache.read(m_fx.notes());
    QCOMPARE(third.size(), 4);
    QCOMPARE(third[0].id, newId);
    for (const Note& note : third)
        QVERIFY(note.id != ids[1]);
}

// A save of a note outside the list reads nothing of it again; any write to one of
// its notes, even of the same length by another program, is seen.
void TestNoteListCache::writesElsewhereLeaveTheListAsItWas()
{
    NoteSpec trashed{linesBody({{"Trashed note", ""}})};
    trashed.trashed = true;
    const QString inTrash = m_fx.addNote(trashed);
    const QString live = m_fx.addNote(linesBody({{"Live note", ""}}));

    NoteListCache cache(NoteRepository::ListKind::Trash);
    bool unchanged = true;
    const QList<Note> first = cache.read(m_fx.notes(), &unchanged);
    QCOMPARE(first.size(), 1);
    QVERIFY(!unchanged);

    Note saved = m_fx.stored(live);
    saved.body = linesBody({{"Live note, edited", ""}});
    saved.version += 1;
    QVERIFY(m_fx.notes()->update(saved));
    const QList<Note> second = cache.read(m_fx.notes(), &unchanged);
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.constData(), first.constData());
    QVERIFY(unchanged);

    QVERIFY(m_fx.exec(
        QStringLiteral("UPDATE notes SET body = replace(body, 'Trashed', 'Deleted') WHERE id = '%1'")
            .arg(inTrash)));
    const QList<Note> third = cache.read(m_fx.notes(), &unchanged);
    QCOMPARE(third.size(), 1);
    QVERIFY(third.first().body.contains(QStringLiteral("Deleted note")));
    QVERIFY(!unchanged);

    // Trashing the live note brings it in.
    QVERIFY(m_fx.notes()->softDelete(live));
    QCOMPARE(cache.read(m_fx.notes()).size(), 2);
}

QTEST_MAIN(TestNoteListCache)
#include "tst_notelistcache.moc"
