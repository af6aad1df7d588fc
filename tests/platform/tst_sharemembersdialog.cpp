/*
 * Drives ShareMembersDialog against an in-memory SharingBackend and a Client whose session and
 * group are set by hand. Before each test, init builds a fresh client and backend; a test then
 * plants shares or an error, opens the dialog and works its buttons. The backend records a call at
 * once but answers from a zero-delay timer, so results are awaited with the QTRY macros. Message
 * boxes are modal, so their answer must be armed before the click that leads to them.
 */
#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/ShareMembersDialog.h"
#include "OmbrAccount/SharingBackend.h"
#include "support/ModalAnswer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace OmbrAccount;

namespace {

// Keeps shares in memory and answers later, as a service would.
class MemoryBackend : public SharingBackend
{
public:
    // Doubles as the test's set-up and the backend's state: listMembers returns it, shareWith
    // appends to it and removeShare deletes from it.
    QList<ShareMember> shares;
    // Filled when a request is made, not when it is answered, so requests that fail are recorded
    // too.
    QStringList calls;
    QString shareError; // non-empty: shareWith fails with it
    bool removeFails = false;

    void listMembers(const QString& itemId, std::function<void(QList<ShareMember>)> completion) override
    {
        calls << "list:" + itemId;
        // The list is copied when the timer fires, so it includes changes made after the call.
        // Passing the backend as context drops the pending answer if the backend is destroyed
        // first.
        QTimer::singleShot(0, this, [this, completion] { completion(shares); });
    }
    void shareWith(const QString& itemId, const QString& memberId, const QString& permission,
                   std::function<void(bool, QString)> completion) override
    {
        calls << QStringLiteral("share:%1:%2:%3").arg(itemId, memberId, permission);
        QTimer::singleShot(0, this, [this, memberId, completion] {
            // A refused share leaves the list untouched, so a later listing still shows the member
            // without access.
            if (!shareError.isEmpty()) {
                completion(false, shareError);
                return;
            }
            ShareMember share;
            share.id = "share-" + memberId;
            share.sharedWithAccountId = memberId;
            // Only the id is known here, so it serves as the name too. Sharing with acc-cy gives
            // the share id share-acc-cy, and the removal question later names acc-cy rather than
            // Cy.
            share.displayName = memberId;
            shares.append(share);
            completion(true, QString());
        });
    }
    void removeShare(const QString& itemId, const QString& shareId,
                     std::function<void(bool)> completion) override
    {
        calls << QStringLiteral("remove:%1:%2").arg(itemId, shareId);
        QTimer::singleShot(0, this, [this, shareId, completion] {
            if (!removeFails) {
                for (int i = 0; i < shares.size(); ++i) {
                    // Stepping the index back after a removal keeps the entry that slides into the
                    // gap from being skipped, so duplicates go as well.
                    if (shares.at(i).id == shareId)
                        shares.removeAt(i--);
                }
            }
            completion(!removeFails);
        });
    }
    QString memberIdFor(const GroupMember& member) const override
    {
        // Bob maps to user-bob, while Cy, who has no sign-in id, falls back to acc-cy.
        return member.authUserId.isEmpty() ? member.accountId : member.authUserId;
    }
};

GroupMember member(const QString& account, const QString& user, const QString& name)
{
    GroupMember m;
    m.accountId = account;
    m.authUserId = user;
    m.displayName = name;
    m.email = name.toLower() + "@example.com";
    return m;
}

// Answers the next message box with the given button.
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr,
                   Qt::TextFormat* seenFormat = nullptr)
{
    // Only arms the answer and returns; the box appears later. Both output pointers must therefore
    // stay valid until then, and the box must have the requested button.
    answerNextModalOf<QMessageBox>([button, seenText, seenFormat](QMessageBox* box) {
        // Read before the click, which closes the box. Title and text are joined with a bar so
        // that one comparison covers both.
        if (seenText)
            *seenText = box->windowTitle() + "|" + box->text();
        if (seenFormat)
            *seenFormat = box->textFormat();
        box->button(button)->click();
    });
}

} // namespace

class TestShareMembersDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void offersOnlyMembersWithoutAccess();
    void shareAndRemove();
    void failuresAreReported();
    void emptyTextsFallBack();
    void outsideTextIsShownAsText();

