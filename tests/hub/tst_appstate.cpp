#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/Client.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/PreferencesRepository.h"
#include "document/TaskExtractor.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "io/SampleNotesLoader.h"
#include "shell/NoteWindow.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// A token shaped like the sign-in service's: only its payload is read.
QString tokenWithClaims(const QJsonObject& claims)
{
    const auto encode = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(QByteArray("eyJhbGciOiJub25lIn0") + '.' +
                               QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(encode) +
                               ".sig");
}

OmbrAccount::Group groupOf(int members)
{
    OmbrAccount::Group group;
    for (int i = 0; i < members; ++i)
        group.members.append(OmbrAccount::GroupMember());
    return group;
}

// A body read back line by line: the text of all inserts (an embed as "[embed]") and
// the runs that carry one inline attribute.
struct ReadBody {
    QString text;
    QStringList boldRuns;
    QStringList italicRuns;
    QStringList headingLines;   // "level:text"
    QStringList checklistLines; // "[x] text" or "[ ] text"
};

ReadBody readBody(const QString& body)
{
    ReadBody read;
    QString line;
    for (const QJsonValue& value : QJsonDocument::fromJson(body.toUtf8()).array()) {
        const QJsonObject op = value.toObject();
        const QJsonObject attributes = op.value(QLatin1String("attributes")).toObject();
        if (!op.value(QLatin1String("insert")).isString()) {
            read.text += QStringLiteral("[embed]");
            continue;
        }
        const QString insert = op.value(QLatin1String("insert")).toString();
        read.text += insert;
        if (attributes.value(QLatin1String("bold")).toBool())
            read.boldRuns.append(insert);
        if (attributes.value(QLatin1String("italic")).toBool())
            read.italicRuns.append(insert);
        if (insert == QLatin1String("\n") && attributes.contains(QLatin1String("header")))
            read.headingLines.append(
                QStringLiteral("%1:%2").arg(attributes.value(QLatin1String("header")).toInt()).arg(line));
        const QString list = attributes.value(QLatin1String("list")).toString();
        const bool checked = list == QLatin1String("checked");
        if (insert == QLatin1String("\n") && (checked || list == QLatin1String("unchecked")))
            read.checklistLines.append((checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + line);
        const int lastBreak = insert.lastIndexOf(QLatin1Char('\n'));
        line = lastBreak < 0 ? line + insert : insert.mid(lastBreak + 1);
    }
    return read;
}

// Stores a new note of one line under `id`, as typed now.
bool insertNote(AppState* hub, const QString& id, const QString& text)
{
    Note note;
    note.id = id;
    note.body = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return hub->notes()->insert(note);
}

QStringList titles(const QList<Note>& notes)
{
    QStringList list;
    for (const Note& note : notes)
        list.append(note.title());
    return list;
}

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initializeWiresServicesAndInsertsWelcomeNotes();
    void welcomeNotesReadAsWritten_data();
    void welcomeNotesReadAsWritten();
    void welcomeNotesComeOnlyOnce();
    void sampleNotesAreSpreadOverFourWeeks();
    void currentIdsAreStoredAndRestored();
    void unusableDataFolderFailsInitialize();
    void canShareFollowsSignInAndGroup_data();
    void canShareFollowsSignInAndGroup();
    void lateGroupAnswerAfterSignOutIsIgnored();
    void noteChangesScheduleSyncOnlyWhileSignedIn();
    void signOutDropsTheScheduledSync();
    void autoSyncFollowsPreferencesAtOnce();
    void storedAutoSyncPreferencesHoldAtStart_data();
    void storedAutoSyncPreferencesHoldAtStart();
    void noteWindowRegistry();
    void flushOfPendingEditsCollectsFailures();
    void destroyingTheHubKeepsTypedText();
    void environmentConfig_data();
    void environmentConfig();
    void serviceAddressesLoggedWithoutSecrets();

private:
    AppState* makeHub();

    std::unique_ptr<TestDataDir> m_data;
    QTcpServer m_syncServer;
    int m_syncConnections = 0;
    QList<QPointer<AppState>> m_hubs;
};

void TestAppState::initTestCase()
{
    // Every service address points at a local port that answers nothing useful, so
    // that no test reaches out of this machine.
    QVERIFY(m_syncServer.listen(QHostAddress::LocalHost, 0));
    connect(&m_syncServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_syncServer.nextPendingConnection()) {
            ++m_syncConnections;
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    });
    pointServicesAt(m_syncServer.serverPort());
}

