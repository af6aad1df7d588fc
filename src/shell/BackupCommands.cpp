/*
 * Saves all notes to a ZIP archive and restores them from one, asking for the path and reporting
 * the outcome in message boxes or the status bar. A restore takes one of two ways. Without a
 * usable account it is a single import that skips notes already present. With one it is a chain
 * driven by the sync engine's signals: sync, import with overwriting, sync again. The handlers of
 * that chain share a RestoreFlow, whose phase tells them which of the two syncs has ended and
 * whose cleanup must run at each end of the chain.
 */
#include "shell/BackupCommands.h"

#include "OmbrAccount/Client.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "io/BackupService.h"
#include "sync/SyncEngine.h"

#include <QFileDialog>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>

#include <memory>

namespace {

constexpr int kStatusMessageMs = 3000;

// What the three sync handlers of one signed-in restore share. It lives as long as the
// last of them: the cleanup drops them all.
struct RestoreFlow {
    int phase = 0; // 0: waiting for the sync before the restore; 1: for the one after it
    // Set by the import between the two syncs and kept for the message after the second, whether
    // that sync succeeds or fails.
    int restoredCount = 0;
    // The handlers are lambdas, so these handles are what allows each of them to be disconnected
    // singly.
    QList<QMetaObject::Connection> connections;
    QString path;
    // Turns null when the dialog is destroyed, for instance together with its parent window, so
    // users of it test it first.
    QPointer<QProgressDialog> dialog;

    // Must run before a closing message box is shown. The box runs an event loop, and a sync
    // ending meanwhile, or at any later time, would call the handlers again.
    void cleanup()
    {
        for (const QMetaObject::Connection& connection : qAsConst(connections))
            QObject::disconnect(connection);
        connections.clear();
        if (dialog) {
            dialog->close();
            dialog->deleteLater();
        }
    }
};

} // namespace

// The window is also the parent, so this object is destroyed along with it.
BackupCommands::BackupCommands(AppState* state, QMainWindow* window)
    : QObject(window), m_state(state), m_window(window)
{
}

void BackupCommands::backupDatabase()
{
    const QString path = QFileDialog::getSaveFileName(
        m_window, tr("Save Backup"), QStringLiteral("ombrel-notes-backup.zip"), tr("ZIP Archive (*.zip)"));
    // The path is empty when the user cancels the file dialog.
    if (path.isEmpty())
        return;
    backupTo(path);
}

void BackupCommands::restoreDatabase()
{
    const QString path =
        QFileDialog::getOpenFileName(m_window, tr("Select Backup"), QString(), tr("ZIP Archive (*.zip)"));
    if (path.isEmpty())
        return;
    restoreFrom(path);
}

void BackupCommands::backupTo(const QString& path)
{
    const ImportResult result = BackupService::exportBackup(path, m_state);
    // For an export, imported holds the number of notes saved, and any error counts as a failed
    // backup.
    if (result.errors != 0) {
        PlainMessageBox::warning(m_window, tr("Backup Failed"), result.error);
        return;
    }
    m_window->statusBar()->showMessage(tr("Backup saved: %1 notes").arg(result.imported), kStatusMessageMs);
}

void BackupCommands::restoreFrom(const QString& path)
{
    const OmbrAccount::Client* account = m_state->ombrAccount();
    SyncEngine* engine = m_state->syncEngine();
    // All three conditions are needed. A user who is signed in but has no sync engine gets the
    // local import, which keeps existing notes instead of overwriting them.
    if (account && account->isAuthenticated() && engine)
        restoreSignedIn(path, engine);
    else
        importSignedOut(path);
}

