/*
 * Builds the fonts, colours and formats of the editor document from the constants in Style, the
 * user's font scale and the current palette. Character looks start from a pixel-sized font, while
 * block looks are written over an existing block format. lineCharFormat and
 * applyBlockStyleForProperties choose between them from the user properties on a block, and must
 * test those properties in the same order so that a line's text and its box agree. adoptLineLook
 * then refits a piece of text that changes lines.
 */
#include "document/EditorTheme.h"

#include "document/RichTextProperties.h"
#include "document/Style.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>
#include <QTextFrameFormat>

#include <algorithm>

namespace EditorTheme {

namespace {

// The dark value comes first; swapping the two arguments would still compile, since both are plain
// strings.
QColor themed(const char* dark, const char* light)
{
    return QColor(QLatin1String(Style::Color::isDark() ? dark : light));
}

// A default-constructed font follows the application font's family; only size and
// weight are the editor's own.
QFont editorFont(int pixelSize, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Writes every margin, zeros included, so a block that changes kind keeps nothing of its former
// box: a code block turned into a paragraph loses its side padding. The background is not touched
// here, so each caller sets or clears it.
void applyBlockBox(QTextBlockFormat& format, int top, int bottom, int lineHeightPct, int left, int right)
{
    format.setTopMargin(top);
    format.setBottomMargin(bottom);
    format.setLineHeight(lineHeightPct, QTextBlockFormat::ProportionalHeight);
    format.setLeftMargin(left);
    format.setRightMargin(right);
}

} // namespace

// Integer arithmetic rounds down: 13 px at 150 percent gives 1950 / 100 = 19. The floor of 1 is
// there because a QFont refuses a pixel size of zero or less.
int scaledPx(int px)
{
    return std::max(1, Style::Font::userFontScalePercent() * px / 100);
}

int bodyPixelSize()
{
    return scaledPx(Style::Editor::BodySize);
}

QFont bodyFont()
{
    QFont font;
    font.setPixelSize(bodyPixelSize());
    return font;
}

// Takes the size as given, so callers scale it first. The fixed-pitch flag matters beyond the
// choice of font: adoptLineLook recognises code text by it.
QFont monospaceFont(int px)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPixelSize(px);
    return font;
}

HeadingMetrics headingMetrics(int level)
{
    using namespace Style::Editor;
    switch (level) {
    case 1:
        return {scaledPx(H1Size), 700, H1LineHeightPct, H1Top, H1Bottom, false};
    case 2:
        return {scaledPx(H2Size), 700, H2LineHeightPct, H2Top, H2Bottom, false};
    case 3:
        return {scaledPx(H3Size), 600, H3LineHeightPct, H3Top, H3Bottom, false};
    case 4:
        return {scaledPx(H4Size), 600, H4LineHeightPct, H4Top, H4Bottom, false};
    case 5:
        return {scaledPx(H5Size), 600, H5LineHeightPct, H5Top, H5Bottom, false};
    case 6:
        return {scaledPx(H6Size), 600, H6LineHeightPct, H6Top, H6Bottom, true};
    // Level 0, which headingLevelOf returns for a line that is no heading, lands here and gets the
    // body's values, never muted.
    default:
        return {bodyPixelSize(), 400, BodyLineHeightPct, BodyTop, BodyBottom, false};
    }
}

QColor mutedTextColor()
{
    return themed(Style::Color::OnSurfaceVariantDark, Style::Color::OnSurfaceVariantLight);
}

QColor codeBlockBgColor()
{
    return themed(Style::Color::CodeBlockBgDark, Style::Color::CodeBlockBgLight);
}

QColor inlineCodeBgColor()
{
    return themed(Style::Color::InlineCodeBgDark, Style::Color::InlineCodeBgLight);
}

QColor inlineCodeFgColor()
{
    return themed(Style::Color::InlineCodeFgDark, Style::Color::InlineCodeFgLight);
}

QTextCharFormat headerCharFormat(int level)
{
    const HeadingMetrics metrics = headingMetrics(level);
    QTextCharFormat format;
    // FontPropertiesAll also writes the properties the font leaves at their defaults, so merging
    // this format over text resets italic, underline and strike-through as well as size and
    // weight.
    format.setFont(editorFont(metrics.pixelSize, metrics.weight), QTextCharFormat::FontPropertiesAll);
    if (metrics.muted)
        format.setForeground(mutedTextColor());
    return format;
}

QTextCharFormat paragraphCharFormat()
{
    QTextCharFormat format;
    format.setFont(bodyFont(), QTextCharFormat::FontPropertiesAll);
    return format;
}

QTextCharFormat codeBlockCharFormat()
{
    QTextCharFormat format;
    format.setFont(monospaceFont(scaledPx(Style::Editor::CodeSize)), QTextCharFormat::FontPropertiesAll);
    format.setForeground(mutedTextColor());
    return format;
}

QTextCharFormat inlineCodeCharFormat()
{
    QTextCharFormat format;
    format.setFont(monospaceFont(scaledPx(Style::Editor::CodeSize)), QTextCharFormat::FontPropertiesAll);
    format.setForeground(inlineCodeFgColor());
    format.setBackground(inlineCodeBgColor());
    return format;
}

// Merged over inline code to switch it off: the body font again and a background
// that paints nothing, since merging cannot remove a property.
QTextCharFormat clearedInlineCodeFormat()
{
    QTextCharFormat format;
    format.setFont(bodyFont(), QTextCharFormat::FontPropertiesAll);
    format.setBackground(QBrush(Qt::transparent));
    return format;
}

namespace {

// Returns 0 for a missing property, a value that does not convert to a number, or a level outside
// 1 to 6, so callers can use the result directly as a condition.
int headingLevelOf(const QTextBlockFormat& block)
{
    bool ok = false;
    const int level = block.property(kHeaderLevelProperty).toInt(&ok);
    return block.hasProperty(kHeaderLevelProperty) && ok && level >= 1 && level <= 6 ? level : 0;
}

} // namespace

// A heading level wins over a code block mark when a block has both. A quote has no character look
// of its own and gets the paragraph's.
QTextCharFormat lineCharFormat(const QTextBlockFormat& block)
{
    if (const int level = headingLevelOf(block))
        return headerCharFormat(level);
    if (block.hasProperty(kCodeBlockProperty))
        return codeBlockCharFormat();
    return paragraphCharFormat();
}

QTextCharFormat adoptLineLook(QTextCharFormat piece, const QTextBlockFormat& from, const QTextBlockFormat& to)
{
    // Inline code keeps its own font wherever it goes.
    if (piece.fontFixedPitch() || piece.fontFamilies().toStringList().contains(QLatin1String("monospace")))
        return piece;
    const QTextCharFormat look = lineCharFormat(to);
    piece.setProperty(QTextFormat::FontPixelSize, look.property(QTextFormat::FontPixelSize));
    // A format can hold a point size beside a pixel size; dropping the former leaves the line's
    // pixel size as the one that counts.
    piece.clearProperty(QTextFormat::FontPointSize);
    piece.setFontWeight(look.fontWeight());
    // The muted colour of a level-6 heading goes with the heading.
    const int fromLevel = headingLevelOf(from);
    // The colour is replaced only when it equals the muted one, so a colour set on the text itself
    // survives. Moving from level 6 to a paragraph finds no foreground in the new look and clears
    // it; moving to a code block takes that block's foreground.
    if (fromLevel > 0 && headingMetrics(fromLevel).muted && piece.foreground() == QBrush(mutedTextColor())) {
        if (look.hasProperty(QTextFormat::ForegroundBrush))
            piece.setForeground(look.foreground());
        else
            piece.clearForeground();
    } else if (headingMetrics(headingLevelOf(to)).muted && !piece.hasProperty(QTextFormat::ForegroundBrush)) {
        // Text entering a level-6 heading is muted only if it has no colour yet, so a piece that
        // brings its own foreground keeps it.
        piece.setForeground(look.foreground());
    }
    return piece;
}

void applyHeaderBlockStyle(QTextBlockFormat& format, int level)
{
    const HeadingMetrics metrics = headingMetrics(level);
    applyBlockBox(format, metrics.topMargin, metrics.bottomMargin, metrics.lineHeightPct, 0, 0);
    // Needed when the block was a code block before, whose background would otherwise stay behind
    // the heading.
    format.clearBackground();
}

void applyParagraphBlockStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    applyBlockBox(format, BodyTop, BodyBottom, BodyLineHeightPct, 0, 0);
    format.clearBackground();
}

void applyCodeBlockStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    applyBlockBox(format, CodeTop, CodeBottom, CodeLineHeightPct, CodeBlockPadding, CodeBlockPadding);
    format.setBackground(codeBlockBgColor());
}

void applyBlockquoteStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    applyBlockBox(format, BodyTop, BodyBottom, BodyLineHeightPct, BlockquoteIndent, 0);
    format.clearBackground();
}

// Derives the box from the block's user properties and leaves those properties as they are, so it
// can be run again after any of them changes. The first match wins: heading, code block, quote,
// then paragraph.
void applyBlockStyleForProperties(QTextBlockFormat& format)
{
    if (format.hasProperty(kHeaderLevelProperty)) {
        bool ok = false;
        const int level = format.property(kHeaderLevelProperty).toInt(&ok);
        // An unusable level, such as 0 or 7, does not end the search: the block can still be
        // styled as code or a quote.
        if (ok && level >= 1 && level <= 6) {
            applyHeaderBlockStyle(format, level);
            return;
        }
    }
    if (format.hasProperty(kCodeBlockProperty)) {
        applyCodeBlockStyle(format);
        return;
    }
    // Tested by value, unlike the code block mark above, which counts by its presence: a quote
    // property holding false gives a plain paragraph.
    if (format.property(kBlockquoteProperty).toBool()) {
        applyBlockquoteStyle(format);
        return;
    }
    applyParagraphBlockStyle(format);
}

