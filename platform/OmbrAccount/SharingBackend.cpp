/*
 * Supplies the one default a sharing backend inherits: a group member is addressed by account id
 * unless a subclass overrides it.
 */
#include "OmbrAccount/SharingBackend.h"

namespace OmbrAccount {

SharingBackend::SharingBackend(QObject* parent) : QObject(parent) {}

SharingBackend::~SharingBackend() = default;

QString SharingBackend::memberIdFor(const GroupMember& member) const
{
    return member.accountId;
}

} // namespace OmbrAccount