void BackupCommands::importSignedOut(const QString& path)
{
    const auto answer = PlainMessageBox::question(
        m_window, tr("Restore Backup"),
        tr("Import notes from backup? Notes you already have are kept as they are: those with the "
           "same ID as a note in the backup are skipped, and nothing is rolled back."),
        QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    const ImportResult result = BackupService::importBackup(path, m_state, SkipExisting, false);
    // A filled error text means the archive as a whole could not be read. Trouble with single
    // entries shows up only in the errors count, which the summary below reports beside the
    // imported and skipped notes.
    if (!result.error.isEmpty()) {
        warnUnreadable(m_window, result.error);
        return;
    }
    PlainMessageBox::information(m_window, tr("Restore Complete"),
                                 tr("Imported: %1\nSkipped (already here, kept as they are): %2\nErrors: %3")
                                     .arg(result.imported)
                                     .arg(result.skipped)
                                     .arg(result.errors));
}

// A backup that could not be read restored nothing; saying "complete" would hide that.
void BackupCommands::warnUnreadable(QWidget* parent, const QString& error)
{
    PlainMessageBox::warning(parent, tr("Restore Failed"),
                             tr("The backup could not be read, so nothing was restored:\n%1").arg(error));
}

// Returns as soon as the first sync is started; the rest happens in the handlers below.
void BackupCommands::restoreSignedIn(const QString& path, SyncEngine* engine)
{
    const auto answer = PlainMessageBox::question(
        m_window, tr("Restore Backup"),
        tr("Restore this backup to your account? Everything in the backup is brought back and synced to "
           "all your devices — including notes you deleted or changed after the backup was made. Notes "
           "that are not in the backup are kept as they are: nothing else is rolled back."),
        QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;

    auto* dialog = new QProgressDialog(m_window);
    dialog->setWindowTitle(tr("Restoring Backup"));
    dialog->setLabelText(tr("Syncing before restore…"));
    dialog->setCancelButton(nullptr);
    // A range from 0 to 0 makes the bar a busy indicator, used while no count is known.
    dialog->setRange(0, 0);
    // Set before show, because a change of modality has no effect on a window that is already
    // visible.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself when the bar reaches its
    // maximum, for example at 3 of 3 in the first sync, with the import still to come.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->show();

    auto flow = std::make_shared<RestoreFlow>();
    flow->path = path;
    flow->dialog = dialog;
    // Local copies let the handlers do without this. The window is also the context of each
    // connection, so they end when it is destroyed.
    QMainWindow* const window = m_window;
    AppState* const state = m_state;

    flow->connections.append(connect(
        engine, &SyncEngine::syncProgress, window, [flow](const QString& label, int current, int total) {
            QProgressDialog* progress = flow->dialog;
            if (!progress)
                return;
            // With current 3 and total 10 the label ends in "(3 of 10)…" and the bar stands at 30
            // percent. A zero in either value switches back to the busy indicator.
            if (total > 0 && current > 0) {
                progress->setRange(0, total);
                progress->setLabelText(tr("%1 (%2 of %3)…").arg(label).arg(current).arg(total));
                // A modal dialog's setValue runs the event loop; from inside the sync
                // engine's signal that would let the engine's next replies in before
                // this emission has returned. Set from the event loop instead.
                QMetaObject::invokeMethod(
                    progress, [progress, current] { progress->setValue(current); }, Qt::QueuedConnection);
            } else {
                progress->setRange(0, 0);
                progress->setLabelText(label + QStringLiteral("…"));
            }
        }));

    flow->connections.append(
        connect(engine, &SyncEngine::syncCompleted, window, [flow, window, state, engine] {
            if (flow->phase == 0) {
                // Moved on before the import and the second sync start. If it were still 0 when
                // that sync completes, the backup would be imported again and another sync begun,
                // without end.
                flow->phase = 1;
                if (flow->dialog) {
                    flow->dialog->setRange(0, 0);
                    flow->dialog->setLabelText(tr("Restoring notes…"));
                }
                const ImportResult result = BackupService::importBackup(flow->path, state, Overwrite, true);
                if (!result.error.isEmpty()) {
                    // Nothing was written, so there is nothing for a second sync to send.
                    flow->cleanup();
                    warnUnreadable(window, result.error);
                    return;
                }
                // Stored before syncNow, so the handlers find the count however soon the second
                // sync ends.
                flow->restoredCount = result.imported;
                engine->syncNow();
                return;
            }
            const int restored = flow->restoredCount;
            flow->cleanup();
            PlainMessageBox::information(window, tr("Restore Complete"),
                                         tr("Restored %1 items and synced them to your account. Notes that "
                                            "are not in the backup were kept as they are.")
                                             .arg(restored));
        }));

    flow->connections.append(
        connect(engine, &SyncEngine::syncFailed, window, [flow, window](const QString& message) {
            // Copied before the cleanup, which drops the handlers that keep the flow alive.
            const int phase = flow->phase;
            const int restored = flow->restoredCount;
            flow->cleanup();
            // In phase 1 the import is already done and only the upload failed, so this is
            // reported as a completed restore. In phase 0 the import never began.
            if (phase == 1) {
                PlainMessageBox::information(window, tr("Restore Complete"),
                                             tr("Restored %1 items. They'll finish uploading to your account "
                                                "automatically once syncing succeeds. Notes that are not in "
                                                "the backup were kept as they are.")
                                                 .arg(restored));
            } else {
                // The server's words: shown as text, never as markup.
                PlainMessageBox::warning(
                    window, tr("Restore Aborted"),
                    tr("Couldn't sync before restoring, so nothing was changed:\n%1").arg(message));
            }
        }));

    // Started last: a signal sent before the handlers are connected would be lost, and the dialog,
    // which has no cancel button, would wait for it in vain.
    engine->syncNow();
}
