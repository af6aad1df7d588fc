#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringView>

// The words of a stored note body: the keys of its ops and attributes, the kinds of
// its embeds, the address of an attachment and the small readings every reader and
// writer of a body must make alike. A body written by one piece of the program is
// read by all the others (the editor, the converters, the import, the to-do list), so
// each of these is spelt and read in this one place.
namespace DeltaFormat {

// Keys of an op.
inline constexpr QLatin1String kInsertKey("insert");
inline constexpr QLatin1String kAttributesKey("attributes");
inline constexpr QLatin1String kRetainKey("retain");
inline constexpr QLatin1String kDeleteKey("delete");

// Inline attributes, on the text of an op.
inline constexpr QLatin1String kBoldKey("bold");
inline constexpr QLatin1String kCodeKey("code");
inline constexpr QLatin1String kItalicKey("italic");
inline constexpr QLatin1String kLinkKey("link");
inline constexpr QLatin1String kStrikeKey("strike");
inline constexpr QLatin1String kUnderlineKey("underline");

// Line attributes, on the op that holds a line's newline.
inline constexpr QLatin1String kHeaderKey("header");
inline constexpr QLatin1String kListKey("list");
inline constexpr QLatin1String kCodeBlockKey("code-block");
inline constexpr QLatin1String kBlockquoteKey("blockquote");
inline constexpr QLatin1String kAlignKey("align");

// Values of "list" and "align".
inline constexpr QLatin1String kListBullet("bullet");
inline constexpr QLatin1String kListOrdered("ordered");
inline constexpr QLatin1String kListChecked("checked");
inline constexpr QLatin1String kListUnchecked("unchecked");
inline constexpr QLatin1String kAlignCenter("center");
inline constexpr QLatin1String kAlignRight("right");
inline constexpr QLatin1String kAlignJustify("justify");

// The newline that ends every line; the writer gives it an op of its own.
inline constexpr QLatin1String kNewline("\n");

// Embed kinds: the one key of an embedded object.
inline constexpr QLatin1String kAttachmentKind("ombrel-notes-attachment");
inline constexpr QLatin1String kImageKind("image");
inline constexpr QLatin1String kDividerKind("divider");
inline constexpr QLatin1String kTableKind("table");

// The value a divider made in the editor carries.
inline constexpr QLatin1String kDividerValue("hr");

// The address of one of the program's own attachments is this prefix and the id.
inline constexpr QLatin1String kAttachmentUrlPrefix("ombrel-notes://attachment/");

// Keys of the table object held as text in a "table" embed.
inline constexpr QLatin1String kCellsKey("cells");
inline constexpr QLatin1String kHasHeaderKey("hasHeader");

// Only the JSON value true switches a mark on: "bold": "yes" or 1 is not bold.
inline bool isOn(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

inline bool isOn(const QJsonObject& attributes, QLatin1String key)
{
    return isOn(attributes.value(key));
}

// The five keys that only mean something on a line's newline.
bool isLineKey(QStringView key);

// The six marks the program reads on text.
bool isInlineKey(QStringView key);

// The heading level a line asks for, or 0 when it asks for none that exists.
int headerLevel(const QJsonObject& lineAttributes);

// The kind of an embed: the first key of its object in sorted order; empty for an
// object without keys.
QString embedKind(const QJsonObject& embed);

// The value under the embed's kind as text; empty when it is no text.
QString embedValue(const QJsonObject& embed);

bool isChecklistKind(QStringView listType);

// The text of an insert as every reader takes it, so that the stored lines stay the
// stored lines. A line ends only at "\n", but the rich-text document also starts a
// new block at "\r", U+2029 and its own frame marks U+FDD0 and U+FDD1: a "\r" that
// stands right before a "\n" is the Windows form of that line end and is dropped
// (`followedByNewline`: the next insert of the body starts with "\n"); any other
// "\r" or U+2029 becomes the in-line break U+2028, and the frame marks, which mean
// nothing in a note, U+FFFD.
QString withLinesKept(const QString& text, bool followedByNewline = false);

// A text insert that runs over several lines keeps its link on every line that holds
// text: each line stays a link, as the user made it. Writers put each line of a link in
// an insert of its own, so a link across line breaks comes from another client or a
// damaged or crafted body, and repeating a long address on thousands of lines would
// make a short body grow with the square of its size when it is shown, saved or
// exported. So the repeated addresses of one body share a budget as large as the body
// itself (its text and its addresses); an insert whose repetition would overdraw it
// keeps its link on the first of its lines with text only, and its other inline marks
// on every line (`withoutLink`).
class LinkRepeatBudget
{
public:
    explicit LinkRepeatBudget(qsizetype bodySize) : m_left(bodySize) {}

    // Whether an insert whose address has `addressSize` characters may repeat it on
    // `laterLines` further lines with text; the repetition is charged when it may.
    bool allow(qsizetype addressSize, qsizetype laterLines);

private:
    qsizetype m_left;
};

// The lines with text that follow the first one in an insert's text.
qsizetype laterTextLines(QStringView text);

QJsonObject withoutLink(const QJsonObject& attributes);

bool isAttachmentUrl(QStringView value);

// The attachment address of an id.
QString attachmentUrl(const QString& id);

// The id inside an attachment address; a value without the prefix is taken as a bare id.
QString attachmentIdFromUrl(const QString& value);

} // namespace DeltaFormat
