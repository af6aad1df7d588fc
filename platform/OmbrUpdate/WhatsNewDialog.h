#pragma once

#include <QDialog>

namespace OmbrUpdate {

// The view shown once after an upgrade and from the Help menu.
class WhatsNewDialog : public QDialog
{
    Q_OBJECT

public:
    WhatsNewDialog(const QString& appName, const QString& version, QWidget* parent = nullptr);
    ~WhatsNewDialog() override;
};

} // namespace OmbrUpdate
