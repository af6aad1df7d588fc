#pragma once

// The application's shared look: spacing steps, named colours, editor typography,
// widget dimensions, role fonts at the user's font scale, the light/dark test and
// two shared style sheets. Header-only on purpose so any widget can use it without
// creating anything; the few pieces of process-wide state live in inline functions,
// which the language guarantees to exist once however many units include this file.

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace Style {

namespace Spacing {
inline constexpr int Xs = 4;
inline constexpr int Sm = 8;
inline constexpr int Md = 12;
inline constexpr int Lg = 16;
inline constexpr int Xl = 24;
inline constexpr int Xxl = 32;
} // namespace Spacing

namespace Color {
inline constexpr const char* Accent = "#1565C0";
inline constexpr const char* AccentLight = "#42A5F5";
inline constexpr const char* Positive = "#2E7D32";
inline constexpr const char* Negative = "#C62828";
inline constexpr const char* Muted = "#78909C";
inline constexpr const char* PositiveDark = "#66BB6A";
inline constexpr const char* NegativeDark = "#EF5350";
inline constexpr const char* LightBg = "#FAFAFA";
inline constexpr const char* LightSurface = "#FFFFFF";
inline constexpr const char* LightBorder = "#E0E0E0";
inline constexpr const char* LightText = "#212121";
inline constexpr const char* LightSecondary = "#616161";
inline constexpr const char* LightAltRow = "#F5F7FA";
inline constexpr const char* LightSelected = "#E3F2FD";
inline constexpr const char* DarkBg = "#1E1E1E";
inline constexpr const char* DarkSurface = "#252525";
inline constexpr const char* DarkBorder = "#3A3A3A";
inline constexpr const char* DarkText = "#E0E0E0";
inline constexpr const char* DarkSecondary = "#9E9E9E";
inline constexpr const char* DarkAltRow = "#2A2A2A";
inline constexpr const char* DarkSelected = "#1A3A5C";
inline constexpr const char* CodeBlockBgLight = "#ECEEF1";
inline constexpr const char* CodeBlockBgDark = "#2A2D31";
inline constexpr const char* InlineCodeBgLight = "#DCE6F4";
inline constexpr const char* InlineCodeFgLight = "#0E1B2C";
inline constexpr const char* InlineCodeBgDark = "#33445C";
inline constexpr const char* InlineCodeFgDark = "#D6E3F7";
inline constexpr const char* OnSurfaceVariantLight = "#44474E";
inline constexpr const char* OnSurfaceVariantDark = "#C4C6CF";
inline constexpr const char* SyncOk = "#388E3C";
inline constexpr const char* SyncError = "#D32F2F";

// Paper is white whatever the screen shows. While a `PrintColours` lives (a print, a
// preview page, a PDF export being built and drawn) every reader of the theme takes
// the light colours.
inline int& printColoursDepth()
{
    static int depth = 0;
    return depth;
}

inline bool printing()
{
    return printColoursDepth() > 0;
}

class PrintColours
{
public:
    PrintColours() { ++printColoursDepth(); }
    ~PrintColours() { --printColoursDepth(); }
    PrintColours(const PrintColours&) = delete;
    PrintColours& operator=(const PrintColours&) = delete;
};

// The dark palette's window is DarkBg, the light one's LightBg; anything as dark as
// DarkBg or darker counts as dark, so a palette tweaked by the platform still reads right.
inline bool isDark()
{
    if (printing())
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return QColor(DarkBg).lightness() >= window.lightness();
}
} // namespace Color

namespace Editor {
// Font sizes (px).
inline constexpr int H1Size = 28;
inline constexpr int H2Size = 22;
inline constexpr int H3Size = 18;
inline constexpr int H4Size = 16;
inline constexpr int H5Size = 14;
inline constexpr int H6Size = 13;
inline constexpr int BodySize = 16;
inline constexpr int CodeSize = 14;
// Line heights (percent of the normal line).
inline constexpr int H1LineHeightPct = 130;
inline constexpr int H2LineHeightPct = 130;
inline constexpr int H3LineHeightPct = 140;
inline constexpr int H4LineHeightPct = 140;
inline constexpr int H5LineHeightPct = 140;
inline constexpr int H6LineHeightPct = 140;
inline constexpr int BodyLineHeightPct = 150;
inline constexpr int CodeLineHeightPct = 140;
// Space above and below a block (px).
inline constexpr int H1Top = 24;
inline constexpr int H1Bottom = 12;
inline constexpr int H2Top = 20;
inline constexpr int H2Bottom = 10;
inline constexpr int H3Top = 16;
inline constexpr int H3Bottom = 8;
inline constexpr int H4Top = 12;
inline constexpr int H4Bottom = 6;
inline constexpr int H5Top = 10;
inline constexpr int H5Bottom = 4;
inline constexpr int H6Top = 8;
inline constexpr int H6Bottom = 4;
inline constexpr int BodyTop = 0;
inline constexpr int BodyBottom = 8;
inline constexpr int CodeTop = 8;
inline constexpr int CodeBottom = 8;

inline constexpr int CodeBlockPadding = 12;
inline constexpr int BlockquoteIndent = 16;
inline constexpr int DocumentMargin = 16;
} // namespace Editor

namespace Dim {
inline constexpr int NoteListWidth = 260;
inline constexpr int NoteItemHeight = 72;
inline constexpr int DialogMinWidth = 480;
inline constexpr int ButtonMinWidth = 90;
} // namespace Dim

namespace Font {

enum Role : int {
    Body = 0,
    BodyMedium = 1,
    Caption = 2,
    Subhead = 3,
    Title = 4,
    Headline = 5,
    Display = 6,
    Monospace = 7,
};

inline const char* roleProperty()
{
    return "ombrFontRole";
}
inline const char* italicProperty()
{
    return "ombrFontItalic";
}
inline const char* weightProperty()
{
    return "ombrFontWeight";
}

// Captured once, before the program installs its own application font, so every
// later scale change starts from the platform's size and never compounds.
inline QFont& systemDefaultFontRef()
{
    static QFont captured = QGuiApplication::font();
    return captured;
}

inline QFont systemDefaultFont()
{
    return systemDefaultFontRef();
}

// A font set in pixels has no point size; 10 pt is a sane desktop default then.
inline int systemDefaultPointSize()
{
    const int size = systemDefaultFontRef().pointSize();
    return size > 0 ? size : 10;
}

inline int& userFontScalePercentRef()
{
    static int percent = 100;
    return percent;
}

inline int userFontScalePercent()
{
    return userFontScalePercentRef();
}

inline void setUserFontScalePercent(int percent)
{
    userFontScalePercentRef() = std::clamp(percent, 70, 160);
}

inline int baseSize()
{
    return std::max(1, systemDefaultPointSize() * userFontScalePercent() / 100);
}

inline int SizeCaption()
{
    return std::max(7, baseSize() - 1);
}
inline int SizeBody()
{
    return baseSize();
}
inline int SizeSubhead()
{
    return baseSize() + 1;
}
inline int SizeTitle()
{
    return baseSize() + 4;
}
inline int SizeHeadline()
{
    return baseSize() + 8;
}
inline int SizeDisplay()
{
    return baseSize() + 14;
}

namespace detail {
inline QFont systemFontAt(int pointSize, int weight = -1)
{
    QFont font = systemDefaultFont();
    font.setPointSize(pointSize);
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
} // namespace detail

inline QFont body()
{
    return detail::systemFontAt(SizeBody());
}
inline QFont bodyMedium()
{
    return detail::systemFontAt(SizeBody(), 500);
}
inline QFont caption()
{
    return detail::systemFontAt(SizeCaption());
}
inline QFont subhead()
{
    return detail::systemFontAt(SizeSubhead(), 500);
}
inline QFont title()
{
    return detail::systemFontAt(SizeTitle(), 600);
}
inline QFont headline()
{
    return detail::systemFontAt(SizeHeadline(), 600);
}
inline QFont display()
{
    return detail::systemFontAt(SizeDisplay(), 700);
}

inline QFont monospace()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(SizeBody());
    return font;
}

inline QFont fontForRole(Role role)
{
    switch (static_cast<int>(role)) {
    case BodyMedium:
        return bodyMedium();
    case Caption:
        return caption();
    case Subhead:
        return subhead();
    case Title:
        return title();
    case Headline:
        return headline();
    case Display:
        return display();
    case Monospace:
        return monospace();
    default:
        return body();
    }
}

// The role is kept on the widget so a later scale change can re-font it.
inline void applyRole(QWidget* widget, Role role)
{
    if (!widget)
        return;
    widget->setProperty(roleProperty(), static_cast<int>(role));
    widget->setFont(fontForRole(role));
}

inline void rebindAll()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        const QVariant role = widget->property(roleProperty());
        if (!role.isValid())
            continue;
        QFont font = fontForRole(static_cast<Role>(role.toInt()));
        const QVariant italic = widget->property(italicProperty());
        if (italic.isValid() && italic.toBool())
            font.setItalic(true);
        const QVariant weight = widget->property(weightProperty());
        if (weight.isValid())
            font.setWeight(static_cast<QFont::Weight>(weight.toInt()));
        widget->setFont(font);
    }
}

// The application font sized in screen pixels, for the labels that objects in a note
// (file and table chips) draw in a box of a size in screen pixels: on a page, where such
// an object is drawn at its screen size scaled up, a label in points would be sized
// for the printer's grid a second time and overflow its box.
inline QFont chipLabelFont()
{
    QFont font = QGuiApplication::font();
    if (font.pixelSize() > 0)
        return font;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPixelSize(std::max(1, qRound(font.pointSizeF() * dpi / 72.0)));
    return font;
}

} // namespace Font

inline QString statusBarStylesheet()
{
    return QStringLiteral("QStatusBar {  font-size: 9pt;  color: %1;}QStatusBar::item { border: none; }")
        .arg(QLatin1String(Color::Muted));
}

inline QString primaryButtonStylesheet()
{
    return QStringLiteral("QPushButton {  background-color: %1;  color: white;  border: none;  "
                          "border-radius: 4px;  padding: 6px 16px;  font-weight: 600;  min-width: 80px;}"
                          "QPushButton:hover { background-color: #1976D2; }"
                          "QPushButton:pressed { background-color: #0D47A1; }")
        .arg(QLatin1String(Color::Accent));
}

} // namespace Style
