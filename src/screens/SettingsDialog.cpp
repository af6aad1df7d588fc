/*
 * Builds the preferences window: a category list on the left and a stack with one page per
 * category on the right, joined by the row number alone. The constructor creates all pages at
 * once; each control is loaded with its current value, then connected, and from there a change is
 * passed on immediately, with no apply step. The sync and account pages also depend on outside
 * state, so each has a refresh method that reads that state afresh and is run once at the end of
 * building and again on signals. The list's colours and icons are redone by rebuildChrome() at
 * each theme change.
 */
#include "screens/SettingsDialog.h"

#include "OmbrAccount/AccountScreen.h"
#include "OmbrAccount/AuthClient.h"
#include "OmbrAccount/Client.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "document/Style.h"
#include "document/ThemeManager.h"
#include "hub/AppState.h"
#include "sync/SyncEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Index of Account counted from 0: Appearance, Editor, Window, Sync, Account. It has to move along
// if the categories are reordered.
constexpr int kAccountRow = 4;

using Drawer = void (*)(QPainter*, const QRectF&, const QColor&);

// The icons are drawn on a 24-unit grid stretched over the target rectangle.
struct Grid {
    QRectF rect;
    // Maps a grid point to painter coordinates. In the rectangle (3, 3, 14, 14), the grid centre
    // (12, 12) becomes 3 + 12 * 14 / 24 = 10 on both axes.
    QPointF at(qreal u, qreal v) const
    {
        return {rect.left() + u * rect.width() / 24, rect.top() + v * rect.height() / 24};
    }
    // Lengths, unlike points, leave out the rectangle's offset: 18 units in a 14-wide rectangle
    // are 10.5.
    qreal dx(qreal u) const { return u * rect.width() / 24; }
    qreal dy(qreal v) const { return v * rect.height() / 24; }
};

// The width is in painter units and does not scale with the grid. The brush is cleared so that the
// paths drawn afterwards stay outlines; a drawer that wants a filled shape has to set its own
// brush after this call.
void strokeSetup(QPainter* painter, const QColor& color, qreal width)
{
    painter->setPen(QPen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
}

// Draws a crescent. The first seven curves run round the outer edge, the next three come back
// along the inner edge, and the last one returns to the starting point, which closes the outline
// without closeSubpath().
void drawPaletteIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    strokeSetup(painter, color, 1.6);
    const Grid g{rect};
    QPainterPath path(g.at(21, 12.79));
    path.cubicTo(g.at(20.84, 14.64), g.at(20.05, 16.37), g.at(18.75, 17.67));
    path.cubicTo(g.at(17.45, 18.97), g.at(15.71, 19.76), g.at(13.87, 19.92));
    path.cubicTo(g.at(12.02, 20.08), g.at(10.17, 19.6), g.at(8.65, 18.56));
    path.cubicTo(g.at(7.14, 17.51), g.at(6.07, 15.97), g.at(5.63, 14.21));
    path.cubicTo(g.at(5.19, 12.45), g.at(5.4, 10.6), g.at(6.22, 8.98));
    path.cubicTo(g.at(7.05, 7.36), g.at(8.44, 6.09), g.at(10.13, 5.39));
    path.cubicTo(g.at(11.83, 4.69), g.at(13.72, 4.62), g.at(15.46, 5.18));
    path.cubicTo(g.at(14.41, 6.36), g.at(13.89, 7.91), g.at(14.02, 9.49));
    path.cubicTo(g.at(14.15, 11.07), g.at(14.92, 12.52), g.at(16.15, 13.52));
    path.cubicTo(g.at(17.38, 14.52), g.at(18.97, 14.99), g.at(20.56, 14.82));
    path.cubicTo(g.at(20.76, 14.14), g.at(20.91, 13.46), g.at(21, 12.79));
    painter->drawPath(path);
}

// A pencil with its tip at the lower left and a writing line to its right. closeSubpath() supplies
// the long upper edge, from (4, 16) back to (16.5, 3.5).
void drawEditIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    strokeSetup(painter, color, 1.6);
    const Grid g{rect};
    painter->drawLine(g.at(12, 20), g.at(21, 20));
    QPainterPath pencil(g.at(16.5, 3.5));
    pencil.cubicTo(g.at(17.32, 2.67), g.at(18.67, 2.67), g.at(19.5, 3.5));
    pencil.cubicTo(g.at(20.32, 4.33), g.at(20.32, 5.67), g.at(19.5, 6.5));
    pencil.lineTo(g.at(7, 19));
    pencil.lineTo(g.at(3, 20));
    pencil.lineTo(g.at(4, 16));
    pencil.closeSubpath();
    painter->drawPath(pencil);
}

void drawWindowIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    strokeSetup(painter, color, 1.6);
    const Grid g{rect};
    // With AbsoluteSize the corner radii are lengths, as dx() and dy() return them, and not
    // percentages of the rectangle.
    painter->drawRoundedRect(QRectF(g.at(3, 4), QSizeF(g.dx(18), g.dy(16))), g.dx(2), g.dy(2),
                             Qt::AbsoluteSize);
    painter->drawLine(g.at(3, 9), g.at(21, 9));
    // From here on shapes are filled and have no outline. The three dots sit at height 6.5,
    // halfway between the frame's top edge at 4 and the line at 9.
    painter->setBrush(color);
    painter->setPen(Qt::NoPen);
    for (const qreal u : {6.0, 8.5, 11.0})
        painter->drawEllipse(g.at(u, 6.5), g.dx(0.7), g.dy(0.7));
}

void drawSyncIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    strokeSetup(painter, color, 1.6);
    const Grid g{rect};
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc therefore runs from 60 to 300 degrees and leaves the right side open.
    painter->drawArc(QRectF(g.at(3, 3), QSizeF(g.dx(18), g.dy(18))), 60 * 16, 240 * 16);
    // Two right-angled arrowheads, one with its corner at (21, 8) and one at (3, 16).
    painter->drawLine(g.at(21, 3), g.at(21, 8));
    painter->drawLine(g.at(21, 8), g.at(16, 8));
    painter->drawLine(g.at(3, 21), g.at(3, 16));
    painter->drawLine(g.at(3, 16), g.at(8, 16));
}

void drawUserIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    strokeSetup(painter, color, 1.6);
    const Grid g{rect};
    painter->drawEllipse(g.at(12, 8), g.dx(4), g.dy(4));
    // The shoulders are left open at the bottom: the path ends at (20, 21) and is not joined back
    // to (4, 21).
    QPainterPath shoulders(g.at(4, 21));
    shoulders.cubicTo(g.at(4, 16.58), g.at(7.58, 13), g.at(12, 13));
    shoulders.cubicTo(g.at(16.42, 13), g.at(20, 16.58), g.at(20, 21));
    painter->drawPath(shoulders);
}

// One painter per category, in the order of the list.
const Drawer kDrawers[] = {drawPaletteIcon, drawEditIcon, drawWindowIcon, drawSyncIcon, drawUserIcon};

// Drawn at twice its size, so that it stays sharp on a high-density screen.
QIcon drawerIcon(Drawer draw, const QColor& lineColor, const QColor& discColor)
{
    // 40 pixels at a ratio of 2 give a logical size of 20 by 20, the icon size set on the category
    // list. The coordinates below are logical ones.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, so the area outside the disc must be cleared before
    // anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColor);
    painter.drawEllipse(QRectF(0, 0, 20, 20));
    // The drawing is inset by 3 on each side of the 20-wide disc: 3 + 14 + 3.
    draw(&painter, QRectF(3, 3, 14, 14), lineColor);
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    QIcon icon(pixmap);
    // The selected row keeps the icon's own colours: the style would otherwise tint it
    // with the highlight colour, which the column's selection does not use.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// The page fonts keep their sizes whatever the user's font scale: they frame the
// controls, which do follow it.
QFont plexFont(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont pageTitleFont()
{
    return plexFont(22, QFont::DemiBold);
}

QFont sectionHeaderFont()
{
    return plexFont(14, QFont::Medium);
}

QFont hintFont()
{
    return plexFont(11, QFont::Normal);
}

// The tables below are filled by position, so a field that is added or moved here has to be added
// or moved in both. In both tables iconStroke repeats itemText, which keeps the icons in the
// colour of the labels.
struct ChromeColors {
    const char* listBackground;
    const char* itemText;
    const char* hoveredBackground;
    const char* selectedBackground;
    const char* selectedText;
    const char* iconDisc;
    const char* iconStroke;
};

constexpr ChromeColors kLightChrome = {"#F2F4F7", "#2B3138", "#E6E9EE", "#D9E1EA",
                                       "#1A1F26", "#DDE3EA", "#2B3138"};
constexpr ChromeColors kDarkChrome = {"#1B1E22", "#D7DBE0", "#24272C", "#30343A",
                                      "#FFFFFF", "#2B3138", "#D7DBE0"};

// A page's outer layout with its title; the sections follow.
QVBoxLayout* beginPage(QWidget* page, const QString& title)
{
    // Passing the page installs the layout on it, so labels and controls created without a parent
    // become children of the page when they are added.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);
    auto* heading = new QLabel(title);
    heading->setFont(pageTitleFont());
    layout->addWidget(heading);
    layout->addSpacing(8);
    return layout;
}

// The row has no parent yet. The caller must pass it to addLayout(), which takes it over; the left
// margin of 12 sets the controls in from the section titles and matches indentedForm().
QHBoxLayout* indentedRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 0, 0);
    return row;
}

