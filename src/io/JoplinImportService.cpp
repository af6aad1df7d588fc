#include "io/JoplinImportService.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "core/Note.h"
#include "core/NoteRepository.h"
#include "core/Notebook.h"
#include "core/NotebookRepository.h"
#include "core/UuidGenerator.h"
#include "document/DeltaFormat.h"
#include "document/HtmlToDelta.h"
#include "hub/AppState.h"
#include "io/StorableTime.h"
#include "io/StoreBatch.h"
#include "io/TarReader.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>

#include <cctype>

namespace {

// What the import takes from one item file's metadata block.
struct JoplinMeta {
    QString id;
    QString title;
    QString parentId;
    int type = 0;           // 1 note, 2 folder, 4 resource
    int markupLanguage = 1; // 2 = the body is HTML
    QDateTime createdTime;
    QDateTime updatedTime;
    QString mime;
    QString fileExtension;
};

// A note waiting for the second pass. The body has already been through cleanBody, but its
// resource links are still in the ":/id" form.
struct NoteEntry {
    JoplinMeta meta;
    QString body;
};

constexpr int kTypeNote = 1;
constexpr int kTypeFolder = 2;
constexpr int kTypeResource = 4;
constexpr int kMarkupHtml = 2;

// The blank line and "id: " that open a metadata block. parseJoplinText and cleanBody both cut at
// its last occurrence, so they agree on where the text ends; a change here moves both.
const QString& metadataStart()
{
    static const QString start = QStringLiteral("\n\nid: ");
    return start;
}

// Tries ISO text with milliseconds, then plain ISO, then a count of milliseconds since the epoch.
// An invalid QDateTime stands for empty or unreadable text, and the import puts another time in
// its place.
QDateTime parseJoplinTime(const QString& text)
{
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    // For example, "2020-09-13T12:26:40" without a zone becomes 12:26:40 UTC on every machine,
    // whatever its time zone.
    if (time.isValid()) {
        // A time without a zone is the same clock reading in UTC, not local time.
        if (time.timeSpec() == Qt::LocalTime)
            time = QDateTime(time.date(), time.time(), Qt::UTC);
        return time;
    }
    // Digits alone are milliseconds: "1600000000000" gives 2020-09-13 12:26:40 UTC. Zero and
    // negative numbers count as no time.
    bool ok = false;
    const qint64 msecs = text.toLongLong(&ok, 10);
    if (ok && msecs > 0)
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return {};
}

// A "key: value" line: one or more word characters, a colon, then the value without
// the blanks that follow the colon. Scanned by hand: every item of a large archive
// passes through here.
bool readMetadataLine(QStringView line, QString* key, QString* value)
{
    // The first colon splits the line, so "title: a: b" has the key "title" and the value "a: b".
    // A line that starts with a colon has no key and is refused.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = line.at(i).unicode();
        const bool word =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!word)
            return false;
    }
    // Only leading blanks are skipped; blanks at the end stay part of the value. A line with
    // nothing after the colon still counts and gives an empty value.
    qsizetype start = colon + 1;
    while (start < line.size() && line.at(start).isSpace())
        ++start;
    *key = line.left(colon).toString();
    *value = line.mid(start).toString();
    return true;
}

// The fallback covers empty text, text that is no number and numbers beyond the range of int.
int decimalOr(const QString& text, int fallback)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    return ok ? number : fallback;
}

