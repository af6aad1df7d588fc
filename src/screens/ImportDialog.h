#pragma once

#include <QString>
#include <QWizard>

#include <optional>

class AppState;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTimer;
class QWizardPage;

// The wizard that imports a Joplin export (.jex) or a Synology NoteStation export
// (.nsx): the format, the file, the import running on the GUI thread with its
// progress, then what it did. One wizard imports at most once.
class ImportDialog : public QWizard
{
    Q_OBJECT

public:
    ImportDialog(AppState* appState, QWidget* parent = nullptr);
    ~ImportDialog() override;

    void done(int result) override;

protected:
    void initializePage(int id) override;
    void cleanupPage(int id) override;

private:
    enum PageId { FormatPage = 0, FilePage = 1, ProgressPage = 2, ResultPage = 3 };

    QWizardPage* createFormatPage();
    QWizardPage* createFilePage();
    QWizardPage* createProgressPage();
    QWizardPage* createResultPage();

    void browse();
    void runImport();
    void showProgress(int current, int total, const QString& label);

    AppState* const m_appState;
    QRadioButton* m_jexRadio = nullptr;
    QRadioButton* m_nsxRadio = nullptr;
    QWizardPage* m_filePage = nullptr;
    QLabel* m_fileLabel = nullptr;
    QString m_filePath;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_resultLabel = nullptr;

    // Waits the short moment that lets the progress page show before the import
    // takes the thread.
    QTimer* const m_importTimer;
    bool m_importStarted = false;
    bool m_importRunning = false;
    // A close asked for while the import ran; it happens once the import returned.
    std::optional<int> m_deferredResult;
};