void TestAppState::init()
{
    m_data = std::make_unique<TestDataDir>();
    QVERIFY(m_data->isValid());
    m_syncConnections = 0;
}

void TestAppState::cleanup()
{
    for (const QPointer<AppState>& hub : qAsConst(m_hubs))
        delete hub.data();
    m_hubs.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

AppState* TestAppState::makeHub()
{
    auto* hub = new AppState;
    NoteWindow::installFactory(hub);
    hub->setWelcomeNotesHook(&SampleNotesLoader::insertWelcomeNotesIfFirstRun);
    m_hubs.append(hub);
    return hub;
}

void TestAppState::initializeWiresServicesAndInsertsWelcomeNotes()
{
    AppState* hub = makeHub();
    QVERIFY(!hub->notes());
    QSignalSpy notesChanged(hub, &AppState::notesChanged);
    int notesAtReady = -1;
    connect(hub, &AppState::databaseReady, this, [&] { notesAtReady = hub->notes()->getAll().size(); });

    QVERIFY(hub->initialize());
    QVERIFY(hub->notes() && hub->notebooks() && hub->preferences() && hub->snapshots() && hub->attachments());
    QVERIFY(hub->ombrAccount() && hub->syncEngine() && hub->themeManager());
    QVERIFY(hub->noteSharingService() && hub->notebookSharingService());
    QVERIFY(hub->noteSharingService() != hub->notebookSharingService());
    QCOMPARE(hub->ombrAccount()->authState(), OmbrAccount::AuthState::SignedOut);
    QCOMPARE(hub->ombrAccount()->api()->baseUrl().path(), QStringLiteral("/notes/v1"));

    // The welcome notes exist before databaseReady, and each insert reached the hub.
    QCOMPARE(notesAtReady, 3);
    QCOMPARE(notesChanged.count(), 3);

    const QList<Note> notes = hub->notes()->getAll();
    QCOMPARE(titles(notes), (QStringList{"Welcome to Ombrel Notes", "Getting Started", "Trip Packing List"}));
    for (const Note& note : notes) {
        QVERIFY(note.isSample);
        QCOMPARE(note.syncStatus, SyncStatus::Synced);
        QVERIFY(note.notebookId.isEmpty());
        QCOMPARE(note.createdAt, note.updatedAt);
        QCOMPARE(note.modifiedAt, note.updatedAt);
        QVERIFY(QJsonDocument::fromJson(note.body.toUtf8()).isArray());
    }
    QCOMPARE(notes.at(2).createdAt.msecsTo(notes.at(1).createdAt), 100);
    QCOMPARE(notes.at(2).createdAt.msecsTo(notes.at(0).createdAt), 200);
    QVERIFY(hub->notes()->getPending().isEmpty());

    // The packing list shows up in the to-do view: eleven items, four of them done,
    // each checklist line ending in a newline op of its own.
    const Note packing = notes.at(2);
    const QList<Task> tasks = TaskExtractor::extract(packing.id, packing.body, packing.updatedAt);
    QCOMPARE(tasks.size(), 11);
    int done = 0;
    for (const Task& task : tasks)
        done += task.isCompleted ? 1 : 0;
    QCOMPARE(done, 4);
    QVERIFY(packing.body.contains(R"({"insert":"\n","attributes":{"list":"checked"}})"));
    QVERIFY(!flipCheckboxInDelta(packing.body, 4, true).isEmpty());

    QVERIFY(notes.at(1).body.contains(R"({"insert":{"divider":true}})"));
    QVERIFY(notes.at(0).title() == QStringLiteral("Welcome to Ombrel Notes"));
    QVERIFY(hub->notes()->search(QStringLiteral("welcome")).size() >= 1);
}

void TestAppState::welcomeNotesReadAsWritten_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boldRuns");
    QTest::addColumn<QStringList>("italicRuns");
    QTest::addColumn<QStringList>("checklist");

    QTest::newRow("packing list")
        << "Trip Packing List"
        << "Trip Packing List\n\n"
           "Essentials\nPassport and ID\nPhone charger\nWallet and cards\nTravel insurance docs\n\n"
           "Clothing\nT-shirts (4)\nPants (2)\nJacket\nComfortable walking shoes\n\n"
           "Toiletries\nToothbrush\nSunscreen\nMedications\n\n\n"
           "All tasks appear in the To-Dos view in the menu!\n"
        << QStringList{"Essentials", "Clothing", "Toiletries"} << QStringList()
        << QStringList{"[x] Passport and ID",  "[x] Phone charger",
                       "[x] Wallet and cards", "[ ] Travel insurance docs",
                       "[x] T-shirts (4)",     "[ ] Pants (2)",
                       "[ ] Jacket",           "[ ] Comfortable walking shoes",
                       "[ ] Toothbrush",       "[ ] Sunscreen",
                       "[ ] Medications"};
    QTest::newRow("getting started")
        << "Getting Started"
        << "Getting Started\n\n"
           "Just Type\nPress Ctrl+N, or choose New Note in the File menu, and start writing. "
           "Everything saves automatically.\n\n"
           "Instant Search\nSearch is your superpower: results appear as you type. "
           "Try searching for \"started\".\n\n"
           "Rich Text\nMake text bold or italic. Add headings, lists, and more using the toolbar.\n\n"
           "Notebooks\nOrganize when you want to. Your notebooks are in the sidebar, or just keep "
           "everything in one place.\n\n"
           "Attachments\nPaste or add images directly into notes.\n\n"
           "Offline First\nWorks without internet. Always.\n\n"
           "Sync Across Devices\nCreate an account to sync your notes everywhere.\n\n"
           "Export\nShare notes as Markdown, HTML, or PDF from the note menu.\n\n"
           "[embed]\nDelete this note when you're ready. Happy writing!\n"
        << QStringList{"Just Type",   "Instant Search", "Rich Text",           "bold",  "Notebooks",
                       "Attachments", "Offline First",  "Sync Across Devices", "Export"}
        << QStringList{"italic"} << QStringList();
    QTest::newRow("welcome") << "Welcome to Ombrel Notes"
                             << QString::fromUtf8(
                                    "Welcome to Ombrel Notes\n\n"
                                    "Capture at the speed of thought. Find anything instantly.\n\n"
                                    "This app is built for one thing: getting ideas out of your head and "
                                    "finding them later. No friction. No fuss.\n\n"
                                    "Try it now \u2192 type \"welcome\" in the search field above to find "
                                    "this note again.\n\n"
                                    "When you're ready, delete this note and make it yours.\n")
                             << QStringList{"Try it now"} << QStringList() << QStringList();
}