JoplinMeta parseJoplinText(const QString& text)
{
    qsizetype blockStart = text.lastIndexOf(metadataStart());
    if (blockStart >= 0)
        blockStart += 2; // the block starts with its "id: " line
    else
        blockStart = text.indexOf(QLatin1String("id: "));
    const QStringView textPart = blockStart >= 0 ? QStringView(text).left(blockStart) : QStringView(text);

    QHash<QString, QString> values;
    if (blockStart >= 0) {
        const QStringView block = QStringView(text).mid(blockStart);
        QString key;
        QString value;
        for (QStringView line : block.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (readMetadataLine(line, &key, &value))
                values.insert(key, value);
        }
    }

    JoplinMeta meta;
    meta.id = values.value(QStringLiteral("id"));
    const auto title = values.constFind(QStringLiteral("title"));
    if (title != values.constEnd()) {
        meta.title = *title;
    } else {
        for (QStringView line : textPart.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) {
                meta.title = line.trimmed().toString();
                break;
            }
        }
    }
    meta.parentId = values.value(QStringLiteral("parent_id"));
    meta.type = decimalOr(values.value(QStringLiteral("type_")), 0);
    const auto markup = values.constFind(QStringLiteral("markup_language"));
    meta.markupLanguage = markup == values.constEnd() ? 1 : decimalOr(*markup, 0);
    // A time the store cannot hold counts as none: the import's time stands for it.
    meta.createdTime =
        StorableTime::orElse(parseJoplinTime(values.value(QStringLiteral("created_time"))), {});
    meta.updatedTime =
        StorableTime::orElse(parseJoplinTime(values.value(QStringLiteral("updated_time"))), {});
    meta.mime = values.value(QStringLiteral("mime"));
    meta.fileExtension = values.value(QStringLiteral("file_extension"));
    return meta;
}

JoplinMeta parseJoplinFile(const QByteArray& bytes)
{
    return parseJoplinText(QString::fromUtf8(bytes));
}

// Also hands back where the line ended, so that withoutFirstLine can cut there without a second
// search; -1 means the text is a single line.
QString firstLine(const QString& text, qsizetype* lineFeed)
{
    *lineFeed = text.indexOf(QLatin1Char('\n'));
    return (*lineFeed < 0 ? text : text.left(*lineFeed)).trimmed();
}

QString withoutFirstLine(const QString& text, qsizetype lineFeed)
{
    return lineFeed < 0 ? QString() : text.mid(lineFeed + 1).trimmed();
}

// The note's text without its metadata and without the title lines that repeat the
// title; the import writes the title back once, as a heading. A first heading that
// only starts with the title ("Plan for the launch week" below "Plan") is the note's
// own text and stays.
QString cleanBody(const QString& text, const QString& title)
{
    const qsizetype blockStart = text.lastIndexOf(metadataStart());
    QString body = (blockStart >= 0 ? text.left(blockStart) : text).trimmed();
    if (title.isEmpty())
        return body;
    const QString wanted = title.trimmed();
    qsizetype lineFeed = -1;
    if (firstLine(body, &lineFeed) == wanted)
        body = withoutFirstLine(body, lineFeed);
    const QString line = firstLine(body, &lineFeed);
    if (line.startsWith(QLatin1String("# "))) {
        const QString heading = line.mid(2).trimmed();
        if (heading == wanted)
            body = withoutFirstLine(body, lineFeed);
    }
    return body;
}

// A title is plain text: in the heading the import writes, every character that
// Markdown would read as a mark, a tag, an entity or an escape stands for itself.
QString escapeMarkdown(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 && std::ispunct(int(u)))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

// A folder's name with the names of the folders it lies in ("Parent / Child"), so a
// nested notebook is still told apart in a flat list. A parent missing from the
// archive ends the chain; so does a loop.
QString nestedName(const QMap<QString, JoplinMeta>& folders, const JoplinMeta& folder)
{
    auto nameOf = [](const JoplinMeta& meta) {
        return meta.title.isEmpty() ? QStringLiteral("Imported Folder") : meta.title;
    };
    QStringList names{nameOf(folder)};
    QSet<QString> seen{folder.id};
    QString parent = folder.parentId;
    while (!parent.isEmpty() && !seen.contains(parent)) {
        const auto it = folders.constFind(parent);
        if (it == folders.constEnd())
            break;
        seen.insert(parent);
        names.prepend(nameOf(*it));
        parent = it->parentId;
    }
    return names.join(QStringLiteral(" / "));
}

