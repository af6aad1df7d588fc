/*
 * Opens the dialog in which a note or a notebook is shared with members of a family group. Both
 * entry points take the same path: fetch the item from its store, build the dialog's texts, ask
 * whyNotShareable, then either show the refusal as a warning or hand the item's sharing backend to
 * open. The dialog does its own work from there; a change it reports starts a sync run, which
 * brings the item's shared state back. Nothing is kept here between calls.
 */
#include "shell/ShareDialogs.h"

#include "OmbrAccount/Client.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "editor/PlainMessageBox.h"
#include "hub/AppState.h"
#include "sync/NoteSharingService.h"
#include "sync/SyncEngine.h"

#include <QWidget>

#include <optional>

OmbrAccount::ShareMembersDialog::Strings ShareDialogs::noteStrings(const Note& note, Opener opener)
{
    const QString title = note.title();
    OmbrAccount::ShareMembersDialog::Strings strings;
    strings.windowTitle = tr("Share Note");
    strings.heading = tr("Sharing: %1").arg(title.isEmpty() ? tr("Untitled") : title);
    strings.description = tr("Share this note with members of your Ombrel family group. They'll see the "
                             "latest version synced to their devices.");
    strings.sharedWithHeading = tr("Shared with");
    strings.emptySharesText = tr("Not shared with anyone yet.");
    strings.shareButton = tr("Share");
    strings.removeButton = opener == Opener::NoteWindow ? tr("Remove Selected") : tr("Remove access");
    strings.closeButton = tr("Close");
    // A fixed word rather than a label, so it is not wrapped in tr: a translation would change the
    // permission asked for.
    strings.permission = QStringLiteral("edit");
    strings.shareFailedTitle = tr("Share Failed");
    strings.removeFailedTitle = tr("Remove Failed");
    strings.removeConfirmTitle = tr("Remove Share");
    // The %1 stays unfilled here, as no member is known yet; a translation has to keep it.
    strings.removeConfirmText = tr("Remove %1's access to this note?");
    return strings;
}

OmbrAccount::ShareMembersDialog::Strings ShareDialogs::notebookStrings(const Notebook& notebook)
{
    OmbrAccount::ShareMembersDialog::Strings strings;
    strings.windowTitle = tr("Share Notebook");
    strings.heading = tr("Sharing: %1").arg(notebook.name);
    strings.description =
        tr("Share this notebook with members of your Ombrel family group. They'll see every "
           "note inside it on their devices.");
    strings.sharedWithHeading = tr("Shared with");
    strings.emptySharesText = tr("Not shared with anyone yet.");
    strings.shareButton = tr("Share");
    strings.removeButton = tr("Remove access");
    strings.closeButton = tr("Close");
    strings.permission = QStringLiteral("edit");
    strings.shareFailedTitle = tr("Share Failed");
    strings.removeFailedTitle = tr("Remove Failed");
    strings.removeConfirmTitle = tr("Remove Share");
    strings.removeConfirmText = tr("Remove %1's access to this notebook?");
    return strings;
}

QString ShareDialogs::whyNotShareable(AppState* state, const QString& ownerId, bool isNote)
{
    // The window's share button follows the sharing flag, which can lag behind a
    // sign-out, a token that no longer names a group, or a note that came from
    // someone else: the service would refuse the shares, so the dialog is not offered.
    const OmbrAccount::Client* account = state->ombrAccount();
    // The order of the tests matters: claims are read only once an account is known to exist, and
    // a signed-out user gets the sign-in reason even for an item that belongs to someone else.
    if (!account || !account->isAuthenticated() || !account->claims().isGroupMember())
        return tr("Sharing needs you to be signed in with an account that belongs to a family group.");
    // An empty owner id marks the user's own item. No ids are compared, so a filled one refuses
    // the share whatever account it names.
    if (!ownerId.isEmpty())
        return isNote ? tr("Only your own notes can be shared.")
                      : tr("Only your own notebooks can be shared.");
    return QString();
}

OmbrAccount::ShareMembersDialog* ShareDialogs::shareNote(AppState* state, const QString& noteId,
                                                         QWidget* window, Opener opener)
{
    if (noteId.isEmpty() || !state->notes())
        return nullptr;
    const std::optional<Note> note = state->notes()->getById(noteId);
    if (!note)
        return nullptr;
    // Built before the check, because the refusal's warning takes its title from them.
    const OmbrAccount::ShareMembersDialog::Strings strings = noteStrings(*note, opener);
    const QString refusal = whyNotShareable(state, note->ownerId, true);
    if (!refusal.isEmpty()) {
        PlainMessageBox::warning(window, strings.windowTitle, refusal);
        return nullptr;
    }
    return open(state, state->noteSharingService(), noteId, strings, window, {});
}

OmbrAccount::ShareMembersDialog* ShareDialogs::shareNotebook(AppState* state, const QString& notebookId,
                                                             QWidget* window,
                                                             std::function<void()> afterChange)
{
    if (!state->notebooks())
        return nullptr;
    const std::optional<Notebook> notebook = state->notebooks()->getById(notebookId);
    if (!notebook)
        return nullptr;
    const OmbrAccount::ShareMembersDialog::Strings strings = notebookStrings(*notebook);
    const QString refusal = whyNotShareable(state, notebook->ownerId, false);
    if (!refusal.isEmpty()) {
        PlainMessageBox::warning(window, strings.windowTitle, refusal);
        return nullptr;
    }
    return open(state, state->notebookSharingService(), notebookId, strings, window, std::move(afterChange));
}

OmbrAccount::ShareMembersDialog* ShareDialogs::open(AppState* state, OmbrAccount::SharingBackend* backend,
                                                    const QString& itemId,
                                                    const OmbrAccount::ShareMembersDialog::Strings& strings,
                                                    QWidget* window, std::function<void()> afterChange)
{
    // `window` is the dialog's parent and also the context of the connection below, so it must
    // exist; once it is gone, afterChange can no longer run. The dialog deletes itself on closing,
    // so a caller that keeps the returned pointer has to allow for that, for instance with a
    // QPointer.
    auto* dialog =
        new OmbrAccount::ShareMembersDialog(state->ombrAccount(), backend, itemId, strings, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The shares live on the service; the sync brings the item's shared state back.
    QObject::connect(dialog, &OmbrAccount::ShareMembersDialog::sharingChanged, window,
                     [state, afterChange = std::move(afterChange)] {
                         // syncNow does not wait for the service's answers, so afterChange must
                         // not count on the new shared state being stored yet. If a run is already
                         // under way, the call asks for another one after it.
                         if (SyncEngine* sync = state->syncEngine())
                             sync->syncNow();
                         if (afterChange)
                             afterChange();
                     });
    dialog->show();
    return dialog;
}