void TestAppState::welcomeNotesReadAsWritten()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, boldRuns);
    QFETCH(QStringList, italicRuns);
    QFETCH(QStringList, checklist);

    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    std::optional<Note> found;
    for (const Note& note : hub->notes()->getAll()) {
        if (note.title() == title)
            found = note;
    }
    QVERIFY(found);
    const ReadBody read = readBody(found->body);
    QCOMPARE(read.text, text);
    QCOMPARE(read.boldRuns, boldRuns);
    QCOMPARE(read.italicRuns, italicRuns);
    QCOMPARE(read.checklistLines, checklist);
    QCOMPARE(read.headingLines, QStringList{QStringLiteral("1:%1").arg(title)});
    // Every op writes its text before its attributes.
    QVERIFY(!found->body.contains(QStringLiteral("{\"attributes\"")));
    QVERIFY(!found->body.contains(QLatin1Char(' ') + QLatin1String("\"insert\"")));
}

void TestAppState::welcomeNotesComeOnlyOnce()
{
    {
        AppState* first = makeHub();
        QVERIFY(first->initialize());
        QVERIFY(first->preferences()->getBool(QStringLiteral("has_seen_welcome"), false));
        for (const Note& note : first->notes()->getAll())
            QVERIFY(first->notes()->softDelete(note.id));
        delete first;
    }
    AppState* second = makeHub();
    QVERIFY(second->initialize());
    QVERIFY(second->notes()->getAll().isEmpty());
    QCOMPARE(second->notes()->getDeleted().size(), 3);
}

