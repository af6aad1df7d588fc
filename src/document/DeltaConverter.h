#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

// Renders a stored note body as plain text, Markdown or an HTML document, for export
// and for the clipboard. The renderers read the body and what the caller says of its
// attachments, nothing else (no files, theme or settings): every line, list, divider
// and table is rendered, and an attachment appears where it stood, as a picture, a
// link or its name. Nothing fails; a body that does not fit degrades to less output.
namespace DeltaConverter {

// What an export makes of one attachment the body names.
struct AttachmentLink {
    QString name;    // the file name shown for it; "Attachment" when empty
    QString address; // where the exported file finds the bytes (a data: address of a
                     // picture carried inside, a relative path in a bundle, the
                     // program's own address); empty: the attachment is only named
    bool isImage = false;
};
// By attachment id. An id without an entry is named "Attachment".
using AttachmentLinks = QHash<QString, AttachmentLink>;

// The ids of the attachments the body's embeds name, in body order, each once.
QStringList attachmentIds(const QJsonArray& ops);

// Every text insert in body order, newlines included; embeds add nothing.
QString toPlainText(const QJsonArray& ops);

// As above for a stored body text; text that is not a JSON array is returned as it is.
QString toPlainText(const QString& body);

// Markdown ending in exactly one newline, or empty for a body without content.
QString toMarkdown(const QJsonArray& ops, const AttachmentLinks& attachments = {});

// A complete HTML document: "<html><body>\n", one element per line (list items inside
// their list), "</body></html>". All text and attribute values are escaped, and a link
// of the body is only written as a link when a browser can follow it safely; any other
// link is written as its text. Only the addresses in `attachments` are taken as given.
QString toHtml(const QJsonArray& ops, const AttachmentLinks& attachments = {});

// A text that is no body, as the same kind of document: each line a paragraph of
// escaped text, so that no markup in it is ever read.
QString textToHtml(const QString& text);

} // namespace DeltaConverter
