#pragma once

#include "OmbrAccount/ShareMembersDialog.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class AppState;
struct Note;
struct Notebook;
class QWidget;

// The member-sharing dialog as both kinds of window open it: its texts, the check
// that the user may share the item, and the sync that follows every change of the
// item's shares.
class ShareDialogs
{
    Q_DECLARE_TR_FUNCTIONS(ShareDialogs)

public:
    // The window a note is shared from; the note window labels its remove button
    // after what it removes.
    enum class Opener { MainWindow, NoteWindow };

    // The sixteen texts for a note or a notebook; the record starts empty, and the
    // dialog's own wording fills what stays so.
    static OmbrAccount::ShareMembersDialog::Strings noteStrings(const Note& note, Opener opener);
    static OmbrAccount::ShareMembersDialog::Strings notebookStrings(const Notebook& notebook);

    // Opens a new, non-blocking dialog for the note over `window`, which it closes
    // with. Nothing opens for an empty id or a note that is not stored; a user who may
    // not share the note (signed out, outside a family group, someone else's note) is
    // told why instead. The dialog shown, or null.
    static OmbrAccount::ShareMembersDialog* shareNote(AppState* state, const QString& noteId, QWidget* window,
                                                      Opener opener);
    // The same for a notebook; `afterChange` runs after the sync that each change of
    // its shares starts.
    static OmbrAccount::ShareMembersDialog* shareNotebook(AppState* state, const QString& notebookId,
                                                          QWidget* window, std::function<void()> afterChange);

private:
    // Empty when the user may share an item of `ownerId` now; else why not.
    static QString whyNotShareable(AppState* state, const QString& ownerId, bool isNote);
    static OmbrAccount::ShareMembersDialog* open(AppState* state, OmbrAccount::SharingBackend* backend,
                                                 const QString& itemId,
                                                 const OmbrAccount::ShareMembersDialog::Strings& strings,
                                                 QWidget* window, std::function<void()> afterChange);
};
