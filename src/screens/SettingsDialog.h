#pragma once

#include <QDialog>
#include <QString>

class AppState;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// The Preferences window: a column of five categories beside the page of the selected
// one. Every control stores its setting the moment it changes, so there is nothing to
// confirm or cancel; the window keeps no settings of its own. Not modal: the opener
// sets delete-on-close and shows it, and several may be open at once.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(AppState* state, QWidget* parent);
    ~SettingsDialog() override;

private slots:
    void onCategoryChanged(int row);

private:
    // The category column's colours and icons for the palette installed now.
    void rebuildChrome();
    QWidget* createSectionHeader(const QString& title, const QString& hint);
    QFrame* createSeparator();

    QWidget* createAppearancePage();
    QWidget* createEditorPage();
    QWidget* createWindowPage();
    QWidget* createSyncPage();
    QWidget* createAccountPage();
    void refreshSyncPage();
    void refreshAccountPage();
    void openAccountScreen();

    AppState* const m_appState;
    QListWidget* m_categoryList = nullptr;
    QStackedWidget* m_pages = nullptr;
    QComboBox* m_themeCombo = nullptr;
    QComboBox* m_fontSizeCombo = nullptr;
    QCheckBox* m_stenoCheck = nullptr;
    QCheckBox* m_closeToTrayCheck = nullptr;
    QCheckBox* m_startMinimizedCheck = nullptr;
    QCheckBox* m_autoSyncCheck = nullptr;
    QSpinBox* m_syncIntervalSpin = nullptr;
    QCheckBox* m_offlineNoticeCheck = nullptr;
    QLabel* m_syncStatusLabel = nullptr;
    QPushButton* m_syncNowButton = nullptr;
    QLabel* m_accountStatusLabel = nullptr;
    QPushButton* m_manageAccountButton = nullptr;
    QPushButton* m_signOutButton = nullptr;
    QPushButton* m_signInButton = nullptr;
};
