#include "document/ThemeManager.h"

#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "document/Style.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

// The fonts and the icon are compiled into a static library; naming the resource's
// initialiser here keeps the linker from dropping it. This unit is always linked
// (the hub creates the theme manager), and the initialiser runs before main, so
// the resources are in place when the application object registers the fonts.
static int initEmbeddedResources()
{
    Q_INIT_RESOURCE(resources);
    return 1;
}
static const int embeddedResourcesRegistered = initEmbeddedResources();

namespace {

struct RoleColors {
    QPalette::ColorRole role;
    const char* light;
    const char* dark;
};

// Set in this order; roles not listed keep what the toolkit gives them.
const RoleColors kRoleColors[] = {
    {QPalette::Window, Style::Color::LightBg, Style::Color::DarkBg},
    {QPalette::WindowText, Style::Color::LightText, Style::Color::DarkText},
    {QPalette::Base, Style::Color::LightSurface, Style::Color::DarkSurface},
    {QPalette::AlternateBase, Style::Color::LightAltRow, Style::Color::DarkAltRow},
    {QPalette::Text, Style::Color::LightText, Style::Color::DarkText},
    {QPalette::Button, Style::Color::LightBg, Style::Color::DarkSurface},
    {QPalette::ButtonText, Style::Color::LightText, Style::Color::DarkText},
    {QPalette::Highlight, Style::Color::Accent, Style::Color::AccentLight},
    {QPalette::HighlightedText, "#FFFFFF", Style::Color::DarkBg},
    {QPalette::ToolTipBase, Style::Color::LightSurface, Style::Color::DarkSurface},
    {QPalette::ToolTipText, Style::Color::LightText, Style::Color::DarkText},
    {QPalette::PlaceholderText, Style::Color::Muted, Style::Color::DarkSecondary},
    {QPalette::Mid, Style::Color::LightBorder, Style::Color::DarkBorder},
    {QPalette::Light, "#FFFFFF", Style::Color::DarkBorder},
    {QPalette::Dark, "#B0BEC5", "#0D0D0D"},
};

const QPalette::ColorRole kDisabledRoles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};

void installPalette(bool dark)
{
    QPalette palette;
    for (const RoleColors& entry : kRoleColors)
        palette.setColor(entry.role, QColor(QLatin1String(dark ? entry.dark : entry.light)));
    const QColor disabled(QLatin1String(dark ? "#555555" : "#9E9E9E"));
    for (QPalette::ColorRole role : kDisabledRoles)
        palette.setColor(QPalette::Disabled, role, disabled);
    QApplication::setPalette(palette);
    // Every palette installation also installs the application font at the current
    // scale, so widgets without a role of their own follow the scale too.
    QApplication::setFont(Style::Font::body());
}

// The toolkit offers no colour-scheme query here, so the platform's own palette
// decides: dark text on a light window is a light scheme and the reverse a dark one.
// It is read once, before the first palette of ours replaces it; afterwards the
// application palette is our own and says nothing about the platform.
bool platformSchemeIsDark()
{
    static const bool dark = [] {
        const QPalette platform = QGuiApplication::palette();
        return platform.color(QPalette::Window).lightness() <
               platform.color(QPalette::WindowText).lightness();
    }();
    return dark;
}

} // namespace

ThemeManager::ThemeManager(PreferencesRepository* preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
    Q_UNUSED(embeddedResourcesRegistered);
    // Take both platform facts now, while the platform's palette and font are still
    // the ones in effect.
    platformSchemeIsDark();
    Style::Font::systemDefaultFontRef();
    if (preferences)
        Style::Font::setUserFontScalePercent(
            preferences->getInt(QLatin1String(Prefs::FontScale), Prefs::FontScaleDefault));
}

QString ThemeManager::themeName(Theme theme)
{
    switch (theme) {
    case Light:
        return QStringLiteral("light");
    case Dark:
        return QStringLiteral("dark");
    case System:
        break;
    }
    return QStringLiteral("system");
}

ThemeManager::Theme ThemeManager::themeFromName(const QString& name)
{
    if (name == QLatin1String("light"))
        return Light;
    if (name == QLatin1String("dark"))
        return Dark;
    return System;
}

QString ThemeManager::currentThemeName() const
{
    return themeName(m_currentTheme);
}

void ThemeManager::applyTheme(Theme theme)
{
    m_currentTheme = theme;
    switch (theme) {
    case Light:
        applyLightPalette();
        break;
    case Dark:
        applyDarkPalette();
        break;
    default:
        applySystemPalette();
        break;
    }
    if (m_preferences)
        m_preferences->set(QLatin1String(Prefs::Theme), themeName(theme));
    emit themeChanged(theme);
}

void ThemeManager::applyTheme(const QString& name)
{
    applyTheme(themeFromName(name));
}

void ThemeManager::applyFontScalePercent(int percent)
{
    Style::Font::setUserFontScalePercent(percent);
    const int clamped = Style::Font::userFontScalePercent();
    if (m_preferences)
        m_preferences->set(QLatin1String(Prefs::FontScale), QString::number(clamped));
    applyTheme(m_currentTheme);
    Style::Font::rebindAll();
    emit fontScaleChanged(clamped);
}

int ThemeManager::currentFontScalePercent() const
{
    return Style::Font::userFontScalePercent();
}

void ThemeManager::applyLightPalette()
{
    installPalette(false);
}

void ThemeManager::applyDarkPalette()
{
    installPalette(true);
}

void ThemeManager::applySystemPalette()
{
    installPalette(platformSchemeIsDark());
}
