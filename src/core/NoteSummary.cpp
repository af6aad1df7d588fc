/*
 * Builds a note's list entry as a separate value, field by field.
 */
#include "core/NoteSummary.h"

NoteSummary NoteSummary::of(const Note& note)
{
    NoteSummary summary;
    summary.id = note.id;
    summary.notebookId = note.notebookId;
    summary.updatedAt = note.updatedAt;
    summary.version = note.version;
    summary.syncStatus = note.syncStatus;
    summary.isShared = note.isShared;
    // Computed once here, so a later change to the note needs a new summary.
    summary.title = note.title();
    summary.preview = note.preview();
    return summary;
}
