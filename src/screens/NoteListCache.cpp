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
    if (logged && placeChanges(notes, written))
        return m_list;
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
            entries.insert(note.id, entryOf(changed.value(note.id), note));
    }
    m_entries = std::move(entries);

    QList<Note> list;
    list.reserve(stamps.size());
    QList<NoteSummary> summaries;
    summaries.reserve(stamps.size());
    QList<qint64> listRows;
    listRows.reserve(stamps.size());
    QSet<qint64> rows;
    rows.reserve(stamps.size());
    bool whole = true;
    for (const NoteRepository::ListStamp& row : stamps) {
        rows.insert(row.rowid);
        // A note that could not be read is left out now and read again next time.
        const auto entry = m_entries.constFind(row.id);
        if (entry != m_entries.constEnd()) {
            list.append(entry->note);
            summaries.append(entry->summary);
            listRows.append(row.rowid);
        } else {
            whole = false;
        }
    }
    m_list = list;
    m_summaries = std::move(summaries);
    m_listRows = std::move(listRows);
    m_rows = std::move(rows);
    // A list read in part, or at no point of the log, is read again next time.
    m_seen = whole ? now : NoteChangeLog::Point();
    return list;
}

NoteListCache::Entry NoteListCache::entryOf(const QString& stamp, const Note& note)
{
    return Entry{stamp, note, NoteSummary::of(note)};
}

QDateTime NoteListCache::orderTime(const Note& note) const
{
    if (m_kind == NoteRepository::ListKind::Trash)
        return note.deletedAt.value_or(QDateTime());
    return note.updatedAt;
}

// The few notes written since the list was read leave it, and those that belong to it
// now go back where their time puts them, newest first, as a fresh read lists them.
// Many writes, a note that cannot be read, a time that is not one, or two notes of the
// same time (whose order only the store knows) send the list to the full refresh.
bool NoteListCache::placeChanges(const NoteRepository* notes, const QList<qint64>& written)
{
    constexpr int kMostPlaced = 16;
    if (!m_seen.isValid() || written.isEmpty() || written.size() > kMostPlaced)
        return false;
    const NoteRepository::NoteChanges changes = notes->changesSince(m_seen);
    QSet<qint64> belonging;
    if (!changes.complete || !notes->rowsInList(m_kind, changes.rowids, &belonging))
        return false;
    QHash<qint64, Note> read;
    for (const QPair<qint64, Note>& change : changes.notes)
        read.insert(change.first, change.second);
    for (const qint64 row : qAsConst(belonging)) {
        if (!read.contains(row) || !orderTime(read.value(row)).isValid())
            return false;
    }

    const QSet<qint64> writtenRows(changes.rowids.cbegin(), changes.rowids.cend());
    // Where a note of this time goes, newest first; false at a listed note of the same
    // time or of no time before that place. Rows written since can be passed over.
    const auto placeOf = [this, &writtenRows](const QDateTime& time, bool passWritten, int* at) {
        for (*at = 0; *at < m_list.size(); ++*at) {
            if (passWritten && writtenRows.contains(m_listRows.at(*at)))
                continue;
            const QDateTime listed = orderTime(m_list.at(*at));
            if (!listed.isValid() || listed == time)
                return false;
            if (listed < time)
                break;
        }
        return true;
    };
    // Everything is checked before anything changes, so a list that must be read in
    // full is left as it was.
    QList<QDateTime> placedTimes;
    for (const qint64 row : qAsConst(belonging)) {
        const QDateTime time = orderTime(read.value(row));
        int at = 0;
        if (placedTimes.contains(time) || !placeOf(time, true, &at))
            return false;
        placedTimes.append(time);
    }

    for (int i = int(m_list.size()) - 1; i >= 0; --i) {
        if (writtenRows.contains(m_listRows.at(i))) {
            m_entries.remove(m_list.at(i).id);
            m_rows.remove(m_listRows.at(i));
            m_list.removeAt(i);
            m_summaries.removeAt(i);
            m_listRows.removeAt(i);
        }
    }
    for (const qint64 row : qAsConst(belonging)) {
        const Note& note = read.value(row);
        int at = 0;
        placeOf(orderTime(note), false, &at);
        // No stamp: a full refresh reads the note again.
        const Entry entry = entryOf(QString(), note);
        m_list.insert(at, note);
        m_summaries.insert(at, entry.summary);
        m_listRows.insert(at, row);
        m_rows.insert(row);
        m_entries.insert(note.id, entry);
    }
    m_seen = changes.now;
    return true;
}
