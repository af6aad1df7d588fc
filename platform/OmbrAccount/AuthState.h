#pragma once

#include <QObject>

namespace OmbrAccount {
Q_NAMESPACE

// The sign-in state reported by Client::authStateChanged. Only SignedIn means that a
// user is signed in.
enum class AuthState {
    Unknown = 0, // before Client::initialize
    SignedOut = 1,
    SigningIn = 2, // a password grant is under way
    SignedIn = 3,
};
Q_ENUM_NS(AuthState)

} // namespace OmbrAccount