QFormLayout* indentedForm(int verticalSpacing)
{
    auto* form = new QFormLayout;
    // Lets the fields whose size policy is expanding take up the spare width, whatever the
    // platform style would do.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(verticalSpacing);
    form->setContentsMargins(12, 4, 0, 0);
    return form;
}

} // namespace

SettingsDialog::SettingsDialog(AppState* state, QWidget* parent) : QDialog(parent), m_appState(state)
{
    setWindowTitle(tr("Preferences"));
    setMinimumSize(720, 520);
    resize(780, 560);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_categoryList = new QListWidget;
    m_categoryList->setObjectName(QStringLiteral("categoryList"));
    m_categoryList->setFixedWidth(190);
    m_categoryList->setFrameShape(QFrame::NoFrame);
    m_categoryList->setFocusPolicy(Qt::NoFocus);
    m_categoryList->setSpacing(2);
    m_categoryList->setIconSize(QSize(20, 20));
    m_categoryList->addItems({tr("Appearance"), tr("Editor"), tr("Window"), tr("Sync"), tr("Account")});
    // The first row is chosen before the signal is connected, because onCategoryChanged() uses
    // m_pages, which is created only further down.
    m_categoryList->setCurrentRow(0);
    connect(m_categoryList, &QListWidget::currentRowChanged, this, &SettingsDialog::onCategoryChanged);

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("pages"));
    // The pages go in by the order of the category labels, as the row number is used directly as
    // the page index. A new category needs its label, its page and its icon drawer at the same
    // position.
    m_pages->addWidget(createAppearancePage());
    m_pages->addWidget(createEditorPage());
    m_pages->addWidget(createWindowPage());
    m_pages->addWidget(createSyncPage());
    m_pages->addWidget(createAccountPage());
    m_pages->setCurrentIndex(0);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    // The colour is named by palette role instead of a fixed value, so it goes along with the
    // palette.
    divider->setForegroundRole(QPalette::Mid);

    layout->addWidget(m_categoryList, 0);
    layout->addWidget(divider, 0);
    layout->addWidget(m_pages, 1);

    // Needs the filled category list, since it sets an icon on each item. Without a theme manager
    // this first run is also the last one.
    rebuildChrome();
    if (ThemeManager* theme = m_appState->themeManager())
        connect(theme, &ThemeManager::themeChanged, this, &SettingsDialog::rebuildChrome);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::onCategoryChanged(int row)
{
    m_pages->setCurrentIndex(row);
    // The sign-in state may have moved on without a word to this window.
    if (row == kAccountRow)
        refreshAccountPage();
}

// Runs at construction and on themeChanged. It keeps nothing between runs: the colour table is
// picked anew from isDark() each time, and both the style sheet and the icons are replaced as a
// whole.
void SettingsDialog::rebuildChrome()
{
    const ChromeColors& colors = Style::Color::isDark() ? kDarkChrome : kLightChrome;
    m_categoryList->setStyleSheet(
        QStringLiteral("QListWidget {  background: %1;  border: none;  padding: 14px 10px;  "
                       "font-family: 'IBM Plex Sans';  font-size: 13px;}"
                       "QListWidget::item {  color: %2;  padding: 9px 12px;  border-radius: 6px;}"
                       "QListWidget::item:hover { background: %3; }"
                       "QListWidget::item:selected { background: %4; color: %5; }")
            .arg(QLatin1String(colors.listBackground), QLatin1String(colors.itemText),
                 QLatin1String(colors.hoveredBackground), QLatin1String(colors.selectedBackground),
                 QLatin1String(colors.selectedText)));
    // The icons are finished bitmaps that a style sheet cannot recolour, so they are painted again
    // with the new colours.
    const QColor stroke(QLatin1String(colors.iconStroke));
    const QColor disc(QLatin1String(colors.iconDisc));
    // The loop stops at the shorter of the list and the drawer table, so a category added without
    // a drawer simply has no icon and nothing is read past the table's end.
    const int drawers = int(std::size(kDrawers));
    for (int i = 0; i < m_categoryList->count() && i < drawers; ++i)
        m_categoryList->item(i)->setIcon(drawerIcon(kDrawers[i], stroke, disc));
}

