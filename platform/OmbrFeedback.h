#pragma once

// The feedback library: the feedback form and its configuration.
#include "OmbrFeedback/Config.h"
#include "OmbrFeedback/FeedbackDialog.h"