void TestAppState::sampleNotesAreSpreadOverFourWeeks()
{
    QCOMPARE(SampleNotesLoader::loadSampleNotes(nullptr), 0);
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    const QHash<QString, int> daysAgo{{"Things to Remember", 0},
                                      {"Weekly Team Sync - Project Atlas", 1},
                                      {"Weekly Journal - Friday Check-In", 2},
                                      {"Clipped Article - New Noise-Canceling Headphones Reviewed", 8},
                                      {"Gadget Notes - Portable E-Ink Tablet", 14},
                                      {"Dinner Recipe - Sheet Pan Lemon Chicken", 21},
                                      {"Book Draft - Chapter 4: The Cost of Convenience", 28}};

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QCOMPARE(SampleNotesLoader::loadSampleNotes(hub), 7);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QList<Note> samples;
    for (const Note& note : hub->notes()->getPending()) {
        if (note.isSample)
            samples.append(note);
    }
    QCOMPARE(samples.size(), 7);
    QSet<QString> seen;
    for (const Note& note : qAsConst(samples)) {
        QVERIFY2(daysAgo.contains(note.title()), qPrintable(note.title()));
        seen.insert(note.title());
        QVERIFY(note.notebookId.isEmpty());
        QCOMPARE(note.updatedAt, note.createdAt);
        QCOMPARE(note.modifiedAt, note.createdAt);
        const int days = daysAgo.value(note.title());
        QVERIFY(note.createdAt <= after.addDays(-days));
        QVERIFY(note.createdAt >= before.addDays(-days).addSecs(-11 * 3600));
        QCOMPARE(readBody(note.body).headingLines.value(0), QStringLiteral("2:%1").arg(note.title()));
    }
    QCOMPARE(seen.size(), 7);

    // The meeting notes end in three open checklist items; the recipe has six steps.
    for (const Note& note : qAsConst(samples)) {
        if (note.title() == QLatin1String("Weekly Team Sync - Project Atlas")) {
            const QList<Task> tasks = TaskExtractor::extract(note.id, note.body, note.updatedAt);
            QCOMPARE(tasks.size(), 3);
            for (const Task& task : tasks)
                QVERIFY(!task.isCompleted && task.source == ChecklistItem);
        }
        if (note.title() == QLatin1String("Dinner Recipe - Sheet Pan Lemon Chicken"))
            QCOMPARE(note.body.count(QStringLiteral("\"list\":\"ordered\"")), 6);
    }

    // Nothing prevents a second set.
    QCOMPARE(SampleNotesLoader::loadSampleNotes(hub), 7);
    int sampleCount = 0;
    for (const Note& note : hub->notes()->getAll())
        sampleCount += note.isSample && note.syncStatus == SyncStatus::Pending ? 1 : 0;
    QCOMPARE(sampleCount, 14);
}

void TestAppState::currentIdsAreStoredAndRestored()
{
    {
        AppState* hub = makeHub();
        QVERIFY(hub->initialize());
        QSignalSpy noteSpy(hub, &AppState::currentNoteChanged);
        QSignalSpy notebookSpy(hub, &AppState::currentNotebookChanged);
        QSignalSpy prefSpy(hub->preferences(), &PreferencesRepository::changed);

        hub->setCurrentNoteId(QString());
        hub->setCurrentNotebookId(QString());
        QCOMPARE(noteSpy.count() + notebookSpy.count() + prefSpy.count(), 0);

        hub->setCurrentNoteId(QStringLiteral("note-1"));
        hub->setCurrentNoteId(QStringLiteral("note-1"));
        hub->setCurrentNotebookId(QStringLiteral("book-1"));
        QCOMPARE(noteSpy.count(), 1);
        QCOMPARE(noteSpy.first().at(0).toString(), QStringLiteral("note-1"));
        QCOMPARE(notebookSpy.count(), 1);
        QCOMPARE(hub->preferences()->get(QStringLiteral("lastNoteId"), QString()), QStringLiteral("note-1"));
        QCOMPARE(hub->preferences()->get(QStringLiteral("lastNotebookId"), QString()),
                 QStringLiteral("book-1"));
        delete hub;
    }

    AppState* again = makeHub();
    QSignalSpy noteSpy(again, &AppState::currentNoteChanged);
    QSignalSpy notebookSpy(again, &AppState::currentNotebookChanged);
    QVERIFY(again->initialize());
    QCOMPARE(again->currentNoteId(), QStringLiteral("note-1"));
    QCOMPARE(again->currentNotebookId(), QStringLiteral("book-1"));
    QCOMPARE(noteSpy.count() + notebookSpy.count(), 0);
}

