#include "core/Note.h"

#include "core/NoteText.h"

namespace
{

constexpr int kPreviewLength = 120;

bool covers(NoteText::Need have, NoteText::Need want)
{
    return have == NoteText::Need::All || have == want || want == NoteText::Need::FirstLine;
}

// Lists ask a note for its title and then for its preview; both come from one read
// of the body. The cache holds a reference to the body it read, so the text behind
// that pointer can neither be freed nor changed while it is cached: any change
// detaches the writer's copy to a buffer of its own.
struct LastRead {
    QString body;
    NoteText::Need need = NoteText::Need::All;
    NoteText::PlainText plain;
};

const NoteText::PlainText& readBody(const QString& body, NoteText::Need need)
{
    thread_local LastRead last;
    if (!last.body.isNull() && last.body.constData() == body.constData() && last.body.size() == body.size() &&
        covers(last.need, need))
        return last.plain;
    last.plain = NoteText::extract(body, need);
    last.body = body;
    last.need = need;
    return last.plain;
}

// Enough of the text for the title and the preview.
QString extractPlainText(const QString& body)
{
    return readBody(body, NoteText::Need::Preview).text;
}

} // namespace

QString Note::title() const
{
    const QString text = extractPlainText(body);
    const qsizetype lineEnd = text.indexOf(u'\n');
    return (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
}

QString Note::preview() const
{
    const QString text = extractPlainText(body);
    const qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd < 0)
        return {};
    QString rest = text.mid(lineEnd + 1).trimmed();
    rest.replace(u'\n', u' ');
    if (rest.size() > kPreviewLength) {
        rest.truncate(kPreviewLength);
        rest += QLatin1String("...");
    }
    return rest;
}

bool Note::isEmpty() const
{
    if (body.isEmpty())
        return true;
    const NoteText::PlainText& plain = readBody(body, NoteText::Need::All);
    if (!plain.isDelta)
        return body.trimmed().isEmpty();
    return !plain.hasEmbed && plain.text.trimmed().isEmpty();
}

bool Note::canEdit() const
{
    return ownerId.isEmpty() || permission == QLatin1String("edit");
}
