#pragma once

#include "OmbrUpdate/Config.h"

#include <QString>

class QWidget;

namespace OmbrUpdate {

// Shows the what's-new view without blocking; it deletes itself when closed.
void showWhatsNew(const Config& config, const QString& appName, QWidget* parent);
// The same view, opened from a menu; the handler hears only done.
void showWhatsNewManual(const Config& config, const QString& appName, QWidget* parent,
                        const StatusHandler& handler);
// Checks now and reports through handler: progress while asking, then done, then a
// brief message when there is no update or the check failed; an update opens the
// update dialog.
void runManualCheck(const Config& config, const QString& appName, QWidget* parent,
                    const StatusHandler& handler);

} // namespace OmbrUpdate