void TestAppState::unusableDataFolderFailsInitialize()
{
    // A data folder path that runs through a regular file cannot hold a database.
    QFile blocker(m_data->filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("NOTES_DATA_DIR", blocker.fileName().toUtf8() + "/notes");

    AppState* hub = makeHub();
    QSignalSpy ready(hub, &AppState::databaseReady);
    QVERIFY(!hub->initialize());
    QCOMPARE(ready.count(), 0);
    QVERIFY(!hub->notes());
    QVERIFY(!hub->preferences());
    QVERIFY(!hub->ombrAccount());
    QVERIFY(!hub->syncEngine());
    QVERIFY(!hub->themeManager());
}

void TestAppState::canShareFollowsSignInAndGroup_data()
{
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("canShare");
    QTest::newRow("two members") << true << 2 << true;
    QTest::newRow("alone in the group") << true << 1 << false;
    QTest::newRow("no group claim") << false << 3 << false;
}

void TestAppState::canShareFollowsSignInAndGroup()
{
    QFETCH(bool, inGroup);
    QFETCH(int, members);
    QFETCH(bool, canShare);

    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    QSignalSpy spy(hub, &AppState::canShareChanged);
    hub->ombrAccount()->account()->setGroupOverride(groupOf(members), 10);
    QJsonObject claims{{"sub", "u1"}, {"email", "ann@example.com"}};
    if (inGroup)
        claims.insert(QStringLiteral("group_id"), QStringLiteral("family-1"));
    hub->ombrAccount()->setSession(tokenWithClaims(claims));

    QTest::qWait(100);
    QCOMPARE(hub->canShare(), canShare);
    QCOMPARE(spy.count(), canShare ? 1 : 0);

    hub->ombrAccount()->clearSession();
    QVERIFY(!hub->canShare());
    QCOMPARE(spy.count(), canShare ? 2 : 0);
    if (canShare)
        QCOMPARE(spy.last().at(0).toBool(), false);

    // Signing out again, with the flag already false, says nothing.
    hub->ombrAccount()->clearSession();
    QCOMPARE(spy.count(), canShare ? 2 : 0);
}

void TestAppState::lateGroupAnswerAfterSignOutIsIgnored()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    QSignalSpy spy(hub, &AppState::canShareChanged);
    const QString member = tokenWithClaims({{"sub", "u1"}, {"group_id", "family-1"}});

    hub->ombrAccount()->account()->setGroupOverride(groupOf(2), 200);
    hub->ombrAccount()->setSession(member);
    hub->ombrAccount()->clearSession();
    QTest::qWait(400);
    QVERIFY(!hub->canShare());
    QCOMPARE(spy.count(), 0);

    // An answer meant for an earlier session does not decide a later one either.
    hub->ombrAccount()->setSession(member);
    hub->ombrAccount()->account()->setGroupOverride(groupOf(1), 0);
    hub->ombrAccount()->setSession(member);
    QTest::qWait(400);
    QVERIFY(!hub->canShare());
    QCOMPARE(spy.count(), 0);
}

void TestAppState::noteChangesScheduleSyncOnlyWhileSignedIn()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    QCOMPARE(hub->syncEngine()->state(), SyncEngine::Idle);
    hub->syncEngine()->setMutationSyncDelay(kShortDelayMs);
    // Long past the shortened delay: a run it had started would have connected by then.
    const int pastTheDelayMs = 20 * kShortDelayMs;

    QVERIFY(insertNote(hub, QStringLiteral("n-signed-out"), QStringLiteral("offline")));
    QTest::qWait(pastTheDelayMs);
    QCOMPARE(m_syncConnections, 0);
    QCOMPARE(hub->syncEngine()->state(), SyncEngine::Idle);

    // Signing in syncs at once; a change then brings one more run after the delay.
    hub->ombrAccount()->setSession(QStringLiteral("token"));
    QTRY_VERIFY(m_syncConnections >= 1);
    QTRY_COMPARE(hub->syncEngine()->state(), SyncEngine::Error);
    const int afterSignIn = m_syncConnections;
    QVERIFY(insertNote(hub, QStringLiteral("n-signed-in"), QStringLiteral("offline")));
    QTRY_VERIFY_WITH_TIMEOUT(m_syncConnections > afterSignIn, 5000);

    // Signed out, the automatic sync stops.
    hub->ombrAccount()->clearSession();
    QTest::qWait(300);
    const int afterSignOut = m_syncConnections;
    QVERIFY(insertNote(hub, QStringLiteral("n-after"), QStringLiteral("offline")));
    QTest::qWait(pastTheDelayMs);
    QCOMPARE(m_syncConnections, afterSignOut);
}

