#include "screens/NoteListCache.h"

#include <QStringList>

#include <algorithm>

QList<Note> NoteListCache::read(const NoteRepository* notes, bool* unchanged)
{
    if (unchanged)
        *unchanged = false;
    if (!notes)
        return {};
    QList<qint64> written;
    NoteChangeLog::Point now;
    const bool logged = notes->changedRowsSince(m_seen, &written, &now);
    if (logged &&
        std::none_of(written.cbegin(), written.cend(), [this](qint64 row) { return m_rows.contains(row); }) &&
        !notes->anyInList(m_kind, written)) {
        m_seen = now;
        if (unchanged)
            *unchanged = true;
        return m_list;
    }
    const QList<NoteRepository::ListStamp> stamps = notes->listStamps(m_kind);
    const QSet<qint64> writtenRows(written.cbegin(), written.cend());

    // Notes whose row is as it was are kept; the others are read again.
    QHash<QString, Entry> entries;
    entries.reserve(stamps.size());
    QHash<QString, QString> changed;
    for (const NoteRepository::ListStamp& row : stamps) {
        const auto known = m_entries.constFind(row.id);
        // A row the log names as written is read again whatever its stamp says.
        if (known != m_entries.constEnd() && known->stamp == row.stamp &&
            !(logged && writtenRows.contains(row.rowid)))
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
    QSet<qint64> rows;
    rows.reserve(stamps.size());
    bool whole = true;
    for (const NoteRepository::ListStamp& row : stamps) {
        rows.insert(row.rowid);
        // A note that could not be read is left out now and read again next time.
        const auto entry = m_entries.constFind(row.id);
        if (entry != m_entries.constEnd())
            list.append(entry->note);
        else
            whole = false;
    }
    m_list = list;
    m_rows = std::move(rows);
    // A list read in part, or at no point of the log, is read again next time.
    m_seen = whole ? now : NoteChangeLog::Point();
    return list;
}
