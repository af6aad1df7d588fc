/*
 * Checks that a NoteListCache gives the same lists as reading the store directly, while reading
 * again as little as it can. Each test opens its own store through the fixture, writes notes, and
 * calls read on a cache that lives through the whole test, since what it keeps between reads is
 * the thing under test. Whether something was read again is seen from buffer addresses, as Qt's
 * shared strings and lists keep theirs when they are merely passed along. The last test mixes
 * random writes and compares after each group of them.
 */
#include "ScreenFixture.h"

#include "screens/NoteListCache.h"

#include <QRandomGenerator>
#include <QtTest>

#include <functional>
#include <vector>

class TestNoteListCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    // Opened and closed around each test function and each data row, so the seeds do not see one
    // another's notes.
    void init() { QVERIFY(m_fx.open()); }
    void cleanup() { m_fx.close(); }

    void readsAgainOnlyWhatChanged();
    void writesElsewhereLeaveTheListAsItWas();
    void keptListsMatchAFreshRead_data();
    void keptListsMatchAFreshRead();

private:
    HubFixture m_fx;
};

void TestNoteListCache::readsAgainOnlyWhatChanged()
{
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        NoteSpec wanted{linesBody({{QStringLiteral("Shared %1").arg(i), ""}})};
        wanted.isShared = true;
        // Four distinct times one second apart, the last note being the newest, so the order of
        // the list has no ties.
        wanted.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-100 + i);
        ids << m_fx.addNote(wanted);
    }
    // A note that does not belong to the list; the size check of 4 shows that it is kept out.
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
    // The newest time of all, so the oldest note jumps from the last place to the first.
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    saved.version += 1;
    QVERIFY(m_fx.notes()->update(saved));
    const QList<Note> second = cache.read(m_fx.notes());
    QCOMPARE(second.size(), 4);
    QCOMPARE(second[0].id, ids[0]);
    QCOMPARE(second[0].body, saved.body);
    // The other three move down by one: with notes 3, 2, 1, 0 in the first list the second is 0,
    // 3, 2, 1, so second[i] is first[i - 1].
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(second[i].id, first[i - 1].id);
        // Compares addresses, not letters: an equal text read again would have its own buffer. The
        // first list is still alive, so its addresses cannot have been reused.
        QCOMPARE(second[i].body.constData(), first[i - 1].body.constData());
    }

    // Leaving the list and joining it show at the next read.
    QVERIFY(m_fx.notes()->softDelete(ids[1]));
    NoteSpec joined{linesBody({{"Newly shared", ""}})};
    joined.isShared = true;
    const QString newId = m_fx.addNote(joined);
    const QList<Note> third = cache.read(m_fx.notes());
    // One out and one in keeps the size at 4, so the checks below look at which notes they are.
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
    // Starts as true, so the first read has to write false for the check below to hold.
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
    // The same address for the whole list: it was handed out again as it stood, not rebuilt from
    // kept notes.
    QCOMPARE(second.constData(), first.constData());
    QVERIFY(unchanged);

    // Both words have seven letters, and the statement sets neither the time nor the version. A
    // cache that compared just length, time or version would miss this write.
    QVERIFY(m_fx.exec(
        QStringLiteral("UPDATE notes SET body = replace(body, 'Trashed', 'Deleted') WHERE id = '%1'")
            .arg(inTrash)));
    const QList<Note> third = cache.read(m_fx.notes(), &unchanged);
    QCOMPARE(third.size(), 1);
    QVERIFY(third.first().body.contains(QStringLiteral("Deleted note")));
    QVERIFY(!unchanged);

    // Trashing the live note brings it in.
    QVERIFY(m_fx.notes()->softDelete(live));
    // The second argument may be left out when the caller does not need to know about changes.
    QCOMPARE(cache.read(m_fx.notes()).size(), 2);
}

