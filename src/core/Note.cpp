#include "core/Note.h"

#include "core/Fingerprint.h"
#include "core/NoteText.h"

#include <QHash>

#include <limits>

namespace {

struct Shown {
    QString title;
    QString preview;
};

// Lists ask every note for its title and preview on each refresh. Both are worked
// out once per note and body: kept by note id with a hash of the body they came from,
// so a note whose body changed (saved, synced, restored) is read again, whatever its
// version says.
const Shown& shownText(const Note& note)
{
    // Title and preview are asked in a row; the body is remembered by address for that.
    // Holding a reference to it keeps its buffer from being freed or changed meanwhile.
    thread_local QString lastBody;
    thread_local Shown lastShown;
    thread_local bool remembered = false;
    const QString& body = note.body;
    if (remembered && lastBody.constData() == body.constData() && lastBody.size() == body.size())
        return lastShown;

    struct Remembered {
        qint64 hash = 0;
        qsizetype size = 0;
        Shown shown;
    };
    thread_local QHash<QString, Remembered> byNote;
    const qint64 hash = Fingerprint::of(body.constData(), body.size() * qsizetype(sizeof(QChar)));
    auto known = byNote.find(note.id);
    if (known == byNote.end() || known->hash != hash || known->size != body.size()) {
        const QString text = NoteText::extract(body, NoteText::Need::Preview).text;
        known =
            byNote.insert(note.id, {hash, body.size(), {NoteText::titleOf(text), NoteText::previewOf(text)}});
    }
    lastBody = body;
    lastShown = known->shown;
    remembered = true;
    return lastShown;
}

// The last body read whole, for isEmpty; the same reference trick as above.
const NoteText::PlainText& readWhole(const QString& body)
{
    thread_local QString last;
    thread_local NoteText::PlainText plain;
    thread_local bool remembered = false;
    if (!remembered || last.constData() != body.constData() || last.size() != body.size()) {
        plain = NoteText::extract(body, NoteText::Need::All);
        last = body;
        remembered = true;
    }
    return plain;
}

} // namespace

QString Note::title() const
{
    return shownText(*this).title;
}

QString Note::preview() const
{
    return shownText(*this).preview;
}

bool Note::isEmpty() const
{
    if (body.isEmpty())
        return true;
    const NoteText::PlainText& plain = readWhole(body);
    if (!plain.isDelta)
        return body.trimmed().isEmpty();
    return !plain.hasEmbed && plain.text.trimmed().isEmpty();
}

bool Note::canEdit() const
{
    return ownerId.isEmpty() || permission == QLatin1String("edit");
}

void Note::stampEdit(const QDateTime& at)
{
    updatedAt = at;
    modifiedAt = at;
    if (version < std::numeric_limits<int>::max())
        version += 1;
    syncStatus = SyncStatus::Pending;
}