void TestAppState::signOutDropsTheScheduledSync()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    hub->ombrAccount()->setSession(QStringLiteral("token"));
    QTRY_COMPARE(hub->syncEngine()->state(), SyncEngine::Error);
    // The run a change schedules falls well after the sign-out has settled, so the
    // count taken then would not already hold it.
    constexpr int kDelayMs = 800;
    hub->syncEngine()->setMutationSyncDelay(kDelayMs);

    // A change schedules a run after the delay; signing out at once must not let it go
    // out, tokenless, after the session ended.
    QVERIFY(insertNote(hub, QStringLiteral("n-last-edit"), QStringLiteral("last")));
    hub->ombrAccount()->clearSession();
    QTest::qWait(300);
    const int afterSignOut = m_syncConnections;
    QTest::qWait(kDelayMs + 200);
    QCOMPARE(m_syncConnections, afterSignOut);
}

void TestAppState::autoSyncFollowsPreferencesAtOnce()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    SyncEngine* engine = hub->syncEngine();
    PreferencesRepository* preferences = hub->preferences();
    engine->setMutationSyncDelay(kShortDelayMs);
    hub->ombrAccount()->setSession(QStringLiteral("token"));
    QTRY_COMPARE(engine->state(), SyncEngine::Error);
    QVERIFY(engine->isAutoSyncActive());
    QCOMPARE(engine->autoSyncInterval(), 5 * 60 * 1000);

    preferences->setInt(QStringLiteral("sync_interval_minutes"), 2);
    QVERIFY(engine->isAutoSyncActive());
    QCOMPARE(engine->autoSyncInterval(), 2 * 60 * 1000);

    // Switched off, neither the timer nor a change starts a run.
    preferences->setBool(QStringLiteral("auto_sync"), false);
    QVERIFY(!engine->isAutoSyncActive());
    QTest::qWait(300);
    const int whileOff = m_syncConnections;
    QVERIFY(insertNote(hub, QStringLiteral("n-while-off"), QStringLiteral("quiet")));
    preferences->setInt(QStringLiteral("sync_interval_minutes"), 3);
    QVERIFY(!engine->isAutoSyncActive());
    QTest::qWait(20 * kShortDelayMs);
    QCOMPARE(m_syncConnections, whileOff);

    // Switched on again, it runs at once and then at the chosen interval.
    preferences->setBool(QStringLiteral("auto_sync"), true);
    QVERIFY(engine->isAutoSyncActive());
    QCOMPARE(engine->autoSyncInterval(), 3 * 60 * 1000);
    QTRY_VERIFY(m_syncConnections > whileOff);

    // Signed out, a change of the preferences starts nothing.
    hub->ombrAccount()->clearSession();
    preferences->setInt(QStringLiteral("sync_interval_minutes"), 4);
    QVERIFY(!engine->isAutoSyncActive());
}

void TestAppState::storedAutoSyncPreferencesHoldAtStart_data()
{
    QTest::addColumn<QString>("autoSync");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("intervalMinutes");
    QTest::newRow("defaults") << QString() << QString() << true << 5;
    QTest::newRow("chosen interval") << "1"
                                     << "10" << true << 10;
    QTest::newRow("switched off") << "0"
                                  << "10" << false << 0;
    QTest::newRow("above the range") << "1"
                                     << "500" << true << 120;
    QTest::newRow("below the range") << "1"
                                     << "0" << true << 1;
    QTest::newRow("not a number") << "1"
                                  << "often" << true << 5;
}

void TestAppState::storedAutoSyncPreferencesHoldAtStart()
{
    QFETCH(QString, autoSync);
    QFETCH(QString, minutes);
    QFETCH(bool, active);
    QFETCH(int, intervalMinutes);
    {
        AppState* first = makeHub();
        QVERIFY(first->initialize());
        if (!autoSync.isNull())
            first->preferences()->set(QStringLiteral("auto_sync"), autoSync);
        if (!minutes.isNull())
            first->preferences()->set(QStringLiteral("sync_interval_minutes"), minutes);
        delete first;
    }

    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    hub->ombrAccount()->setSession(QStringLiteral("token"));
    QCOMPARE(hub->syncEngine()->isAutoSyncActive(), active);
    if (active) {
        QCOMPARE(hub->syncEngine()->autoSyncInterval(), intervalMinutes * 60 * 1000);
        QTRY_VERIFY(m_syncConnections >= 1);
    } else {
        QTest::qWait(300);
        QCOMPARE(m_syncConnections, 0);
        QCOMPARE(hub->syncEngine()->state(), SyncEngine::Idle);
        // A change then shows as unsynced and waits for the user's own sync.
        hub->syncEngine()->setMutationSyncDelay(kShortDelayMs);
        QVERIFY(insertNote(hub, QStringLiteral("n-waits"), QStringLiteral("later")));
        QCOMPARE(hub->syncEngine()->state(), SyncEngine::Pending);
        QTest::qWait(20 * kShortDelayMs);
        QCOMPARE(m_syncConnections, 0);
    }
}

