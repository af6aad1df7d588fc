#pragma once

// The update library: release checks, version comparison and the update views.
#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/Config.h"
#include "OmbrUpdate/Update.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/Version.h"
#include "OmbrUpdate/WhatsNewDialog.h"
