#pragma once

#include "core/Note.h"

#include <QObject>
#include <QString>

#include <optional>

class AppState;
class NoteEditor;
class QWidget;

// The rules every window that edits a note follows, kept in one place: how a note is
// shown (read-only unless the user may edit it), how an edit is stored (a new version,
// pending sync, the times), when a snapshot keeps a version, when a change made
// elsewhere replaces what is shown, and what becomes of a note left empty. A write the
// store refuses is never passed off as a save: the editor keeps the text as unsaved
// and the window can say why.
class NoteSession : public QObject
{
    Q_OBJECT

public:
    enum class SaveResult {
        NothingToStore, // no note, read-only, no edit, or the text is what is stored
        Stored,
        Refused,  // the store refused the write; the edit is still in the editor
        NoteGone, // the note is no longer stored
    };

    // What a change of the stored notes made elsewhere means for the shown note.
    enum class OutsideChange {
        Keep,   // nothing shown, or an unsaved edit that must not be replaced
        Reload, // still stored, nothing unsaved: show the stored state
        Gone,   // no longer stored
    };

    // `window` shows the warnings and is the source the window's saves go out under.
    NoteSession(AppState* state, NoteEditor* editor, QWidget* window);

    // The note shown in the editor; empty when none is.
    QString noteId() const;

    // Shows note `id`, read-only unless the user may edit it, and makes its body the
    // snapshot baseline; a note that is not stored clears the editor. The note shown.
    std::optional<Note> load(const QString& id, bool force);
    // Empties the editor and forgets the snapshot baseline.
    void clear();

    // Stores the editor's text when it differs from the stored body, as a new version
    // that sync has yet to send. A refused write leaves the editor modified, so it is
    // neither shown as saved nor replaced by a reload, and the editor tries again.
    SaveResult save();
    // The store's words for the last refused write.
    QString lastSaveError() const { return m_lastSaveError; }
    // "Save Failed", with the store's reason, over the window.
    void warnSaveFailed();

    // Keeps the editor's text as a version of the note when it differs from what was
    // last loaded or kept; one snapshot per version. True when one was stored.
    bool saveVersionIfChanged();

    OutsideChange afterNotesChanged(const QString& id) const;
    // A save of note `id` by another view replaces what is shown, unsaved edits
    // included; the window's own saves do not.
    bool reloadsAfterSaveFrom(const QString& id, QObject* source) const;

    // On closing: an editable note whose content is empty is not kept. One the sync
    // service never held is purged, any other goes to the trash. True when it was
    // disposed of.
    bool disposeIfEmpty();

signals:
    // The write about to be made, so the window can tell its own write among the
    // change signals the write raises before it returns.
    void aboutToStore(const Note& note);

private:
    void warnAttachmentFailed(const QString& reason);

    AppState* const m_state;
    NoteEditor* const m_editor;
    QWidget* const m_window;
    // The body last loaded or kept as a snapshot; "" while no note is shown.
    QString m_snapshotBaseline;
    QString m_lastSaveError;
};