// Reads the palette directly instead of going through themed(), so it has to test for printing
// itself. The line is derived from the surface to contrast with it: white (255) darkened by 150
// percent becomes 255 / 1.5 = 170, a mid grey, while a dark base is made 2.2 times brighter.
QColor tableBorderColor()
{
    const QColor base = Style::Color::printing()
                            ? QColor(QLatin1String(Style::Color::LightSurface))
                            : QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    return base.lightness() >= 128 ? base.darker(150) : base.lighter(220);
}

QColor tableHeaderBackground()
{
    if (Style::Color::printing())
        return QColor(QLatin1String(Style::Color::LightAltRow));
    return QGuiApplication::palette().color(QPalette::Active, QPalette::AlternateBase);
}

QTextTableFormat tableFormat(bool hasHeader)
{
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(tableBorderColor());
    format.setBorderCollapse(true);
    format.setCellPadding(6);
    format.setCellSpacing(0);
    // Qt repeats header rows at the top of each page when a table breaks across pages, so this
    // count affects printed output too.
    format.setHeaderRowCount(hasHeader ? 1 : 0);
    return format;
}

QTextTableCellFormat headerCellFormat()
{
    QTextTableCellFormat format;
    format.setBackground(tableHeaderBackground());
    return format;
}

// Does nothing for a null document. The default font reaches text whose format sets no font of its
// own; formats built earlier with an explicit size keep it. The margin does not follow the font
// scale.
void applyDocumentDefaults(QTextDocument* document)
{
    if (!document)
        return;
    document->setDefaultFont(bodyFont());
    document->setDocumentMargin(Style::Editor::DocumentMargin);
}

} // namespace EditorTheme