// The header comes back without a parent, and the page layout it is added to takes it in. An empty
// hint creates no label, so it leaves no blank line or extra spacing below the title.
QWidget* SettingsDialog::createSectionHeader(const QString& title, const QString& hint)
{
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(sectionHeaderFont());
    layout->addWidget(titleLabel);
    if (!hint.isEmpty()) {
        auto* hintLabel = new QLabel(hint);
        hintLabel->setWordWrap(true);
        hintLabel->setForegroundRole(QPalette::PlaceholderText);
        hintLabel->setFont(hintFont());
        layout->addWidget(hintLabel);
    }
    return header;
}

QFrame* SettingsDialog::createSeparator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QWidget* SettingsDialog::createAppearancePage()
{
    PreferencesRepository* preferences = m_appState->preferences();
    ThemeManager* theme = m_appState->themeManager();

    auto* page = new QWidget;
    QVBoxLayout* layout = beginPage(page, tr("Appearance"));
    layout->addWidget(
        createSectionHeader(tr("Theme"), tr("Choose how Ombrel Notes looks. System follows your desktop's "
                                            "light or dark mode automatically.")));

    // The labels are translated, while the item data holds the fixed words that are stored.
    // Reading and writing go through the data, so a change of language does not affect the saved
    // choice.
    m_themeCombo = new QComboBox;
    m_themeCombo->setObjectName(QStringLiteral("themeCombo"));
    m_themeCombo->addItem(tr("System"), QStringLiteral("system"));
    m_themeCombo->addItem(tr("Light"), QStringLiteral("light"));
    m_themeCombo->addItem(tr("Dark"), QStringLiteral("dark"));
    const int themeIndex = m_themeCombo->findData(
        preferences->get(QLatin1String(Prefs::Theme), QLatin1String(Prefs::ThemeDefault)));
    // findData() gives -1 for a stored word that is not on offer. The combo box then stays on its
    // first entry, System, and the stored word is left as it is until the user picks another.
    if (themeIndex >= 0)
        m_themeCombo->setCurrentIndex(themeIndex);

    m_fontSizeCombo = new QComboBox;
    m_fontSizeCombo->setObjectName(QStringLiteral("fontSizeCombo"));
    m_fontSizeCombo->addItem(tr("Small"), 85);
    m_fontSizeCombo->addItem(tr("Default"), 100);
    m_fontSizeCombo->addItem(tr("Medium"), 115);
    m_fontSizeCombo->addItem(tr("Large"), 130);
    m_fontSizeCombo->addItem(tr("Extra Large"), 150);
    // The data are percentages: 115 finds index 2, Medium. A scale not in the list, such as 120,
    // gives -1 and shows as Default, as does a missing theme manager. This affects the display
    // alone, because the signal is not connected yet.
    const int scaleIndex = m_fontSizeCombo->findData(theme ? theme->currentFontScalePercent() : 100);
    m_fontSizeCombo->setCurrentIndex(scaleIndex >= 0 ? scaleIndex : m_fontSizeCombo->findData(100));

    connect(m_themeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The main window applies the stored theme; its change of palette then
        // rebuilds this window's chrome.
        m_appState->preferences()->set(QLatin1String(Prefs::Theme), m_themeCombo->itemData(index).toString());
    });
    // Unlike the theme, the scale is not written to the preferences here but handed to the theme
    // manager. The manager is looked up at each change, and without one the choice has no effect.
    connect(m_fontSizeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (ThemeManager* manager = m_appState->themeManager())
            manager->applyFontScalePercent(m_fontSizeCombo->itemData(index).toInt());
    });

    QFormLayout* form = indentedForm(10);
    form->addRow(tr("Theme"), m_themeCombo);
    form->addRow(tr("Font size"), m_fontSizeCombo);
    layout->addLayout(form);
    // The stretch takes the height left over and keeps the controls together at the top; the other
    // pages end in the same way.
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::createEditorPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = beginPage(page, tr("Editor"));
    layout->addWidget(createSectionHeader(
        tr("Layout"), tr("Steno mode flips the note list so the oldest note is at the top and the search bar "
                         "moves to the bottom — a steno-pad feel for rapid capture.")));

    m_stenoCheck = new QCheckBox(tr("Enable Steno mode"));
    m_stenoCheck->setObjectName(QStringLiteral("stenoCheck"));
    // The state is set before toggled is connected, so opening the window does not write the
    // preference back. The checkboxes on the other pages follow the same order.
    m_stenoCheck->setChecked(
        m_appState->preferences()->getBool(QLatin1String(Prefs::StenoMode), Prefs::StenoModeDefault));
    connect(m_stenoCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_appState->preferences()->setBool(QLatin1String(Prefs::StenoMode), on); });

    QHBoxLayout* row = indentedRow();
    row->addWidget(m_stenoCheck);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

