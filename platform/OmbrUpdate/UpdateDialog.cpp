/*
 * Builds the notice for a newer release: both versions, the release notes if there are any, and
 * the choice between the download page and later. The artifact is copied into the dialog because
 * its address is needed when the button is clicked, long after the constructor's arguments are
 * gone. Both buttons close the dialog.
 */
#include "OmbrUpdate/UpdateDialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace OmbrUpdate {

UpdateDialog::UpdateDialog(const Artifact& artifact, const QString& currentVersion, const QString& appName,
                           QWidget* parent)
    : QDialog(parent), m_artifact(artifact)
{
    setWindowTitle(tr("Update Available"));
    setModal(false);

    auto* heading = new QLabel(tr("%1 %2 is available").arg(appName, artifact.version), this);
    // QLabel guesses the format by default and would render text that looks like HTML; this shows
    // the name and version literally.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);

    auto* current = new QLabel(tr("You have version %1.").arg(currentVersion), this);
    current->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(current);

    if (!artifact.releaseNotes.isEmpty()) {
        // Feed text is shown as plain text: no remote markup or links are rendered.
        auto* notes = new QPlainTextEdit(artifact.releaseNotes, this);
        notes->setReadOnly(true);
        layout->addWidget(notes, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_download = buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
    QPushButton* later = buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    // Only an encrypted download page is offered: a plain-HTTP one could be swapped
    // on the way.
    const bool secure =
        artifact.downloadUrl.isValid() &&
        artifact.downloadUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A disabled button emits no click, so other addresses never reach openUrl(). The notice still
    // appears, with Later available.
    m_download->setEnabled(secure);
    connect(m_download, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(m_artifact.downloadUrl);
        close();
    });
    connect(later, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    // Without notes the dialog shrinks to its content. The size hint is meaningful only here,
    // after the layout is filled.
    resize(460, artifact.releaseNotes.isEmpty() ? sizeHint().height() : 360);
}

UpdateDialog::~UpdateDialog() = default;

} // namespace OmbrUpdate
