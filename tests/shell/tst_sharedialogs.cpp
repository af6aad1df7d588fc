/*
 * Drives the sharing dialog of the main window and the note window against a local test server,
 * checking the widgets and the HTTP traffic behind them. A click in the dialog becomes a request,
 * a route handler changes an in-memory map of shares, and the tests compare the dialog's list, the
 * recorded requests and that map. Server, data directory, hub and window are built anew around
 * each test, because shares and requests left by one would spoil the next one's counts. Signing in
 * waits for the first sync to end, so a sync seen later comes from the action under test.
 */
#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/ShareMembersDialog.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "editor/NoteHeaderBar.h"
#include "hub/AppState.h"
#include "server/SyncTestServer.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "shell/ShareDialogs.h"
#include "support/ModalAnswer.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using OmbrAccount::ShareMembersDialog;

namespace {

// The shares of the sync service, kept by the test server's routes: what the member-
// sharing dialog lists, adds and removes goes over HTTP to these.
class ShareRoutes
{
public:
    // The handlers capture this, so the object must stay at its address for as long as the server
    // can call them. The notebook routes are registered for one id only, so that notebook has to
    // exist before this call.
    void install(SyncTestServer& server, const QString& notebookId)
    {
        using Request = SyncTestServer::Request;
        // Path parts count from zero: in /shares/notes/N/S the note N is part 2 and the share S is
        // part 3. value() yields an empty string for a part that isn't there, so a short path ends
        // in a lookup that finds nothing.
        server.addRoute("GET", "/shares/notes/*",
                        [this](const Request& r) { return list(r.segments.value(2)); });
        server.addRoute("POST", "/shares/notes/*",
                        [this](const Request& r) { return add(r.segments.value(2), r); });
        server.addRoute("DELETE", "/shares/notes/*", [this](const Request& r) {
            return remove(r.segments.value(2), r.segments.value(3));
        });
        // Here the item comes one part earlier: in /notebooks/N/shares/S the notebook is part 1
        // and the share is still part 3.
        const QString notebook = QStringLiteral("/notebooks/") + notebookId;
        server.addRoute("GET", notebook + "/shares",
                        [this](const Request& r) { return list(r.segments.value(1)); });
        server.addRoute("POST", notebook + "/share",
                        [this](const Request& r) { return add(r.segments.value(1), r); });
        server.addRoute("DELETE", notebook + "/shares/*", [this](const Request& r) {
            return remove(r.segments.value(1), r.segments.value(3));
        });
    }

    // Keyed by the id that a share request sends as account_id, which is the sign-in id for one
    // member and the account id for another.
    QHash<QString, QString> displayNames; // member id -> name
    // Notes and notebooks use the same map, keyed by item id. Tests also read it directly, to
    // learn a share's generated id or to prove that nothing was stored.
    QHash<QString, QList<QJsonObject>> shares;

private:
    SyncTestServer::Reply list(const QString& item) const
    {
        QJsonArray array;
        // value() gives an empty list for an item that was never shared, so the answer is then 200
        // with an empty array, and the map doesn't grow from being read.
        for (const QJsonObject& share : shares.value(item))
            array.append(share);
        return {200, QJsonDocument(QJsonObject{{"shares", array}}).toJson()};
    }
    SyncTestServer::Reply add(const QString& item, const SyncTestServer::Request& request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString member = body.value("account_id").toString();
        // The first share of an item creates its list. Members aren't compared with earlier
        // entries, so two posts for one member would give two shares with different ids. A member
        // without an entry in displayNames gets an empty name.
        shares[item].append(QJsonObject{{"id", UuidGenerator::create()},
                                        {"shared_with_account_id", member},
                                        {"shared_with_email", member + "@example.com"},
                                        {"shared_with_display_name", displayNames.value(member)},
                                        {"permission", body.value("permission")},
                                        {"created_at", qint64(1700000000000)}});
        // The body holds nothing about the new share; its id, name and permission can be read only
        // through a later GET.
        return {201, "{}"};
    }
    SyncTestServer::Reply remove(const QString& item, const QString& shareId)
    {
        // A reference, so that the removal below changes the stored list and not a copy.
        QList<QJsonObject>& list = shares[item];
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).value("id").toString() == shareId) {
                // Returning straight after the removal matters: the later entries have moved down
                // by one, and the loop index no longer fits them.
                list.removeAt(i);
                return {204, QByteArray()};
            }
        }
        // Reached for an unknown item as well as for a share already removed, so a second DELETE
        // of one share answers 404.
        return {404, R"({"error":"no such share"})"};
    }
};