private:
    ShareMembersDialog::Strings strings() const;

    // Declared first, so it exists before the client and backend and outlives them. One instance
    // serves the whole run, as init does not renew it.
    TestDataDir m_data;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<MemoryBackend> m_backend;
};

void TestShareMembersDialog::init()
{
    m_client = std::make_unique<Client>(ClientConfig());
    OmbClaims me;
    // Equals Ann's authUserId in the group below, which is how the dialog can tell that she is the
    // user and leave her out.
    me.subject = QStringLiteral("user-ann");
    me.groupId = QStringLiteral("family");
    m_client->setSession(QStringLiteral("token"), me);
    Group group;
    // With Ann left out and no shares planted, two members can be offered: Bob and Cy.
    group.members = {member("acc-ann", "user-ann", "Ann"), member("acc-bob", "user-bob", "Bob"),
                     member("acc-cy", "", "Cy")};
    m_client->account()->setGroupOverride(group, 0);
    m_backend = std::make_unique<MemoryBackend>();
}

ShareMembersDialog::Strings TestShareMembersDialog::strings() const
{
    ShareMembersDialog::Strings s;
    s.windowTitle = QStringLiteral("Share Note");
    s.heading = QStringLiteral("Sharing: Groceries");
    s.shareButton = QStringLiteral("Share");
    s.removeButton = QStringLiteral("Remove access");
    s.permission = QStringLiteral("edit");
    s.shareFailedTitle = QStringLiteral("Share Failed");
    s.removeFailedTitle = QStringLiteral("Remove Failed");
    s.removeConfirmTitle = QStringLiteral("Remove Share");
    // The dialog puts the share's display name in place of %1.
    s.removeConfirmText = QStringLiteral("Remove %1's access to this note?");
    return s;
}

void TestShareMembersDialog::offersOnlyMembersWithoutAccess()
{
    ShareMember bob;
    bob.id = QStringLiteral("share-1");
    // This is Bob's account id, although memberIdFor yields user-bob for him, so the dialog has to
    // recognise a member by either id.
    bob.sharedWithAccountId = QStringLiteral("acc-bob");
    bob.displayName = QStringLiteral("Bob");
    m_backend->shares = {bob};

    ShareMembersDialog dialog(m_client.get(), m_backend.get(), QStringLiteral("note-1"), strings());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Share Note"));
    // The list arrives through the event loop; counting buttons before it does would not yet
    // reflect Bob's share.
    QTRY_COMPARE(dialog.sharedList()->count(), 1);
    // Ann is the user and Bob already has access: only Cy is offered.
    QCOMPARE(dialog.shareButtons().size(), 1);
    QCOMPARE(m_backend->calls, QStringList{"list:note-1"});
}

void TestShareMembersDialog::shareAndRemove()
{
    ShareMembersDialog dialog(m_client.get(), m_backend.get(), QStringLiteral("note-1"), strings());
    QSignalSpy changed(&dialog, &ShareMembersDialog::sharingChanged);
    QTRY_COMPARE(dialog.shareButtons().size(), 2);

    // Cy has no sign-in id: shared by the account id.
    dialog.shareButtons().last()->click();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(m_backend->calls.contains("share:note-1:acc-cy:edit"));
    // Nothing here refreshes the dialog: it has to list again by itself after a successful share,
    // which also leaves just Bob on offer.
    QTRY_COMPARE(dialog.sharedList()->count(), 1);
    QTRY_COMPARE(dialog.shareButtons().size(), 1);

    // Declining the question removes nothing.
    dialog.sharedList()->setCurrentRow(0);
    QVERIFY(dialog.removeButton()->isEnabled());
    answerNextBox(QMessageBox::No);
    dialog.removeButton()->click();
    QCOMPARE(changed.count(), 1);

    QString question;
    answerNextBox(QMessageBox::Yes, &question);
    dialog.removeButton()->click();
    // Compared without waiting, because the click returns only after the modal question has been
    // answered.
    QCOMPARE(question, QStringLiteral("Remove Share|Remove acc-cy's access to this note?"));
    // The removal itself is answered later by the backend's timer, so this count has to be
    // awaited.
    QTRY_COMPARE(changed.count(), 2);
    QVERIFY(m_backend->calls.contains("remove:note-1:share-acc-cy"));
    QTRY_COMPARE(dialog.sharedList()->count(), 0);
}

