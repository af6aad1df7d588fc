#include "core/Note.h"

#include "core/NoteText.h"

namespace {

constexpr int kPreviewLength = 120;

QString extractPlainText(const QString& body, NoteText::Need need)
{
    return NoteText::extract(body, need).text;
}

} // namespace

QString Note::title() const
{
    const QString text = extractPlainText(body, NoteText::Need::FirstLine);
    const qsizetype lineEnd = text.indexOf(u'\n');
    return (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
}

QString Note::preview() const
{
    const QString text = extractPlainText(body, NoteText::Need::Preview);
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
    const NoteText::PlainText plain = NoteText::extract(body);
    if (!plain.isDelta)
        return body.trimmed().isEmpty();
    return !plain.hasEmbed && plain.text.trimmed().isEmpty();
}

bool Note::canEdit() const
{
    return ownerId.isEmpty() || permission == QLatin1String("edit");
}