OmbrAccount::GroupMember member(const QString& account, const QString& user, const QString& name)
{
    OmbrAccount::GroupMember m;
    m.accountId = account;
    m.authUserId = user;
    m.displayName = name;
    m.email = name.toLower() + "@example.com";
    return m;
}

// findChildren() searches the whole widget tree below the dialog, so a label counts even when it
// is nested in another widget or hidden.
QStringList labelTexts(const QWidget* dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a function with a
// _data partner around each of its rows. Rows therefore share no server, notes or sign-in.
class TestShareDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noteTexts();
    void notebookTexts();
    void shareListAddRemoveNote();
    void refusedShareShowsServiceText_data();
    void refusedShareShowsServiceText();
    void notebookGoesToNotebookPaths();
    void userMayShareIsCheckedOnOpen_data();
    void userMayShareIsCheckedOnOpen();
    void everyRequestOpensANewDialog();
    void noteWindowSharesItsNote();

private:
    // An empty owner stands for the user's own note. Returns the new id, or an empty string when
    // the repository refuses the insert.
    QString insertNote(const QString& text, const QString& owner = QString());
    QString insertNotebook(const QString& name);
    void signIn(const QString& groupId = QStringLiteral("family"));
    ShareMembersDialog* onlyDialog(QWidget* window);
    // The dialog's sync starts from its own change report: the engine is running
    // when the report's last listener hears it.
    void expectSyncOnChange(ShareMembersDialog* dialog, bool* synced);

    // Declared in the order init() fills them. cleanup() releases them explicitly, since the test
    // object itself outlives the single tests.
    std::unique_ptr<TestDataDir> m_data;
    std::unique_ptr<SyncTestServer> m_server;
    // Held by value because the server's handlers point into it; resetting it by assignment keeps
    // the address.
    ShareRoutes m_routes;
    std::unique_ptr<AppState> m_hub;
    std::unique_ptr<MainWindow> m_window;
    // The one notebook whose share paths the server answers.
    QString m_notebookId;
};

void TestShareDialogs::init()
{
    m_data = std::make_unique<TestDataDir>();
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->start());
    m_routes = ShareRoutes();
    m_routes.displayNames = {{"user-bob", "Bob"}, {"acc-cy", "Cy"}};
    // Every service is the test server on this machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The port is known only once the server has started, and the addresses are set before the hub
    // exists, so no request of the hub can go out ahead of them.
    pointServicesAt(m_server->port());
    m_hub = std::make_unique<AppState>();
    QVERIFY(m_hub->initialize());
    OmbrAccount::Group group;
    // The first member carries the sign-in id that signIn() uses, so two others are left to share
    // with. The last one has no sign-in id, which covers the fallback to the account id.
    group.members = {member("acc-ann", "user-ann", "Ann"), member("acc-bob", "user-bob", "Bob"),
                     member("acc-cy", "", "Cy")};
    m_hub->ombrAccount()->account()->setGroupOverride(group, 0);
    m_notebookId = insertNotebook(QStringLiteral("Family plans"));
    // Needs the notebook id from the line above, and comes before the window, so the routes are in
    // place when the first dialog asks for its list.
    m_routes.install(*m_server, m_notebookId);
    m_window = std::make_unique<MainWindow>(m_hub.get());
    m_window->show();
}

void TestShareDialogs::cleanup()
{
    // The window was given a plain pointer to the hub, so it goes first.
    m_window.reset();
    m_hub.reset();
    // Objects handed to deleteLater() are normally destroyed by the event loop, which isn't
    // running here. Delivering those events now destroys them while the server and the data
    // directory still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_server.reset();
    m_data.reset();
}

QString TestShareDialogs::insertNote(const QString& text, const QString& owner)
{
    Note note;
    note.id = UuidGenerator::create();
    // The body is a JSON array of insert operations, with the text ended by a newline: "Groceries"
    // is stored as [{"insert":"Groceries\n"}]. No title is set, so the heading seen in the dialog
    // has to come from this text.
    const QJsonArray ops{QJsonObject{{"insert", text + '\n'}}};
    note.body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    note.ownerId = owner;
    note.permission = owner.isEmpty() ? QString() : QStringLiteral("edit");
    // Another's note comes from the service, already synced.
    note.syncStatus = owner.isEmpty() ? SyncStatus::Pending : SyncStatus::Synced;
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return m_hub->notes()->insert(note) ? note.id : QString();
}