// This page just reads and stores two flags and does nothing to a window or the tray itself. The
// two are independent: neither checkbox enables, disables or changes the other.
QWidget* SettingsDialog::createWindowPage()
{
    PreferencesRepository* preferences = m_appState->preferences();

    auto* page = new QWidget;
    QVBoxLayout* layout = beginPage(page, tr("Window"));
    layout->addWidget(createSectionHeader(
        tr("System Tray"),
        tr("Keep Ombrel Notes running in the background for instant capture without a cold start.")));

    m_closeToTrayCheck = new QCheckBox(tr("Close to tray"));
    m_closeToTrayCheck->setObjectName(QStringLiteral("closeToTrayCheck"));
    m_closeToTrayCheck->setToolTip(
        tr("When enabled, closing the window hides it to the system tray instead of quitting."));
    m_closeToTrayCheck->setChecked(
        preferences->getBool(QLatin1String(Prefs::CloseToTray), Prefs::CloseToTrayDefault));
    connect(m_closeToTrayCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_appState->preferences()->setBool(QLatin1String(Prefs::CloseToTray), on); });

    m_startMinimizedCheck = new QCheckBox(tr("Start minimized to tray"));
    m_startMinimizedCheck->setObjectName(QStringLiteral("startMinimizedCheck"));
    m_startMinimizedCheck->setToolTip(
        tr("Launch Ombrel Notes directly to the tray — useful for autostart at login."));
    m_startMinimizedCheck->setChecked(
        preferences->getBool(QLatin1String(Prefs::StartMinimized), Prefs::StartMinimizedDefault));
    connect(m_startMinimizedCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_appState->preferences()->setBool(QLatin1String(Prefs::StartMinimized), on);
    });

    auto* column = new QVBoxLayout;
    column->setContentsMargins(12, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_closeToTrayCheck);
    column->addWidget(m_startMinimizedCheck);
    layout->addLayout(column);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::createSyncPage()
{
    PreferencesRepository* preferences = m_appState->preferences();

    auto* page = new QWidget;
    QVBoxLayout* layout = beginPage(page, tr("Sync"));

    layout->addWidget(
        createSectionHeader(tr("Status"), tr("Current sync state and a quick manual trigger.")));
    // The state's name comes from the sync engine: shown as it is, never as markup.
    m_syncStatusLabel = new QLabel;
    m_syncStatusLabel->setObjectName(QStringLiteral("syncStatusLabel"));
    m_syncStatusLabel->setTextFormat(Qt::PlainText);
    m_syncNowButton = new QPushButton(tr("Sync now"));
    m_syncNowButton->setObjectName(QStringLiteral("syncNowButton"));
    // The engine is looked up at the click, not captured. refreshSyncPage() keeps the button
    // disabled while signed out, so a click reaches syncNow() only when the last refresh found the
    // user signed in.
    connect(m_syncNowButton, &QPushButton::clicked, this, [this] { m_appState->syncEngine()->syncNow(); });
    QHBoxLayout* statusRow = indentedRow();
    statusRow->addWidget(m_syncStatusLabel);
    statusRow->addStretch();
    statusRow->addWidget(m_syncNowButton);
    layout->addLayout(statusRow);

    layout->addSpacing(14);
    layout->addWidget(createSeparator());
    layout->addSpacing(10);
    layout->addWidget(createSectionHeader(
        tr("Automatic Sync"), tr("Push local changes and pull updates from the server in the background.")));
    m_autoSyncCheck = new QCheckBox(tr("Enable automatic sync"));
    m_autoSyncCheck->setObjectName(QStringLiteral("autoSyncCheck"));
    m_autoSyncCheck->setChecked(preferences->getBool(QLatin1String(Prefs::AutoSync), Prefs::AutoSyncDefault));
    m_syncIntervalSpin = new QSpinBox;
    m_syncIntervalSpin->setObjectName(QStringLiteral("syncIntervalSpin"));
    // The range has to be set before the value. A spin box starts with 0 to 99 and clamps what it
    // is given, so a stored 120 would otherwise show as 99. A stored value outside the range shows
    // as the nearest limit, without being saved, as the connection comes later.
    m_syncIntervalSpin->setRange(Prefs::SyncIntervalMinLowest, Prefs::SyncIntervalMinHighest);
    m_syncIntervalSpin->setSuffix(tr(" min"));
    m_syncIntervalSpin->setValue(
        preferences->getInt(QLatin1String(Prefs::SyncIntervalMin), Prefs::SyncIntervalMinDefault));
    connect(m_autoSyncCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_appState->preferences()->setBool(QLatin1String(Prefs::AutoSync), on); });
    // Stores each change as it happens. Typed digits count too: while 45 is being typed, 4 is
    // stored first if the range allows it.
    connect(m_syncIntervalSpin, &QSpinBox::valueChanged, this, [this](int minutes) {
        m_appState->preferences()->setInt(QLatin1String(Prefs::SyncIntervalMin), minutes);
    });
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(tr("Interval:")));
    intervalRow->addWidget(m_syncIntervalSpin);
    intervalRow->addStretch();
    auto* automatic = new QVBoxLayout;
    automatic->setContentsMargins(12, 0, 0, 0);
    automatic->setSpacing(8);
    automatic->addWidget(m_autoSyncCheck);
    automatic->addLayout(intervalRow);
    layout->addLayout(automatic);

    layout->addSpacing(14);
    layout->addWidget(createSeparator());
    layout->addSpacing(10);
    layout->addWidget(createSectionHeader(tr("Notifications"), tr("Toast messages about sync state.")));
    m_offlineNoticeCheck = new QCheckBox(tr("Show a banner when offline"));
    m_offlineNoticeCheck->setObjectName(QStringLiteral("offlineNoticeCheck"));
    m_offlineNoticeCheck->setChecked(
        preferences->getBool(QLatin1String(Prefs::OfflineNotice), Prefs::OfflineNoticeDefault));
    connect(m_offlineNoticeCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_appState->preferences()->setBool(QLatin1String(Prefs::OfflineNotice), on); });
    QHBoxLayout* noticeRow = indentedRow();
    noticeRow->addWidget(m_offlineNoticeCheck);
    noticeRow->addStretch();
    layout->addLayout(noticeRow);
    layout->addStretch();

    // Comes after all controls of the page exist, so that the first refresh sets the enabled state
    // of each of them.
    refreshSyncPage();
    // The state passed along is not used: the refresh reads it again, together with
    // the sign-in state.
    connect(m_appState->syncEngine(), &SyncEngine::stateChanged, this, [this] { refreshSyncPage(); });
    // The status text depends on the engine's state, its replaced notes and the sign-in state, so
    // each of the three has its own signal connected to the same refresh.
    connect(m_appState->syncEngine(), &SyncEngine::replacedNotesChanged, this, [this] { refreshSyncPage(); });
    connect(m_appState->ombrAccount(), &OmbrAccount::Client::authStateChanged, this,
            [this] { refreshSyncPage(); });
    return page;
}

