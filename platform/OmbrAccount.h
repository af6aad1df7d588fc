#pragma once

// The account library: sign-in, the authenticated REST channel, the account window and
// the member-sharing dialog.
#include "OmbrAccount/AccountClient.h"
#include "OmbrAccount/AccountScreen.h"
#include "OmbrAccount/ApiClient.h"
#include "OmbrAccount/AuthClient.h"
#include "OmbrAccount/AuthState.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/Records.h"
#include "OmbrAccount/ShareMembersDialog.h"
#include "OmbrAccount/SharingBackend.h"