QString TestShareDialogs::insertNotebook(const QString& name)
{
    Notebook notebook;
    notebook.id = UuidGenerator::create();
    notebook.name = name;
    notebook.createdAt = notebook.updatedAt = QDateTime::currentDateTimeUtc();
    return m_hub->notebooks()->insert(notebook) ? notebook.id : QString();
}

void TestShareDialogs::signIn(const QString& groupId)
{
    OmbrAccount::OmbClaims me;
    me.subject = QStringLiteral("user-ann");
    me.email = QStringLiteral("ann@example.com");
    me.groupId = groupId;
    // The spy must listen before the session is set; a run that ended in between would go unseen
    // and the wait below would time out.
    QSignalSpy completed(m_hub->syncEngine(), &SyncEngine::syncCompleted);
    // Signing in syncs at once; the tests start once that run is over.
    m_hub->ombrAccount()->setSession(m_server->issueToken(QStringLiteral("ann@example.com")), me);
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), 15000);
    // Without a group there is nothing to wait for: that case is used to show that sharing is
    // refused.
    if (!groupId.isEmpty())
        QTRY_VERIFY(m_hub->canShare());
}

// Gives null for no dialog and also for two or more, so a test's check for non-null proves that
// exactly one was opened below this window.
ShareMembersDialog* TestShareDialogs::onlyDialog(QWidget* window)
{
    const QList<ShareMembersDialog*> dialogs = window->findChildren<ShareMembersDialog*>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

void TestShareDialogs::expectSyncOnChange(ShareMembersDialog* dialog, bool* synced)
{
    *synced = false;
    SyncEngine* engine = m_hub->syncEngine();
    // Qt calls slots in the order they were connected, so this one, connected after the dialog was
    // opened, runs behind those already there. The flag keeps the state of that moment, as the run
    // may be over when the test looks. It is overwritten at each report, so one connection serves
    // both adding and removing.
    connect(dialog, &ShareMembersDialog::sharingChanged, this,
            [engine, synced] { *synced = engine->state() == SyncEngine::Syncing; });
}

void TestShareDialogs::noteTexts()
{
    const Note note = *m_hub->notes()->getById(insertNote(QStringLiteral("Groceries")));
    // The texts depend only on the note and on which window opens the dialog, so no sign-in is
    // needed here.
    const ShareMembersDialog::Strings s = ShareDialogs::noteStrings(note, ShareDialogs::Opener::MainWindow);
    QCOMPARE(s.windowTitle, QStringLiteral("Share Note"));
    QCOMPARE(s.heading, QStringLiteral("Sharing: Groceries"));
    QCOMPARE(s.description,
             QStringLiteral("Share this note with members of your Ombrel family group. They'll "
                            "see the latest version synced to their devices."));
    QCOMPARE(s.sharedWithHeading, QStringLiteral("Shared with"));
    QCOMPARE(s.emptySharesText, QStringLiteral("Not shared with anyone yet."));
    QCOMPARE(s.shareButton, QStringLiteral("Share"));
    QCOMPARE(s.removeButton, QStringLiteral("Remove access"));
    QCOMPARE(s.closeButton, QStringLiteral("Close"));
    QCOMPARE(s.permission, QStringLiteral("edit"));
    QCOMPARE(s.shareFailedTitle, QStringLiteral("Share Failed"));
    QCOMPARE(s.removeFailedTitle, QStringLiteral("Remove Failed"));
    QCOMPARE(s.removeConfirmTitle, QStringLiteral("Remove Share"));
    // The placeholder stays unfilled at this stage; the member's name is put in when the question
    // is asked, as in "Remove Bob's access to this note?".
    QCOMPARE(s.removeConfirmText, QStringLiteral("Remove %1's access to this note?"));
    // The dialog's own wording stands in for these.
    QVERIFY(s.addPeopleHeading.isEmpty());
    QVERIFY(s.noGroupText.isEmpty());
    QVERIFY(s.allMembersSharedText.isEmpty());

    // The note window names its remove button after what it removes.
    QCOMPARE(ShareDialogs::noteStrings(note, ShareDialogs::Opener::NoteWindow).removeButton,
             QStringLiteral("Remove Selected"));
    // An empty text leaves a body of just a newline, and the heading then falls back to
    // "Untitled".
    const Note untitled = *m_hub->notes()->getById(insertNote(QString()));
    QCOMPARE(ShareDialogs::noteStrings(untitled, ShareDialogs::Opener::MainWindow).heading,
             QStringLiteral("Sharing: Untitled"));
}

void TestShareDialogs::notebookTexts()
{
    Notebook notebook = *m_hub->notebooks()->getById(m_notebookId);
    const ShareMembersDialog::Strings s = ShareDialogs::notebookStrings(notebook);
    QCOMPARE(s.windowTitle, QStringLiteral("Share Notebook"));
    QCOMPARE(s.heading, QStringLiteral("Sharing: Family plans"));
    QCOMPARE(s.description, QStringLiteral("Share this notebook with members of your Ombrel family group. "
                                           "They'll see every note inside it on their devices."));
    QCOMPARE(s.removeButton, QStringLiteral("Remove access"));
    QCOMPARE(s.removeConfirmText, QStringLiteral("Remove %1's access to this notebook?"));
    QCOMPARE(s.permission, QStringLiteral("edit"));
    // A name is shown as stored, even an empty one.
    notebook.name.clear();
    // Only the local copy lost its name; the stored notebook is unchanged. Unlike a note, it gets
    // no "Untitled" in place of the empty name.
    QCOMPARE(ShareDialogs::notebookStrings(notebook).heading, QStringLiteral("Sharing: "));
}

void TestShareDialogs::shareListAddRemoveNote()
{
    const QString id = insertNote(QStringLiteral("Groceries"));
    signIn();
    // Drops the requests made while signing in, so the counts below start from zero.
    m_server->clearRequests();

    // The header bar's share button opens the dialog for the note in the editor.
    m_window->loadNoteInEditor(id, false);
    emit m_window->findChild<NoteHeaderBar*>()->shareRequested();
    ShareMembersDialog* dialog = onlyDialog(m_window.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Share Note"));
    QVERIFY(labelTexts(dialog).contains(QStringLiteral("Sharing: Groceries")));
    // Ann is the user: Bob and Cy are offered, nobody has access yet.
    QTRY_COMPARE(dialog->shareButtons().size(), 2);
    QCOMPARE(dialog->sharedList()->count(), 0);
    // Opening the dialog fetches the list once; a second fetch on opening would fail here.
    QCOMPARE(m_server->count("GET", "/shares/notes/" + id), 1);

    bool synced = false;
    expectSyncOnChange(dialog, &synced);
    QSignalSpy changed(dialog, &ShareMembersDialog::sharingChanged);
    dialog->shareButtons().first()->click();
    // The report comes only after the server has answered, so it has to be waited for. The flag
    // can then be read without a further wait.
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(synced);
    const QList<SyncTestServer::Request> posts = m_server->requests("POST", "/shares/notes/" + id);
    QCOMPARE(posts.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(posts.first().body).object();
    // The sign-in id wins over the account id: this member's account is acc-bob, yet user-bob is
    // sent in both fields.
    QCOMPARE(sent.value("account_id").toString(), QStringLiteral("user-bob"));
    QCOMPARE(sent.value("auth_user_id").toString(), QStringLiteral("user-bob"));
    QCOMPARE(sent.value("permission").toString(), QStringLiteral("edit"));
    QTRY_COMPARE(dialog->sharedList()->count(), 1);
    // The entry is the display name followed by the permission in brackets. The member who now has
    // access is no longer offered, which takes the buttons from two to one.
    QCOMPARE(dialog->sharedList()->item(0)->text(), QStringLiteral("Bob (edit)"));
    QCOMPARE(dialog->shareButtons().size(), 1);

    // Removing Bob's access asks first, then goes to the share's own path.
    const QString shareId = m_routes.shares.value(id).first().value("id").toString();
    // The remove button works on the current row, so one has to be chosen before the click.
    dialog->sharedList()->setCurrentRow(0);
    QString question;
    // Set up before the click, because the click doesn't return until the question is closed. That
    // is also why the text can be compared directly afterwards, without waiting.
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    dialog->removeButton()->click();
    QCOMPARE(question, QStringLiteral("Remove Bob's access to this note?"));
    QTRY_COMPARE(changed.count(), 2);
    QVERIFY(synced);
    QCOMPARE(m_server->count("DELETE", QStringLiteral("/shares/notes/%1/%2").arg(id, shareId)), 1);
    QTRY_COMPARE(dialog->sharedList()->count(), 0);
    // With the access gone the member is offered again, so both buttons are back.
    QTRY_COMPARE(dialog->shareButtons().size(), 2);
}

void TestShareDialogs::refusedShareShowsServiceText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    // An answer without an error field leads to a general text that carries the status; an answer
    // with one is shown word for word, without the status.
    QTest::newRow("403 without an error text") << 403 << QByteArray("{}") << "Share failed (HTTP 403)";
    QTest::newRow("the service's reason")
        << 400 << QByteArray(R"({"error":"Bob left the group"})") << "Bob left the group";
}

void TestShareDialogs::refusedShareShowsServiceText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    const QString id = insertNote(QStringLiteral("Groceries"));
    signIn();
    SyncTestServer::Fault refusal;
    refusal.status = status;
    refusal.body = answer;
    // Set after signing in and only for POST, so the dialog can still load its list and offer both
    // members.
    m_server->setFault("POST", "/shares/notes/*", refusal);

    m_window->shareNote(id);
    ShareMembersDialog* dialog = onlyDialog(m_window.get());
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->shareButtons().size(), 2);
    QSignalSpy changed(dialog, &ShareMembersDialog::sharingChanged);
    // Taken once the dialog has loaded; an equal count at the end shows that the refused share
    // started no pull.
    const int pullsBefore = m_server->count("GET", "/sync/pull");
    QString title;
    QString text;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    dialog->shareButtons().first()->click();
    // The box appears only when the refusal has come back, so this waits, unlike the removal
    // question. Title and text are filled in by the same handler, so the text is ready as soon as
    // the title is.
    QTRY_COMPARE(title, QStringLiteral("Share Failed"));
    QCOMPARE(text, shown);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_server->count("GET", "/sync/pull"), pullsBefore);
    // The refusal is sent in place of the route's own answer, so add() never ran and nothing was
    // stored.
    QVERIFY(m_routes.shares.value(id).isEmpty());
}

