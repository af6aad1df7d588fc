/*
 * Opens the what's-new view and runs the update check behind a manual command. Each check gets its
 * own Client, which lives until one of its three outcomes arrives and then deletes itself. Every
 * outcome calls done before it shows a dialog or message, so progress display ends first.
 */
#include "OmbrUpdate/Update.h"

#include "OmbrUpdate/Client.h"
#include "OmbrUpdate/UpdateDialog.h"
#include "OmbrUpdate/WhatsNewDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace OmbrUpdate {

namespace {

// These are free functions without a class's tr(), so this gives their texts the translation
// context "OmbrUpdate".
QString tr(const char* text)
{
    return QCoreApplication::translate("OmbrUpdate", text);
}

} // namespace

void showWhatsNew(const Config& config, const QString& appName, QWidget* parent)
{
    auto* dialog = new WhatsNewDialog(appName, config.currentVersion, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void showWhatsNewManual(const Config& config, const QString& appName, QWidget* parent,
                        const StatusHandler& handler)
{
    // The view does not block, so done is called right after it appears, not when it closes.
    showWhatsNew(config, appName, parent);
    if (handler.done)
        handler.done();
}

void runManualCheck(const Config& config, const QString& appName, QWidget* parent,
                    const StatusHandler& handler)
{
    auto* client = new Client(config, parent);
    // Tracks the parent, so the dialog below gets null rather than a dangling pointer if the
    // widget is gone by then.
    QPointer<QWidget> owner(parent);
    if (handler.progress)
        handler.progress(tr("Checking for updates…"));

    QObject::connect(client, &Client::updateAvailable, client,
                     [client, handler, owner, config, appName](const Artifact& artifact) {
                         if (handler.done)
                             handler.done();
                         auto* dialog = new UpdateDialog(artifact, config.currentVersion, appName, owner);
                         dialog->setAttribute(Qt::WA_DeleteOnClose);
                         dialog->show();
                         // Deferred, because the client is still emitting the signal that runs
                         // this slot; the other two outcomes do the same.
                         client->deleteLater();
                     });
    QObject::connect(client, &Client::upToDate, client, [client, handler, appName] {
        if (handler.done)
            handler.done();
        if (handler.message)
            handler.message(tr("%1 is up to date.").arg(appName), 4000);
        client->deleteLater();
    });
    QObject::connect(client, &Client::checkFailed, client, [client, handler](const QString& reason) {
        // The technical reason goes to the log only; the user sees a general message.
        qWarning().noquote() << "update check failed:" << reason;
        if (handler.done)
            handler.done();
        if (handler.message)
            handler.message(tr("Could not check for updates. Try again later."), 4000);
        client->deleteLater();
    });
    // Started last, once all three outcomes have a receiver.
    client->checkForUpdate();
}

} // namespace OmbrUpdate
