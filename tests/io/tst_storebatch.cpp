#include "IoFixture.h"

#include "core/Platform.h"
#include "io/ImportResult.h"
#include "io/StoreBatch.h"

#include <QFileInfo>
#include <QtTest>

class TestStoreBatch : public QObject
{
    Q_OBJECT

private slots:
    // A large import leaves the write-ahead logs folded into the files, so that quitting
    // after it has nothing left to fold; a small one leaves them to SQLite as before.
    void largeImportFoldsTheLogs_data();
    void largeImportFoldsTheLogs();
};

void TestStoreBatch::largeImportFoldsTheLogs_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<bool>("folded");
    QTest::newRow("a few notes") << 10 << false;
    QTest::newRow("a large import") << StoreBatch::kFoldLogsAfter << true;
}

void TestStoreBatch::largeImportFoldsTheLogs()
{
    QFETCH(int, notes);
    QFETCH(bool, folded);
    IoStore store;
    ImportResult result;
    {
        StoreBatch batch(store.state->notes(), &result);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < notes; ++i) {
            Note note;
            note.id = UuidGenerator::create();
            note.body = textBody(QStringLiteral("Imported note %1").arg(i));
            note.createdAt = note.updatedAt = note.modifiedAt = now;
            QVERIFY(batch.storeNote(note, {}, store.state->attachments()));
        }
    }
    QCOMPARE(result.imported, notes);
    QCOMPARE(result.errors, 0);
    const QFileInfo log(Platform::databasePath() + QStringLiteral("-wal"));
    QVERIFY(log.exists());
    QCOMPARE(log.size() == 0, folded);
    QCOMPARE(store.state->notes()->getAll().size(), notes);
}

QTEST_MAIN(TestStoreBatch)
#include "tst_storebatch.moc"