// Brings the page in line with the present state and can be called any number of times. Each
// control is tested for null first, so the method copes with a page that is only partly built. It
// changes the status text, the tool tip and what is enabled, but no stored preference.
void SettingsDialog::refreshSyncPage()
{
    const bool signedIn = m_appState->ombrAccount()->isAuthenticated();
    if (m_syncStatusLabel) {
        // The default text stands while signed out; the engine's state and replaced notes are then
        // not read at all.
        QString status = tr("Not signed in");
        if (signedIn) {
            status = SyncEngine::stateDisplayName(m_appState->syncEngine()->state());
            // A note whose text here another computer's replaced is named under the state.
            const QList<SyncEngine::ReplacedNote> replaced = m_appState->syncEngine()->replacedNotes();
            // last() needs a list that is not empty. With several replaced notes just the final
            // one in the list is named, on a second line that the label's plain text format keeps
            // as a line break.
            if (!replaced.isEmpty())
                status += QLatin1Char('\n') + SyncEngine::replacedNoteNotice(replaced.last());
        }
        m_syncStatusLabel->setText(status);
    }
    if (m_syncNowButton) {
        m_syncNowButton->setEnabled(signedIn);
        m_syncNowButton->setToolTip(signedIn ? tr("Push pending changes and pull the latest from the server.")
                                             : tr("Sign in to your Ombrel account to sync."));
    }
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Disabled boxes still show their stored values, so signing in again brings them back
    // unchanged.
    for (QWidget* control :
         {static_cast<QWidget*>(m_autoSyncCheck), static_cast<QWidget*>(m_syncIntervalSpin),
          static_cast<QWidget*>(m_offlineNoticeCheck)})
        if (control)
            control->setEnabled(signedIn);
}

