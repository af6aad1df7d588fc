/*
 * Shows the sign-in state, the user's identity and the family group in one widget. The constructor
 * only lays out and connects; the labels are filled by refresh(), which runs when called or when
 * the client's authStateChanged fires. refresh() draws what the client already knows, then asks
 * for the group and completes the list when the answer arrives. A generation counter ties each
 * answer to the refresh that asked for it.
 */
#include "OmbrAccount/AccountScreen.h"

#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/Transport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace OmbrAccount {

AccountScreen::AccountScreen(Client* client, QWidget* parent)
    : QWidget(parent), m_client(client), m_status(new QLabel(this)), m_identity(new QLabel(this)),
      m_groupHeading(new QLabel(this)), m_members(new QListWidget(this)),
      m_portalButton(new QPushButton(tr("Manage Account in Browser"), this))
{
    QFont bold = m_status->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_status->setFont(bold);
    m_identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Names come from the account data, and a QLabel left to detect the format could render markup
    // in them; plain text shows them literally. The group heading needs the same.
    m_identity->setTextFormat(Qt::PlainText);
    m_groupHeading->setTextFormat(Qt::PlainText);
    m_members->setSelectionMode(QAbstractItemView::NoSelection);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(m_status);
    layout->addWidget(m_identity);
    layout->addSpacing(12);
    layout->addWidget(m_groupHeading);
    layout->addWidget(m_members, 1);
    layout->addWidget(m_portalButton, 0, Qt::AlignLeft);

    connect(m_portalButton, &QPushButton::clicked, this, &AccountScreen::openPortal);
    if (m_client)
        connect(m_client, &Client::authStateChanged, this, &AccountScreen::refresh);
}

AccountScreen::~AccountScreen() = default;

void AccountScreen::refresh()
{
    // Every refresh makes earlier group requests stale. If refreshes 1 and 2 overlap, the answer
    // to 1 finds the counter at 2 and is dropped; otherwise members would be listed twice, or
    // appear after a sign-out.
    const int generation = ++m_generation;
    m_members->clear();
    const bool signedIn = m_client && m_client->isAuthenticated();
    // The portal button depends on the configured address alone, so it can be used while signed
    // out.
    m_portalButton->setEnabled(m_client && isCredentialSafeUrl(QUrl(m_client->config().accountPortalUrl)));
    if (!signedIn) {
        m_status->setText(tr("Not signed in"));
        m_identity->setText(tr("Sign in to sync your notes and share them with your family group."));
        m_groupHeading->hide();
        m_members->hide();
        return;
    }

    const OmbClaims claims = m_client->claims();
    const QString name = !claims.name.isEmpty() ? claims.name : claims.preferredUsername;
    m_status->setText(tr("Signed in"));
    m_identity->setText(name.isEmpty()
                            ? claims.email
                            : (claims.email.isEmpty() ? name : name + QLatin1String("\n") + claims.email));
    m_groupHeading->show();
    m_groupHeading->setText(tr("Family group: loading…"));
    m_members->show();

    // The window may be gone before the answer comes, so the callback holds a guarded pointer
    // rather than this.
    QPointer<AccountScreen> self(this);
    m_client->account()->getGroup([self, generation](const Group& group) {
        if (!self || generation != self->m_generation)
            return;
        // A failed lookup also arrives as a group without members and ends up here.
        if (group.members.isEmpty()) {
            self->m_groupHeading->setText(tr("You are not in a family group."));
            self->m_members->hide();
            return;
        }
        self->m_groupHeading->setText(group.name.isEmpty() ? tr("Family group")
                                                           : tr("Family group: %1").arg(group.name));
        for (const GroupMember& member : group.members) {
            // A member with both fields reads as the name followed by the email in angle brackets;
            // with only one, that one stands alone.
            QString line = member.displayName.isEmpty() ? member.email : member.displayName;
            if (!member.displayName.isEmpty() && !member.email.isEmpty())
                line += QLatin1String(" <") + member.email + QLatin1Char('>');
            self->m_members->addItem(line);
        }
    });
}

void AccountScreen::openPortal()
{
    if (!m_client)
        return;
    const QUrl portal(m_client->config().accountPortalUrl);
    // Only open web pages: the address comes from the environment.
    if (isCredentialSafeUrl(portal))
        QDesktopServices::openUrl(portal);
}

} // namespace OmbrAccount
