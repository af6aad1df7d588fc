#pragma once

#include <QTextFormat>

// The facts of a note body that Qt's own formats cannot hold, kept as user properties
// of the document's formats and as user object types of U+FFFC characters. The load
// sets them, the writer reads them back, the text styles and the editor commands
// consult them. The numbers live only inside one running process: no body stores
// them, but every piece of the program must agree on them, so they are fixed here.

// Block format properties.
// Heading level, int 1 to 6.
inline constexpr int kHeaderLevelProperty = QTextFormat::UserProperty + 1;
// List kind as the body writes it (QString).
inline constexpr int kListTypeProperty = QTextFormat::UserProperty + 2;
// Code block: a QString language or bool true; the block is a code block whenever present.
inline constexpr int kCodeBlockProperty = QTextFormat::UserProperty + 3;
// Quote, bool.
inline constexpr int kBlockquoteProperty = QTextFormat::UserProperty + 4;
// bool: an empty block that came into being beside an inserted table.
inline constexpr int kTableFramingProperty = QTextFormat::UserProperty + 5;
// QJsonObject of the line attributes nothing here interprets, kept for the writer.
inline constexpr int kBlockExtraAttributesProperty = QTextFormat::UserProperty + 10;

// Character format properties.
// QJsonObject of the inline attributes nothing here interprets, kept for the writer.
inline constexpr int kCharExtraAttributesProperty = QTextFormat::UserProperty + 20;

// Temporary block mark, only ever present while a table is being inserted.
inline constexpr int kPreexistingBlockProperty = QTextFormat::UserProperty + 99;

// Character format of a U+FFFC that stands for an embed: its kind and its value (QString).
inline constexpr int kEmbedKeyProperty = QTextFormat::UserProperty + 100;
inline constexpr int kEmbedValueProperty = QTextFormat::UserProperty + 101;

// Object types of U+FFFC characters. Only attachments have a handler that draws them.
inline constexpr int kAttachmentObjectType = QTextFormat::UserObject + 1;
inline constexpr int kDividerObjectType = QTextFormat::UserObject + 2;
// A table embed that shares its line with other content.
inline constexpr int kTableEmbedObjectType = QTextFormat::UserObject + 3;
// A table embed too large to lay out as a table (DeltaTable::isTooLarge); the editor
// shows it as a chip and the writer gives its value back unchanged.
inline constexpr int kLargeTableObjectType = QTextFormat::UserObject + 4;