void TestAppState::flushOfPendingEditsCollectsFailures()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    QVERIFY(hub->flushPendingEdits(QStringLiteral("a")));

    // Two views answer inside the call; one of them cannot store its edits of "b".
    QStringList asked;
    QObject views;
    connect(hub, &AppState::pendingEditsFlushRequested, &views,
            [&](const QString& id) { asked << "first:" + id; });
    connect(hub, &AppState::pendingEditsFlushRequested, &views, [&](const QString& id) {
        asked << "second:" + id;
        if (id == QLatin1String("b"))
            hub->reportPendingEditsNotSaved();
    });
    QVERIFY(hub->flushPendingEdits(QStringLiteral("a")));
    QVERIFY(!hub->flushPendingEdits(QStringLiteral("b")));
    QCOMPARE(asked, QStringList({"first:a", "second:a", "first:b", "second:b"}));
    // A failure counts for the flush it happened in only.
    QVERIFY(hub->flushPendingEdits(QStringLiteral("a")));
}

void TestAppState::noteWindowRegistry()
{
    AppState* hub = makeHub();
    QVERIFY(hub->initialize());
    hub->setCurrentNotebookId(QStringLiteral("book-7"));

    auto* created = qobject_cast<NoteWindow*>(hub->openNewNoteWindow());
    QVERIFY(created);
    const QString id = created->noteIdShown();
    const std::optional<Note> stored = hub->notes()->getById(id);
    QVERIFY(stored);
    QCOMPARE(stored->body, QStringLiteral("[{\"insert\":\"\\n\"}]"));
    QCOMPARE(stored->body.size(), 17);
    QCOMPARE(stored->notebookId, QStringLiteral("book-7"));
    QCOMPARE(stored->syncStatus, SyncStatus::Pending);

    // Opening the same note again raises its window instead of making a second one.
    hub->openNoteInWindow(id);
    QCOMPARE(hub->openNoteWindowIds(), QStringList{id});
    QVERIFY(hub->isNoteOpenInWindow(id));

    const QString welcome = hub->notes()->getAll().first().id;
    hub->openNoteInWindow(welcome);
    QCOMPARE(hub->openNoteWindowIds().size(), 2);

    // A closed window leaves the registry; an empty, never-synced note goes with it.
    QPointer<NoteWindow> watch(created);
    created->close();
    QVERIFY(!hub->isNoteOpenInWindow(id));
    QVERIFY(!hub->notes()->getById(id));
    QTRY_VERIFY(watch.isNull());

    // closeAllNoteWindows empties the registry before the windows close.
    hub->openNoteInWindow(QStringLiteral("no-such-note"));
    QStringList seenWhileClosing;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<NoteWindow*>(widget)) {
            connect(window, &NoteWindow::windowClosed, this,
                    [&] { seenWhileClosing.append(hub->openNoteWindowIds().join(',')); });
        }
    }
    hub->closeAllNoteWindows();
    QCOMPARE(seenWhileClosing, (QStringList{QString(), QString()}));
    QVERIFY(hub->openNoteWindowIds().isEmpty());
}

void TestAppState::destroyingTheHubKeepsTypedText()
{
    QString id;
    {
        AppState* hub = makeHub();
        QVERIFY(hub->initialize());
        auto* window = qobject_cast<NoteWindow*>(hub->openNewNoteWindow());
        QVERIFY(window);
        id = window->noteIdShown();
        window->noteEditor()->setFocus();
        QTest::keyClicks(window->noteEditor(), QStringLiteral("typed just before quitting"));
        QVERIFY(window->noteEditor()->isModified());
        delete hub; // before the editor's save delay ran out
    }
    AppState* again = makeHub();
    QVERIFY(again->initialize());
    const std::optional<Note> note = again->notes()->getById(id);
    QVERIFY(note);
    QCOMPARE(note->title(), QStringLiteral("typed just before quitting"));
    QCOMPARE(note->version, 2);
}