void TestShareMembersDialog::failuresAreReported()
{
    m_backend->shareError = QStringLiteral("Share failed (HTTP 403)");
    ShareMembersDialog dialog(m_client.get(), m_backend.get(), QStringLiteral("note-1"), strings());
    QSignalSpy changed(&dialog, &ShareMembersDialog::sharingChanged);
    QTRY_COMPARE(dialog.shareButtons().size(), 2);

    QString warning;
    // The failure comes after the click has returned, so the box opens while the wait below runs
    // the event loop. The captured locals live until then.
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        warning = box->windowTitle() + "|" + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    dialog.shareButtons().first()->click();
    QTRY_COMPARE(warning, QStringLiteral("Share Failed|Share failed (HTTP 403)"));
    QCOMPARE(changed.count(), 0);
}

void TestShareMembersDialog::emptyTextsFallBack()
{
    Client alone{ClientConfig()};
    alone.setSession(QStringLiteral("token"));
    // An empty group on a session without claims is the case of a user who has no family.
    alone.account()->setGroupOverride(Group(), 0);
    ShareMembersDialog dialog(&alone, m_backend.get(), QStringLiteral("note-1"),
                              ShareMembersDialog::Strings());
    QTRY_VERIFY(dialog.findChildren<QLabel*>().size() > 0);
    QStringList texts;
    // Labels are gathered anew on each try, since the dialog may change them when the listing
    // arrives. The texts of the successful pass stay in the list for the check that follows.
    QTRY_VERIFY([&] {
        texts.clear();
        for (QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        return texts.contains(QStringLiteral("You are not in a family group."));
    }());
    QVERIFY(texts.contains(QStringLiteral("Not shared with anyone yet.")));
}

void TestShareMembersDialog::outsideTextIsShownAsText()
{
    // Names and error texts as another person or the service may send them.
    ShareMember bob;
    bob.id = QStringLiteral("share-1");
    bob.sharedWithAccountId = QStringLiteral("acc-bob");
    bob.displayName = hostileName();
    m_backend->shares = {bob};
    // The same hostile text enters by three routes: a share's name, a service error and, below, a
    // group member's name.
    m_backend->shareError = hostileName();
    Group group;
    group.members = {member("acc-ann", "user-ann", "Ann"), member("acc-bob", "user-bob", "Bob"),
                     member("acc-cy", "", hostileName())};
    m_client->account()->setGroupOverride(group, 0);

    ShareMembersDialog dialog(m_client.get(), m_backend.get(), QStringLiteral("note-1"), strings());
    QTRY_COMPARE(dialog.sharedList()->count(), 1);
    QTRY_COMPARE(dialog.shareButtons().size(), 1);
    QStringList labelTexts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // Qt's default AutoText would render text that looks like markup, so each label must be
        // set to plain text explicitly.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        labelTexts << label->text();
    }
    // Proves that a label carrying the hostile name was among those checked; without it the loop
    // could pass while missing the case.
    QVERIFY(labelTexts.contains(hostileName()));

    QString question;
    // Starts at a value the check rejects, so the comparison passes only if the box's own format
    // was read.
    Qt::TextFormat questionFormat = Qt::AutoText;
    dialog.sharedList()->setCurrentRow(0);
    answerNextBox(QMessageBox::No, &question, &questionFormat);
    dialog.removeButton()->click();
    QCOMPARE(question, QStringLiteral("Remove Share|Remove %1's access to this note?").arg(hostileName()));
    QCOMPARE(questionFormat, Qt::PlainText);

    QString warning;
    Qt::TextFormat warningFormat = Qt::AutoText;
    answerNextModalOf<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        warningFormat = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    // Bob already has access, so the one button left belongs to Cy, and the planted error makes
    // the share fail.
    dialog.shareButtons().first()->click();
    QTRY_COMPARE(warning, hostileName());
    QCOMPARE(warningFormat, Qt::PlainText);
}

QTEST_MAIN(TestShareMembersDialog)
#include "tst_sharemembersdialog.moc"