void TestNoteListCache::keptListsMatchAFreshRead_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds, so a failing row can be run again with the same random choices.
    for (const quint32 seed : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Writes of every kind, a few at a time, some of them at the same moment as a listed
// note: after each, every kept list holds what a fresh read of the store gives, in
// its order and with its texts.
void TestNoteListCache::keptListsMatchAFreshRead()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    // One of 40 whole minutes, from 0 to 39 after the start. With so few values notes often share
    // a time, which tests the order among equals.
    const auto someTime = [&] { return start.addSecs(int(random.bounded(40)) * 60); };
    QStringList ids;
    for (int i = 0; i < 12; ++i) {
        NoteSpec wanted{linesBody({{QStringLiteral("Note %1").arg(i), ""}})};
        wanted.isShared = random.bounded(2) == 0;
        // About one note in four belongs to someone else, which gives the shared-with-me list
        // something to hold.
        wanted.ownerId = random.bounded(4) == 0 ? QStringLiteral("friend") : QString();
        wanted.trashed = random.bounded(4) == 0;
        wanted.updatedAt = someTime();
        ids << m_fx.addNote(wanted);
    }
    // Pairs each kind of list with the direct read it must equal. The caches below are made in the
    // same order, so index k means the same list in both.
    const QList<QPair<NoteRepository::ListKind, std::function<QList<Note>()>>> lists = {
        {NoteRepository::ListKind::Trash, [this] { return m_fx.notes()->getDeleted(); }},
        {NoteRepository::ListKind::SharedByMe, [this] { return m_fx.notes()->getSharedByMe(); }},
        {NoteRepository::ListKind::SharedWithMe, [this] { return m_fx.notes()->getSharedWithMe(); }},
    };
    // Made once, before the first step, and kept for all 60. A change missed early would show in
    // the later comparisons too.
    std::vector<NoteListCache> caches;
    for (const auto& list : lists)
        caches.emplace_back(list.first);
    // One line per note, in list order, so a single comparison covers which notes are there, their
    // order and their texts.
    const auto describe = [](const QList<Note>& notes) {
        QStringList lines;
        for (const Note& note : notes)
            lines << note.id + QLatin1Char(' ') + note.body;
        return lines;
    };

    for (int step = 0; step < 60; ++step) {
        // One to three writes between reads, so a cache has to cope with several changes at once,
        // even to the same note.
        const int writes = 1 + int(random.bounded(3));
        QStringList done;
        for (int w = 0; w < writes; ++w) {
            // Too few notes left: the write is a new note.
            const quint32 kind = ids.size() < 3 ? 4 : random.bounded(6);
            const QString id = ids.isEmpty() ? QString() : ids.at(int(random.bounded(quint32(ids.size()))));
            // Loaded anew for each write, so saving it does not bring back values from before an
            // earlier write in this step.
            Note note = id.isEmpty() ? Note() : m_fx.stored(id);
            switch (kind) {
            case 0:
                note.body = linesBody({{QStringLiteral("Edited %1").arg(step), ""}});
                // The time may be older than the one before, so an edit can move a note down as
                // well as up. The version stays as it was loaded.
                note.updatedAt = someTime();
                QVERIFY(m_fx.notes()->update(note));
                done << QStringLiteral("save ") + id;
                break;
            case 1:
                // The result is not checked, because a note picked at random may be in the trash
                // already; the same goes for restoring one that is not.
                m_fx.notes()->softDelete(id);
                done << QStringLiteral("trash ") + id;
                break;
            case 2:
                m_fx.notes()->restore(id);
                done << QStringLiteral("restore ") + id;
                break;
            case 3:
                // Changes which list the note belongs to while its time stays as it was.
                note.isShared = !note.isShared;
                QVERIFY(m_fx.notes()->update(note));
                done << QStringLiteral("share ") + id;
                break;
            case 4: {
                NoteSpec wanted{linesBody({{QStringLiteral("New %1").arg(step), ""}})};
                wanted.isShared = random.bounded(2) == 0;
                wanted.updatedAt = someTime();
                ids << m_fx.addNote(wanted);
                done << QStringLiteral("new ") + ids.last();
                break;
            }
            default:
                m_fx.notes()->hardDelete(id);
                // Taken out of the pool, so that later writes do not pick a note that has been
                // purged.
                ids.removeAll(id);
                done << QStringLiteral("purge ") + id;
                break;
            }
        }
        for (size_t k = 0; k < caches.size(); ++k) {
            // Names the step, its writes and the list, which together with the seed is what is
            // needed to follow a failure.
            const QString what =
                QStringLiteral("step %1 (%2), list %3").arg(step).arg(done.join(u", ")).arg(k);
            const QList<Note> kept = caches[k].read(m_fx.notes());
            QVERIFY2(describe(kept) == describe(lists.at(int(k)).second()), qPrintable(what));
            // The rows the list shows are those notes, in the same order.
            QCOMPARE(caches[k].summaries().size(), kept.size());
            for (int i = 0; i < kept.size(); ++i) {
                QCOMPARE(caches[k].summaries().at(i).id, kept.at(i).id);
                QCOMPARE(caches[k].summaries().at(i).title, kept.at(i).title());
            }
        }
    }
}

QTEST_MAIN(TestNoteListCache)
#include "tst_notelistcache.moc"