void TestShareDialogs::notebookGoesToNotebookPaths()
{
    signIn();
    m_server->clearRequests();
    int afterChange = 0;
    SyncEngine* engine = m_hub->syncEngine();
    bool syncedFirst = false;
    // The callback notes the engine's state when it is called: the sync has to be running by then,
    // not started afterwards.
    ShareMembersDialog* dialog = ShareDialogs::shareNotebook(m_hub.get(), m_notebookId, m_window.get(), [&] {
        ++afterChange;
        syncedFirst = engine->state() == SyncEngine::Syncing;
    });
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Share Notebook"));
    QVERIFY(labelTexts(dialog).contains(QStringLiteral("Sharing: Family plans")));
    QTRY_COMPARE(dialog->shareButtons().size(), 2);
    QCOMPARE(m_server->count("GET", QStringLiteral("/notebooks/%1/shares").arg(m_notebookId)), 1);

    // Cy has no sign-in id: shared by the account id, on the singular path.
    dialog->shareButtons().last()->click();
    // Waiting on the callback's counter covers the round trip to the server, and the exact value
    // also catches a callback that runs twice for one change.
    QTRY_COMPARE(afterChange, 1);
    QVERIFY(syncedFirst);
    const QList<SyncTestServer::Request> posts =
        m_server->requests("POST", QStringLiteral("/notebooks/%1/share").arg(m_notebookId));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(posts.first().body).object().value("account_id").toString(),
             QStringLiteral("acc-cy"));
    QTRY_COMPARE(dialog->sharedList()->count(), 1);

    const QString shareId = m_routes.shares.value(m_notebookId).first().value("id").toString();
    dialog->sharedList()->setCurrentRow(0);
    answerNextModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    dialog->removeButton()->click();
    QTRY_COMPARE(afterChange, 2);
    QCOMPARE(m_server->count("DELETE", QStringLiteral("/notebooks/%1/shares/%2").arg(m_notebookId, shareId)),
             1);
    QTRY_COMPARE(dialog->sharedList()->count(), 0);

    // The main window's entry opens the same dialog over itself.
    m_window->shareNotebook(m_notebookId);
    // The first dialog is still open and has the main window as its parent, so a count of two
    // means that one more was opened.
    QCOMPARE(m_window->findChildren<ShareMembersDialog*>().size(), 2);
}

