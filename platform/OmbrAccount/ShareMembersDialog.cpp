/*
 * Shows who an item is shared with and which group members it can still be shared with. reload
 * asks the sharing backend and the account API for fresh lists, and rebuild draws both halves of
 * the dialog from m_shares and m_group once the answers are in. Sharing and removing do not edit
 * the lists themselves: after a success they emit sharingChanged and reload. Answers may arrive
 * late, so the callbacks hold a QPointer to the dialog, and those of reload also a generation
 * number.
 */
#include "OmbrAccount/ShareMembersDialog.h"

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/SharingBackend.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace OmbrAccount {

namespace {

// Falls back to the e-mail address, so a member without a display name can still be told apart.
QString memberName(const QString& displayName, const QString& email)
{
    return displayName.isEmpty() ? email : displayName;
}

// Member names and the service's error texts are other people's words: a box shows
// them as written, never as rich text that could load files or carry links.
QMessageBox::StandardButton plainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// m_candidateLayout is constructed on m_candidates, and members are initialised in the order of
// their declaration, so m_candidates has to be declared first.
ShareMembersDialog::ShareMembersDialog(Client* client, SharingBackend* backend, const QString& itemId,
                                       const Strings& strings, QWidget* parent)
    : QDialog(parent), m_client(client), m_backend(backend), m_itemId(itemId), m_strings(strings),
      m_emptyLabel(new QLabel(this)), m_sharedList(new QListWidget(this)),
      m_removeButton(new QPushButton(this)), m_addHeading(new QLabel(this)), m_candidates(new QWidget(this)),
      m_candidateLayout(new QVBoxLayout(m_candidates)), m_candidateNote(new QLabel(this))
{
    setWindowTitle(text(strings.windowTitle, tr("Share")));
    setModal(false);
    resize(440, 480);

    // The caller's texts are set as plain text, so that markup in them appears as written.
    auto* heading = new QLabel(strings.heading, this);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);

    auto* description = new QLabel(strings.description, this);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty description leaves no blank line.
    description->setVisible(!strings.description.isEmpty());

    auto* sharedHeading = new QLabel(text(strings.sharedWithHeading, tr("Shared with")), this);
    sharedHeading->setTextFormat(Qt::PlainText);
    sharedHeading->setFont(bold);
    m_emptyLabel->setText(text(strings.emptySharesText, tr("Not shared with anyone yet.")));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_removeButton->setText(text(strings.removeButton, tr("Remove access")));
    m_removeButton->setEnabled(false);

    m_addHeading->setTextFormat(Qt::PlainText);
    m_addHeading->setText(text(strings.addPeopleHeading, tr("Add people")));
    m_addHeading->setFont(bold);
    m_candidateLayout->setContentsMargins(0, 0, 0, 0);
    m_candidateNote->setWordWrap(true);
    m_candidateNote->setTextFormat(Qt::PlainText);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(text(strings.closeButton, tr("Close")), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addWidget(sharedHeading);
    layout->addWidget(m_emptyLabel);
    layout->addWidget(m_sharedList, 1);
    layout->addWidget(m_removeButton, 0, Qt::AlignRight);
    layout->addSpacing(8);
    layout->addWidget(m_addHeading);
    layout->addWidget(m_candidates);
    layout->addWidget(m_candidateNote);
    layout->addWidget(buttons);

    connect(m_sharedList, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(!m_sharedList->selectedItems().isEmpty()); });
    connect(m_removeButton, &QPushButton::clicked, this, &ShareMembersDialog::removeSelected);

    // Comes last because rebuild may run before reload returns, and it uses the widgets set up
    // above.
    reload();
}

ShareMembersDialog::~ShareMembersDialog() = default;

// Lets a caller supply only the texts that differ; an empty one means the translated default.
QString ShareMembersDialog::text(const QString& given, const QString& fallback) const
{
    return given.isEmpty() ? fallback : given;
}

// The search is recursive, as it has to be: each button sits inside a row widget, not directly in
// m_candidates.
QList<QPushButton*> ShareMembersDialog::shareButtons() const
{
    return m_candidates->findChildren<QPushButton*>();
}

// Starts a new round of requests and makes the answers to earlier rounds void. Either source may
// be absent, in which case its list stays as it is.
void ShareMembersDialog::reload()
{
    // If a second reload raises the number from 1 to 2, callbacks holding 1 neither store their
    // data nor count down m_outstanding, which by then belongs to round 2.
    const int generation = ++m_generation;
    m_outstanding = 0;
    QPointer<ShareMembersDialog> self(this);
    // Each callback stores its data first and then calls this. With two requests waiting, the
    // count goes from 2 to 1 to 0, and the dialog is drawn when it reaches 0.
    auto arrived = [self, generation] {
        if (!self || generation != self->m_generation)
            return;
        if (--self->m_outstanding == 0)
            self->rebuild();
    };

    if (m_backend) {
        // Counted before the call, so that a backend answering at once finds its own request in
        // the count.
        ++m_outstanding;
        m_backend->listMembers(m_itemId, [self, generation, arrived](QList<ShareMember> shares) {
            if (self && generation == self->m_generation)
                self->m_shares = shares;
            arrived();
        });
    }
    if (m_client) {
        ++m_outstanding;
        m_client->account()->getGroup([self, generation, arrived](Group group) {
            if (self && generation == self->m_generation)
                self->m_group = group;
            arrived();
        });
    }
    // With neither a backend nor a client no answer will come, so the dialog is drawn here.
    if (m_outstanding == 0)
        rebuild();
}

// Draws everything anew from m_shares and m_group. It sends no requests, and the user's selection
// in the list is lost.
void ShareMembersDialog::rebuild()
{
    m_sharedList->clear();
    for (const ShareMember& share : qAsConst(m_shares)) {
        QString line = memberName(share.displayName, share.email);
        if (!share.permission.isEmpty())
            line += QLatin1String(" (") + share.permission + QLatin1Char(')');
        auto* item = new QListWidgetItem(line, m_sharedList);
        // The row carries the share's id, so removeSelected does not depend on the row number or
        // the visible text.
        item->setData(Qt::UserRole, share.id);
    }
    m_emptyLabel->setVisible(m_shares.isEmpty());
    m_removeButton->setEnabled(false);

    // Only direct children are taken: these are the rows, and deleting a row deletes its label and
    // button too. A recursive search would also return those inner widgets, which would then be
    // deleted twice.
    const auto oldRows = m_candidates->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* row : oldRows)
        delete row;

    const OmbClaims me = m_client ? m_client->claims() : OmbClaims();
    int offered = 0;
    for (const GroupMember& member : qAsConst(m_group.members)) {
        // The user is not offered a share with themselves. Either the user id or the e-mail
        // address is enough to match, and empty claims are skipped so that they cannot match a
        // member whose field is empty too.
        const bool isMe = (!me.subject.isEmpty() && member.authUserId == me.subject) ||
                          (!me.email.isEmpty() && member.email.compare(me.email, Qt::CaseInsensitive) == 0);
        if (isMe)
            continue;
        // The backend may know members by an id of its own; without a backend the account id is
        // used.
        const QString memberId = m_backend ? m_backend->memberIdFor(member) : member.accountId;
        bool alreadyShared = false;
        for (const ShareMember& share : qAsConst(m_shares)) {
            // A share may name the member by account id, by the backend's id or by sign-in id, so
            // all three are compared. A share without an id is passed over, or it would match any
            // member with an empty one.
            if (!share.sharedWithAccountId.isEmpty() &&
                (share.sharedWithAccountId == member.accountId || share.sharedWithAccountId == memberId ||
                 share.sharedWithAccountId == member.authUserId)) {
                alreadyShared = true;
                break;
            }
        }
        if (alreadyShared)
            continue;

        auto* row = new QWidget(m_candidates);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(memberName(member.displayName, member.email), row);
        name->setTextFormat(Qt::PlainText);
        auto* share = new QPushButton(text(m_strings.shareButton, tr("Share")), row);
        // The member is captured by value, because m_group may be replaced while the button is
        // still on screen.
        connect(share, &QPushButton::clicked, this, [this, member] { shareWith(member); });
        rowLayout->addWidget(name, 1);
        rowLayout->addWidget(share);
        m_candidateLayout->addWidget(row);
        ++offered;
    }

    // No members at all means no group. In a group of three where the user is one and the other
    // two have shares, offered stays 0 and the second text appears.
    if (m_group.members.isEmpty())
        m_candidateNote->setText(text(m_strings.noGroupText, tr("You are not in a family group.")));
    else if (offered == 0)
        m_candidateNote->setText(
            text(m_strings.allMembersSharedText, tr("Everyone in your family group already has access.")));
    m_candidateNote->setVisible(offered == 0);
}

