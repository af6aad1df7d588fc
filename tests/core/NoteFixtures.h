/*
 * Builds a note for the tests with all three timestamps equal; fields not set here keep their
 * defaults from Note.
 */
#pragma once

#include "core/Note.h"
#include "support/NoteBody.h"

#include <QDateTime>

inline Note makeNote(const QString& id, const QString& body, const QDateTime& updated,
                     const QString& notebook = {})
{
    Note note;
    note.id = id;
    note.notebookId = notebook;
    note.body = body;
    note.createdAt = updated;
    note.updatedAt = updated;
    note.modifiedAt = updated;
    return note;
}
