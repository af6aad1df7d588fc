#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace OmbrUpdate {

// Where and how a program looks for its updates.
struct Config {
    QString appId;
    QString channel = QStringLiteral("stable");
    QUrl feedUrl; // base of the feed; its "latest.json" describes the newest release
    QString currentVersion;
};

// One published release, as the feed describes it:
//   {"version": "1.2.0", "url": "https://…", "notes": "…", "sha256": "…", "size": 123}
struct Artifact {
    QString version;
    QUrl downloadUrl;
    QString releaseNotes;
    QString sha256;
    qint64 sizeBytes = 0;
};

// Status callbacks for the manual commands; each may be left empty.
struct StatusHandler {
    std::function<void(const QString& text)> progress;
    std::function<void()> done;
    std::function<void(const QString& text, int milliseconds)> message;
};

} // namespace OmbrUpdate
