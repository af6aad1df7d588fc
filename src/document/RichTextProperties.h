#pragma once

#include <QTextFormat>

// The facts of a note body that Qt's own formats cannot hold, kept as user properties
// of the document's formats and as user object types of U+FFFC characters. The load
// sets them, the writer reads them back, the text styles and the editor commands
// consult them. The numbers live only inside one running process: no body stores
// them, but every piece of the program must agree on them, so they are fixed here.

// Block format properties.
inline constexpr int kHeaderLevelProperty = QTextFormat::UserProperty + 1;  // int 1..6
inline constexpr int kListTypeProperty = QTextFormat::UserProperty + 2;     // QString, as in the body
inline constexpr int kCodeBlockProperty = QTextFormat::UserProperty + 3;    // QString language or bool true; on whenever present
inline constexpr int kBlockquoteProperty = QTextFormat::UserProperty + 4;   // bool
inline constexpr int kTableFramingProperty = QTextFormat::UserProperty + 5; // bool: empty block made beside a table
inline constexpr int kBlockExtraAttributesProperty = QTextFormat::UserProperty + 10; // QJsonObject of foreign line keys

// Character format properties.
inline constexpr int kCharExtraAttributesProperty = QTextFormat::UserProperty + 20; // QJsonObject of foreign inline keys

// Temporary mark, only ever present while a table is being inserted.
inline constexpr int kPreexistingBlockProperty = QTextFormat::UserProperty + 99;

// Character format of a U+FFFC that stands for an embed.
inline constexpr int kEmbedKeyProperty = QTextFormat::UserProperty + 100;   // QString kind
inline constexpr int kEmbedValueProperty = QTextFormat::UserProperty + 101; // QString value

// Object types of U+FFFC characters.
inline constexpr int kAttachmentObjectType = QTextFormat::UserObject + 1; // the only type with a handler
inline constexpr int kDividerObjectType = QTextFormat::UserObject + 2;
inline constexpr int kTableEmbedObjectType = QTextFormat::UserObject + 3; // a table sharing its line