void ShareMembersDialog::shareWith(const GroupMember& member)
{
    if (!m_backend)
        return;
    // The permission is chosen by the caller for the whole dialog, with "edit" when none is given.
    const QString permission = m_strings.permission.isEmpty() ? QStringLiteral("edit") : m_strings.permission;
    QPointer<ShareMembersDialog> self(this);
    // The member is named by the backend's own id, the one rebuild also looks for when it hides
    // people who already have access.
    m_backend->shareWith(
        m_itemId, m_backend->memberIdFor(member), permission, [self](bool ok, const QString& error) {
            if (!self)
                return;
            if (!ok) {
                plainBox(self, QMessageBox::Warning,
                         self->text(self->m_strings.shareFailedTitle, tr("Share Failed")),
                         error.isEmpty() ? tr("The item could not be shared.") : error, QMessageBox::Ok);
                return;
            }
            emit self->sharingChanged();
            self->reload();
        });
}

void ShareMembersDialog::removeSelected()
{
    if (!m_backend)
        return;
    const QList<QListWidgetItem*> selected = m_sharedList->selectedItems();
    if (selected.isEmpty())
        return;
    // A QListWidget selects a single row by default, so the first item is the whole selection.
    const QString shareId = selected.first()->data(Qt::UserRole).toString();
    QString name;
    // The name is looked up again because the row's text may include the permission: for the row
    // "Ann (edit)" the question is "Remove Ann's access?".
    for (const ShareMember& share : qAsConst(m_shares)) {
        if (share.id == shareId)
            name = memberName(share.displayName, share.email);
    }
    const QString question = text(m_strings.removeConfirmText, tr("Remove %1's access?")).arg(name);
    // Any answer but Yes, including closing the box, leaves the share in place.
    if (plainBox(this, QMessageBox::Question, text(m_strings.removeConfirmTitle, tr("Remove Share")),
                 question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    QPointer<ShareMembersDialog> self(this);
    // The row stays in the list until the backend confirms and reload fetches the shares again, so
    // a failed removal needs nothing restored.
    m_backend->removeShare(m_itemId, shareId, [self](bool ok) {
        if (!self)
            return;
        if (!ok) {
            plainBox(self, QMessageBox::Warning,
                     self->text(self->m_strings.removeFailedTitle, tr("Remove Failed")),
                     tr("Access could not be removed. Try again later."), QMessageBox::Ok);
            return;
        }
        emit self->sharingChanged();
        self->reload();
    });
}

} // namespace OmbrAccount
