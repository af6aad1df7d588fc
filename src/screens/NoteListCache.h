#pragma once

#include "core/Note.h"
#include "core/NoteRepository.h"

#include <QHash>
#include <QList>
#include <QString>

// The notes of the trash or of a shared list, kept between refreshes. A refresh reads
// the list's ids with their stamps and then only the notes whose stored row changed,
// so that a save elsewhere costs one light query instead of every body again, and the
// note list gets back the very texts it already shows.
class NoteListCache
{
public:
    explicit NoteListCache(NoteRepository::ListKind kind) : m_kind(kind) {}

    // The list as stored now, in its order.
    QList<Note> read(const NoteRepository* notes);

private:
    struct Entry {
        QString stamp;
        Note note;
    };

    const NoteRepository::ListKind m_kind;
    QHash<QString, Entry> m_entries;
};