QString escapeHtml(const QString& text)
{
    QString escaped = text;
    // The ampersand must go first. Done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;". Quotes stay as they are, because the result is placed between tags and not
    // inside an attribute.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

// Matches ":/" and 32 lower-case hexadecimal digits; the first capture group is the id without the
// ":/".
const QRegularExpression& resourceRefRe()
{
    static const QRegularExpression pattern(QStringLiteral(":/([a-f0-9]{32})"));
    return pattern;
}

// Each id comes back once, in the order of its first link, so a resource linked several times in a
// note is stored as one attachment.
QStringList linkedResourceIds(const QString& body)
{
    QStringList ids;
    QSet<QString> seen;
    QRegularExpressionMatchIterator it = resourceRefRe().globalMatch(body);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

// Member names are only ever keys of this map: nothing from the archive becomes a
// path on this machine.
QByteArray findResourceData(const QMap<QString, QByteArray>& files, const QString& resourceId,
                            const JoplinMeta& resource)
{
    // The exact names are tried from the most to the least specific. A resource without an
    // extension misses the first one, which would end in a dot, and can be found by the second.
    const QString withExtension = QStringLiteral("resources/%1.%2").arg(resourceId, resource.fileExtension);
    for (const QString& name : {withExtension, QStringLiteral("resources/") + resourceId, resourceId}) {
        const auto found = files.constFind(name);
        if (found != files.constEnd())
            return *found;
    }
    // As a last resort, the first member in name order that has the id anywhere in its name is
    // taken. An empty result means nothing was found or the member is empty; the caller skips
    // both.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().contains(resourceId))
            return it.value();
    }
    return {};
}

} // namespace