QWidget* SettingsDialog::createAccountPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = beginPage(page, tr("Account"));
    layout->addWidget(createSectionHeader(
        tr("Ombrel Account"), tr("Your Ombrel account unlocks cloud sync and sharing across devices.")));

    // The dash is a placeholder: refreshAccountPage() replaces it before this method returns.
    m_accountStatusLabel = new QLabel(tr("—"));
    m_accountStatusLabel->setObjectName(QStringLiteral("accountStatusLabel"));
    m_accountStatusLabel->setTextFormat(Qt::PlainText);
    QFormLayout* form = indentedForm(8);
    form->addRow(tr("Signed in as"), m_accountStatusLabel);
    layout->addLayout(form);
    layout->addWidget(createSeparator());

    m_manageAccountButton = new QPushButton(tr("Manage Account…"));
    m_manageAccountButton->setObjectName(QStringLiteral("manageAccountButton"));
    m_signInButton = new QPushButton(tr("Sign In…"));
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    m_signOutButton = new QPushButton(tr("Sign Out"));
    m_signOutButton->setObjectName(QStringLiteral("signOutButton"));
    // Both calls report back only through the sign-in state, which refreshes this page.
    connect(m_manageAccountButton, &QPushButton::clicked, this, &SettingsDialog::openAccountScreen);
    // The dialog is passed along to the login call, while signing out takes no argument. Neither
    // handler touches the page itself.
    connect(m_signInButton, &QPushButton::clicked, this,
            [this] { m_appState->ombrAccount()->auth()->showLogin(this); });
    connect(m_signOutButton, &QPushButton::clicked, this,
            [this] { m_appState->ombrAccount()->auth()->logout(); });
    QHBoxLayout* buttons = indentedRow();
    buttons->addWidget(m_manageAccountButton);
    buttons->addWidget(m_signInButton);
    buttons->addWidget(m_signOutButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // The buttons must exist by now, since this call decides which of them start out enabled.
    refreshAccountPage();
    connect(m_appState->ombrAccount(), &OmbrAccount::Client::authStateChanged, this,
            &SettingsDialog::refreshAccountPage);
    return page;
}

// Runs at the end of building the page, on authStateChanged and whenever Account is selected.
// Without the status label the page has not been built and there is nothing to update. Sign In is
// enabled exactly when the other two buttons are not.
void SettingsDialog::refreshAccountPage()
{
    if (!m_accountStatusLabel)
        return;
    const bool signedIn = m_appState->ombrAccount()->isAuthenticated();
    m_accountStatusLabel->setText(signedIn ? tr("Signed in") : tr("Not signed in"));
    if (m_manageAccountButton)
        m_manageAccountButton->setEnabled(signedIn);
    if (m_signOutButton)
        m_signOutButton->setEnabled(signedIn);
    if (m_signInButton)
        m_signInButton->setEnabled(!signedIn);
}

void SettingsDialog::openAccountScreen()
{
    // A window of its own that closes with this one.
    auto* screen = new OmbrAccount::AccountScreen(m_appState->ombrAccount(), this);
    // Closing the window deletes it. No pointer to it is kept, so each click on Manage Account
    // creates a new one.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // A widget with a parent would otherwise be shown inside the dialog. The flag gives it a
    // window of its own while the dialog still owns it, and it has to be set before show().
    screen->setWindowFlag(Qt::Window);
    // Refreshed before it is shown, so the window is not opened ahead of its first update.
    screen->refresh();
    screen->resize(720, 560);
    screen->show();
}
