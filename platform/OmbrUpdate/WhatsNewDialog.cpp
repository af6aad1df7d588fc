/*
 * Builds a small non-modal notice from the program's name and version. Its body is a fixed
 * sentence rather than release notes, so it needs neither the feed nor the network.
 */
#include "OmbrUpdate/WhatsNewDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OmbrUpdate {

WhatsNewDialog::WhatsNewDialog(const QString& appName, const QString& version, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("What's New"));
    setModal(false);

    auto* heading = new QLabel(tr("What's new in %1 %2").arg(appName, version), this);
    // Keeps QLabel from interpreting the inserted name or version as rich text.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);

    auto* body = new QLabel(tr("This release brings fixes and improvements throughout %1. "
                               "Thank you for using it!")
                                .arg(appName),
                            this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The standard Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(body);
    // Takes up the spare height, keeping the text at the top and the button at the bottom.
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(420, 220);
}

WhatsNewDialog::~WhatsNewDialog() = default;

} // namespace OmbrUpdate
