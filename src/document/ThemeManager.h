#pragma once

#include <QObject>
#include <QString>

class PreferencesRepository;

// Installs the application-wide look: the light or dark palette (or the one matching
// the platform) and the application font at the user's font scale, and remembers
// both choices in the preferences. Widgets never ask it for colours; they read the
// installed palette and Style::Color::isDark() when they build or paint themselves.
class ThemeManager : public QObject
{
    Q_OBJECT

public:
    enum Theme {
        System = 0,
        Light = 1,
        Dark = 2,
    };
    Q_ENUM(Theme)

    ThemeManager(PreferencesRepository* preferences, QObject* parent = nullptr);

    static QString themeName(Theme theme);
    static Theme themeFromName(const QString& name);

    QString currentThemeName() const;

    void applyTheme(Theme theme);
    void applyTheme(const QString& name);

    void applyFontScalePercent(int percent);
    int currentFontScalePercent() const;

signals:
    void themeChanged(ThemeManager::Theme theme);
    void fontScaleChanged(int percent);

private:
    void applyLightPalette();
    void applyDarkPalette();
    void applySystemPalette();

    PreferencesRepository* m_preferences;
    Theme m_currentTheme = System;
};
