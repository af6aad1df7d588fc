#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class AppState;
class QLabel;
class QPushButton;

// The page the main window's editor area shows while no note is loaded and nobody is
// signed in: the program's name and tagline, four features, sign-in (or sign-out)
// and a way on without an account. It only reports the user's choice.
class WelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeScreen(AppState* state, QWidget* parent = nullptr);
    ~WelcomeScreen() override;

    // Gives the sign-in button its text and its one action for the current state.
    void updateForAuthState();

signals:
    void signInRequested();
    void dismissRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildFeatureRow(const QString& glyph, const QString& title, const QString& text);

    AppState* m_appState = nullptr;
    QPushButton* m_authButton = nullptr;
    QLabel* m_browserHint = nullptr;
    // The tagline and the feature texts, in the theme's muted grey.
    QList<QLabel*> m_secondaryTexts;
};
