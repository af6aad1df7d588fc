#pragma once

#include "OmbrUpdate/Config.h"

#include <QDialog>

class QPushButton;

namespace OmbrUpdate {

// Tells the user that a newer release exists and offers its download page. Nothing
// is downloaded or run by the program itself: the browser fetches the release.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateDialog(const Artifact& artifact, const QString& currentVersion, const QString& appName,
                 QWidget* parent = nullptr);
    ~UpdateDialog() override;

    QPushButton* downloadButton() const { return m_download; }

private:
    const Artifact m_artifact;
    QPushButton* m_download = nullptr;
};

} // namespace OmbrUpdate