void TestShareDialogs::userMayShareIsCheckedOnOpen_data()
{
    QTest::addColumn<QString>("setup");
    // The text expected in the message box; where it is empty, no box may appear.
    QTest::addColumn<QString>("told"); // "" = the dialog opens
    QTest::newRow("own note, signed in, in a group") << ""
                                                     << "";
    QTest::newRow("signed out") << "signed out"
                                << "Sharing needs you to be signed in with an account that belongs to a "
                                   "family group.";
    QTest::newRow("outside a group") << "no group"
                                     << "Sharing needs you to be signed in with an account that belongs to a "
                                        "family group.";
    QTest::newRow("someone else's note") << "other owner"
                                         << "Only your own notes can be shared.";
    // Neither a message nor a dialog is expected here, so an empty text alone doesn't mean that a
    // dialog opens; the test checks this setup by name.
    QTest::newRow("no such note") << "missing"
                                  << "";
}

void TestShareDialogs::userMayShareIsCheckedOnOpen()
{
    QFETCH(QString, setup);
    QFETCH(QString, told);
    QString id = insertNote(QStringLiteral("Groceries"), setup == "other owner" ? "acc-bob" : QString());
    // The inserted note stays, but the test goes on with a fresh id that no note has.
    if (setup == "missing")
        id = UuidGenerator::create();
    if (setup != "signed out")
        signIn(setup == "no group" ? QString() : QStringLiteral("family"));
    // Signing in has already caused traffic; without this, the check for no requests at the end
    // would fail.
    m_server->clearRequests();

    QString title;
    QString text;
    // Starts with a value other than the expected one, so the later comparison proves that the box
    // was set to plain text.
    Qt::TextFormat format = Qt::AutoText;
    // Some rows show no box, and the answerer would then go on waiting.
    const QPointer<QTimer> answerer = answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    m_window->shareNote(id);
    // Removes an answerer that is still waiting, before it can close some later box. If it has
    // already been destroyed, the QPointer is null and the delete does nothing.
    delete answerer.data();

    // Of the five rows only the first one opens a dialog.
    const bool opens = told.isEmpty() && setup != "missing";
    QCOMPARE(m_window->findChildren<ShareMembersDialog*>().size(), opens ? 1 : 0);
    QCOMPARE(text, told);
    if (!told.isEmpty()) {
        QCOMPARE(title, QStringLiteral("Share Note"));
        QCOMPARE(format, Qt::PlainText);
        // Nothing was asked of the service.
        QCOMPARE(m_server->requests().size(), 0);
    }
}

