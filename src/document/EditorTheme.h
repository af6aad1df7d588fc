#pragma once

// The look of the editor document: every character, block and table format that the
// document load and the editor commands put into a note comes from here, so text
// formatted by hand and text loaded from a body look alike. Nothing is cached: each
// call reads the current application palette and the user font scale, so formats
// built after a theme or scale change take the new values.

#include <QColor>
#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextTableCellFormat>
#include <QTextTableFormat>

class QTextDocument;

namespace EditorTheme {

struct HeadingMetrics {
    int pixelSize = 0;     // already scaled
    int weight = 400;      // Qt font weight scale
    int lineHeightPct = 0; // proportional line height
    int topMargin = 0;     // px, not scaled
    int bottomMargin = 0;  // px, not scaled
    bool muted = false;    // drawn in the muted colour
};

int scaledPx(int px);
int bodyPixelSize();
QFont bodyFont();
QFont monospaceFont(int px);

HeadingMetrics headingMetrics(int level);

QColor mutedTextColor();
QColor codeBlockBgColor();
QColor inlineCodeBgColor();
QColor inlineCodeFgColor();

QTextCharFormat headerCharFormat(int level);
QTextCharFormat paragraphCharFormat();
QTextCharFormat codeBlockCharFormat();
QTextCharFormat inlineCodeCharFormat();
QTextCharFormat clearedInlineCodeFormat();

// The character format of a line with these block properties: a heading's, a code
// block's or a paragraph's.
QTextCharFormat lineCharFormat(const QTextBlockFormat& block);
// Text that moves from a line of one kind to a line of another (a heading joined into
// the paragraph above, say) keeps what was set on it, such as italic, a link or
// inline code, and takes the size, weight and colour of its new line: the weight of a
// heading is part of the heading's look, never a bold mark of the text.
QTextCharFormat adoptLineLook(QTextCharFormat piece, const QTextBlockFormat& from,
                              const QTextBlockFormat& to);

void applyHeaderBlockStyle(QTextBlockFormat& format, int level);
void applyParagraphBlockStyle(QTextBlockFormat& format);
void applyCodeBlockStyle(QTextBlockFormat& format);
void applyBlockquoteStyle(QTextBlockFormat& format);
void applyBlockStyleForProperties(QTextBlockFormat& format);

QColor tableBorderColor();
QColor tableHeaderBackground();
QTextTableFormat tableFormat(bool hasHeader);
QTextTableCellFormat headerCellFormat();

void applyDocumentDefaults(QTextDocument* document);

} // namespace EditorTheme
