#include "screens/NoteListCache.h"

#include <QStringList>

QList<Note> NoteListCache::read(const NoteRepository* notes)
{
    if (!notes)
        return {};
    const QList<NoteRepository::ListStamp> stamps = notes->listStamps(m_kind);

    // Notes whose row is as it was are kept; the others are read again.
    QHash<QString, Entry> entries;
    entries.reserve(stamps.size());
    QHash<QString, QString> changed;
    for (const NoteRepository::ListStamp& row : stamps) {
        const auto known = m_entries.constFind(row.id);
        if (known != m_entries.constEnd() && known->stamp == row.stamp)
            entries.insert(row.id, *known);
        else
            changed.insert(row.id, row.stamp);
    }
    if (!changed.isEmpty()) {
        for (const Note& note : notes->getByIds(changed.keys()))
            entries.insert(note.id, Entry{changed.value(note.id), note});
    }
    m_entries = std::move(entries);

    QList<Note> list;
    list.reserve(stamps.size());
    for (const NoteRepository::ListStamp& row : stamps) {
        // A note that could not be read is left out now and read again next time.
        const auto entry = m_entries.constFind(row.id);
        if (entry != m_entries.constEnd())
            list.append(entry->note);
    }
    return list;
}