void TestShareDialogs::everyRequestOpensANewDialog()
{
    const QString id = insertNote(QStringLiteral("Groceries"));
    signIn();
    m_window->shareNote(id);
    m_window->shareNote(id);
    // A dialog already open for the same note is neither reused nor replaced.
    QCOMPARE(m_window->findChildren<ShareMembersDialog*>().size(), 2);
    // An empty id asks nothing and opens nothing.
    m_window->shareNote(QString());
    QCOMPARE(m_window->findChildren<ShareMembersDialog*>().size(), 2);
}

void TestShareDialogs::noteWindowSharesItsNote()
{
    const QString id = insertNote(QStringLiteral("Groceries"));
    signIn();
    // Local to the test, so the window and the dialog below it are destroyed before cleanup()
    // releases the hub they work with.
    auto window = std::make_unique<NoteWindow>(m_hub.get(), id);
    window->show();
    emit window->findChild<NoteHeaderBar*>()->shareRequested();
    ShareMembersDialog* dialog = onlyDialog(window.get());
    QVERIFY(dialog);
    // The dialog belongs to the window it was asked from, not to the main window, which is open as
    // well.
    QCOMPARE(dialog->parentWidget(), window.get());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Share Note"));
    QCOMPARE(dialog->removeButton()->text(), QStringLiteral("Remove Selected"));
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QTRY_COMPARE(dialog->shareButtons().size(), 2);

    bool synced = false;
    expectSyncOnChange(dialog, &synced);
    QSignalSpy changed(dialog, &ShareMembersDialog::sharingChanged);
    dialog->shareButtons().first()->click();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(synced);
    // Checks the server's side: the share was stored under this window's note, and just once.
    QCOMPARE(m_routes.shares.value(id).size(), 1);
}

// The test class is declared in a source file, so the code moc generates for its Q_OBJECT has to
// be included below; without it the program wouldn't link.
QTEST_MAIN(TestShareDialogs)
#include "tst_sharedialogs.moc"
