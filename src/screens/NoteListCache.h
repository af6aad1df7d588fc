#pragma once

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/NoteSummary.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The notes of the trash or of a shared list, kept between refreshes. A save that
// touched none of the list's notes and put none into it costs a look at the notes
// file's change log. A few notes written (a save, a trash, a restore) are read again
// and each is put where its time places it, or taken out. Otherwise a refresh reads
// the list's ids with their stamps and then only the notes whose stored row changed.
// Either way the note list gets back the very texts it already shows for the rest.
class NoteListCache
{
public:
    explicit NoteListCache(NoteRepository::ListKind kind) : m_kind(kind) {}

    // The list as stored now, in its order. `unchanged`, when given, tells whether it
    // is the very list the last read handed back, so a caller can leave what shows it
    // alone.
    QList<Note> read(const NoteRepository* notes, bool* unchanged = nullptr);
    // The list last read as its rows show it, each note's summary made once.
    const QList<NoteSummary>& summaries() const { return m_summaries; }

private:
    struct Entry {
        QString stamp;
        Note note;
        NoteSummary summary;
    };
    static Entry entryOf(const QString& stamp, const Note& note);

    bool placeChanges(const NoteRepository* notes, const QList<qint64>& written);
    QDateTime orderTime(const Note& note) const;

    const NoteRepository::ListKind m_kind;
    QHash<QString, Entry> m_entries;
    // The list as last read, the rows its notes are stored in and the point of the
    // notes file's change log it was read at: while no write since touched a row of
    // the list or put a note into it, the list is handed back without a query.
    QList<Note> m_list;
    QList<NoteSummary> m_summaries;
    // The row each note of the list is stored in, in the list's order.
    QList<qint64> m_listRows;
    QSet<qint64> m_rows;
    NoteChangeLog::Point m_seen;
};