ImportResult JoplinImportService::import(const QString& path, AppState* appState, ProgressCallback progress)
{
    ImportResult result;
    reportProgress(progress, 0, 0, tr("Reading archive..."));

    const QList<TarEntry> entries = TarReader::readTar(path);
    if (entries.isEmpty()) {
        result.errors = 1;
        result.error = QStringLiteral("Failed to read archive or archive is empty");
        return result;
    }
    NoteRepository* const notes = appState ? appState->notes() : nullptr;
    NotebookRepository* const notebooks = appState ? appState->notebooks() : nullptr;
    AttachmentRepository* const attachments = appState ? appState->attachments() : nullptr;
    if (!notes || !notebooks || !attachments) {
        result.errors = 1;
        result.error = QStringLiteral("The note store is not open");
        return result;
    }

    QMap<QString, JoplinMeta> folders;
    QHash<QString, JoplinMeta> resources;
    QList<NoteEntry> noteItems;
    QMap<QString, QByteArray> files;
    for (const TarEntry& entry : entries) {
        if (!entry.name.endsWith(QLatin1String(".md"))) {
            files.insert(entry.name, entry.data);
            continue;
        }
        const JoplinMeta meta = parseJoplinFile(entry.data);
        switch (meta.type) {
        case kTypeFolder:
            folders.insert(meta.id, meta);
            break;
        case kTypeNote:
            noteItems.append(NoteEntry{meta, cleanBody(QString::fromUtf8(entry.data), meta.title)});
            break;
        case kTypeResource:
            resources.insert(meta.id, meta);
            break;
        default:
            break;
        }
    }

    // Views and the sync hear of the import once, at its end, not once per row: a large
    // archive would otherwise rebuild every list thousands of times.
    bool wroteNotebooks = false;
    {
        const QSignalBlocker blockNotes(notes);
        const QSignalBlocker blockNotebooks(notebooks);
        const QSignalBlocker blockAttachments(attachments);

        QHash<QString, QString> notebookIds; // Joplin folder id -> new notebook id
        {
            ImportResult notebookCounts; // notebooks are not counted in the result
            StoreBatch batch(notes, &notebookCounts, int(folders.size()) + 1);
            batch.begin();
            for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) {
                const JoplinMeta& folder = it.value();
                Notebook notebook;
                notebook.id = UuidGenerator::create();
                notebook.name = nestedName(folders, folder);
                notebook.createdAt =
                    folder.createdTime.isValid() ? folder.createdTime : QDateTime::currentDateTimeUtc();
                notebook.updatedAt = folder.updatedTime.isValid() ? folder.updatedTime : notebook.createdAt;
                if (notebooks->insert(notebook))
                    notebookIds.insert(it.key(), notebook.id);
            }
            // Notebooks whose rows were lost with their transaction cannot hold notes.
            if (!batch.commit())
                notebookIds.clear();
            wroteNotebooks = !notebookIds.isEmpty();
        }

        const int total = int(noteItems.size());
        reportProgress(progress, 0, total, tr("Importing %1 notes...").arg(total));

        StoreBatch batch(notes, &result);
        int index = 0;
        for (const NoteEntry& item : qAsConst(noteItems)) {
            ++index;
            const JoplinMeta& meta = item.meta;
            reportProgress(progress, index, total,
                           tr("Importing: %1").arg(meta.title.isEmpty() ? tr("(untitled)") : meta.title));

            const QString noteId = UuidGenerator::create();
            QString body = item.body;
            QList<StagedAttachment> staged;
            QMap<QString, QString> attachmentIds; // resource id -> attachment id, in id order
            for (const QString& resourceId : linkedResourceIds(body)) {
                const auto resource = resources.constFind(resourceId);
                if (resource == resources.constEnd())
                    continue;
                const QByteArray data = findResourceData(files, resourceId, *resource);
                if (data.isEmpty())
                    continue;
                StagedAttachment attachment;
                attachment.attachment.id = UuidGenerator::create();
                attachment.attachment.noteId = noteId;
                attachment.attachment.filename =
                    resource->title.isEmpty()
                        ? QStringLiteral("%1.%2").arg(resourceId, resource->fileExtension)
                        : resource->title;
                attachment.attachment.mimeType =
                    resource->mime.isEmpty() ? QStringLiteral("application/octet-stream") : resource->mime;
                attachment.attachment.sizeBytes = data.size();
                attachment.attachment.createdAt =
                    resource->createdTime.isValid() ? resource->createdTime : QDateTime::currentDateTimeUtc();
                attachment.data = data;
                attachmentIds.insert(resourceId, attachment.attachment.id);
                staged.append(attachment);
            }
            for (auto it = attachmentIds.constBegin(); it != attachmentIds.constEnd(); ++it)
                body.replace(QStringLiteral(":/") + it.key(), DeltaFormat::attachmentUrl(it.value()));

            const bool html = meta.markupLanguage == kMarkupHtml;
            QString content = body;
            if (!meta.title.isEmpty()) {
                content = html ? QStringLiteral("<h1>%1</h1>\n%2").arg(escapeHtml(meta.title), body)
                               : QStringLiteral("# %1\n\n%2").arg(escapeMarkdown(meta.title), body);
            }
            const QJsonArray ops = html ? HtmlToDelta::convert(content) : HtmlToDelta::fromMarkdown(content);

            Note note;
            note.id = noteId;
            note.notebookId = notebookIds.value(meta.parentId);
            note.body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
            note.createdAt = meta.createdTime.isValid() ? meta.createdTime : QDateTime::currentDateTimeUtc();
            note.updatedAt = meta.updatedTime.isValid() ? meta.updatedTime : note.createdAt;
            note.modifiedAt = note.updatedAt;

            batch.storeNote(note, staged, attachments);
        }
        batch.commit();
    }

    if (result.imported > 0)
        notes->emitNotesChanged();
    if (wroteNotebooks)
        notebooks->emitNotebooksChanged();
    return result;
}