void TestAppState::environmentConfig_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("client id default") << QByteArray("AUTH_CLIENT_ID") << QByteArray()
                                       << QString::fromLatin1(AppState::kDefaultAuthClientId);
    QTest::newRow("client id empty") << QByteArray("AUTH_CLIENT_ID") << QByteArray("")
                                     << QString::fromLatin1(AppState::kDefaultAuthClientId);
    QTest::newRow("client id set") << QByteArray("AUTH_CLIENT_ID") << QByteArray("my-client") << "my-client";
    QTest::newRow("realm default") << QByteArray("AUTH_REALM_SLUG") << QByteArray() << "ombrel";
    QTest::newRow("realm utf-8") << QByteArray("AUTH_REALM_SLUG") << QByteArray("r\xC3\xA9")
                                 << QString::fromUtf8("ré");
    QTest::newRow("portal") << QByteArray("ACCOUNT_PORTAL_URL") << QByteArray("https://p.example")
                            << "https://p.example";
    // No service is built in: an address the environment does not give is empty.
    QTest::newRow("sync empty") << QByteArray("SYNC_API_URL") << QByteArray("") << QString();
    QTest::newRow("sync unset") << QByteArray("SYNC_API_URL") << QByteArray() << QString();
    QTest::newRow("auth unset") << QByteArray("AUTH_BASE_URL") << QByteArray() << QString();
    QTest::newRow("account unset") << QByteArray("ACCOUNT_API_URL") << QByteArray() << QString();
    QTest::newRow("portal unset") << QByteArray("ACCOUNT_PORTAL_URL") << QByteArray() << QString();
    QTest::newRow("update feed unset") << QByteArray("UPDATE_FEED_URL") << QByteArray() << QString();
    QTest::newRow("feedback unset") << QByteArray("FEEDBACK_URL") << QByteArray() << QString();
    QTest::newRow("update feed set") << QByteArray("UPDATE_FEED_URL") << QByteArray("https://u.example/feed/")
                                     << "https://u.example/feed/";
}

void TestAppState::environmentConfig()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv(variable.constData());
    const bool wasSet = qEnvironmentVariableIsSet(variable.constData());
    if (value.isNull())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), value);

    const OmbrAccount::ClientConfig config = AppState::clientConfigFromEnvironment();
    QString actual;
    if (variable == "AUTH_CLIENT_ID")
        actual = config.clientId;
    else if (variable == "AUTH_REALM_SLUG")
        actual = config.realmSlug;
    else if (variable == "ACCOUNT_PORTAL_URL")
        actual = config.accountPortalUrl;
    else if (variable == "AUTH_BASE_URL")
        actual = config.authBaseUrl;
    else if (variable == "ACCOUNT_API_URL")
        actual = config.accountApiUrl;
    else if (variable == "UPDATE_FEED_URL")
        actual = AppState::updateConfigFromEnvironment().feedUrl.toString();
    else if (variable == "FEEDBACK_URL")
        actual = AppState::feedbackConfigFromEnvironment().endpoint.toString();
    else
        actual = AppState::syncApiUrlFromEnvironment();

    if (wasSet)
        qputenv(variable.constData(), saved);
    else
        qunsetenv(variable.constData());
    QCOMPARE(actual, expected);

    QCOMPARE(config.appName, QStringLiteral("Ombrel Notes"));
    QVERIFY(config.reserved.isEmpty());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(QString::fromLatin1(AppState::kDefaultAuthClientId))
                .hasMatch());
}

namespace {
QStringList g_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}
} // namespace

void TestAppState::serviceAddressesLoggedWithoutSecrets()
{
    const QByteArray auth = qgetenv("AUTH_BASE_URL");
    qputenv("AUTH_BASE_URL", "https://admin:hunter2@auth.example.com/base?ticket=abc#frag");
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    AppState* hub = makeHub();
    const bool ok = hub->initialize();
    qInstallMessageHandler(previous);
    qputenv("AUTH_BASE_URL", auth);
    QVERIFY(ok);

    QString line;
    for (const QString& message : qAsConst(g_log)) {
        if (message.startsWith(QStringLiteral("Auth:")))
            line = message;
    }
    QVERIFY2(!line.isEmpty(), qPrintable(g_log.join('\n')));
    QVERIFY(line.contains(QStringLiteral("https://auth.example.com/base")));
    QVERIFY(line.contains(QStringLiteral("Account:")));
    QVERIFY(line.contains(QStringLiteral("Sync:")));
    for (const QString& message : qAsConst(g_log)) {
        QVERIFY2(!message.contains(QStringLiteral("hunter2")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("ticket")), qPrintable(message));
    }
    // The sign-in service still gets the address as configured.
    QCOMPARE(hub->ombrAccount()->config().authBaseUrl,
             QStringLiteral("https://admin:hunter2@auth.example.com/base?ticket=abc#frag"));
}

QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
