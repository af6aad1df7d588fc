#include "screens/ImportDialog.h"

#include "io/ImportResult.h"
#include "io/JoplinImportService.h"
#include "io/NoteStationImportService.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

constexpr int kImportDelayMs = 100;

// The file page lets the wizard go on only once a file is chosen.
class ChosenFilePage : public QWizardPage
{
public:
    ChosenFilePage(const QString* path, QWidget* parent) : QWizardPage(parent), m_path(path) {}
    bool isComplete() const override { return !m_path->isEmpty(); }
    bool validatePage() override { return isComplete(); }

private:
    const QString* const m_path;
};

} // namespace

ImportDialog::ImportDialog(AppState* appState, QWidget* parent)
    : QWizard(parent), m_appState(appState), m_importTimer(new QTimer(this))
{
    setWindowTitle(tr("Import Notes"));
    setMinimumWidth(450);

    m_importTimer->setSingleShot(true);
    m_importTimer->setInterval(kImportDelayMs);
    connect(m_importTimer, &QTimer::timeout, this, &ImportDialog::runImport);

    setPage(FormatPage, createFormatPage());
    setPage(FilePage, createFilePage());
    setPage(ProgressPage, createProgressPage());
    setPage(ResultPage, createResultPage());
}

ImportDialog::~ImportDialog() = default;

QWizardPage* ImportDialog::createFormatPage()
{
    auto* page = new QWizardPage(this);
    page->setTitle(tr("Select Format"));
    page->setSubTitle(tr("Choose the format of the file you want to import."));
    auto* layout = new QVBoxLayout(page);
    // Siblings with the same parent form one exclusive group.
    m_jexRadio = new QRadioButton(tr("Joplin Export (.jex)"), page);
    m_nsxRadio = new QRadioButton(tr("Synology NoteStation (.nsx)"), page);
    m_jexRadio->setChecked(true);
    layout->addWidget(m_jexRadio);
    layout->addWidget(m_nsxRadio);
    layout->addStretch();
    return page;
}

QWizardPage* ImportDialog::createFilePage()
{
    auto* page = new ChosenFilePage(&m_filePath, this);
    m_filePage = page;
    page->setTitle(tr("Select File"));
    page->setSubTitle(tr("Choose the file to import."));
    auto* layout = new QVBoxLayout(page);
    m_fileLabel = new QLabel(tr("No file selected"), page);
    // A file name is shown as it is, never read as markup.
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setWordWrap(true);
    layout->addWidget(m_fileLabel);
    auto* browseButton = new QPushButton(tr("Browse..."), page);
    connect(browseButton, &QPushButton::clicked, this, &ImportDialog::browse);
    layout->addWidget(browseButton);
    layout->addStretch();
    return page;
}

QWizardPage* ImportDialog::createProgressPage()
{
    auto* page = new QWizardPage(this);
    page->setTitle(tr("Importing..."));
    page->setSubTitle(tr("Please wait while your notes are imported."));
    page->setCommitPage(true);
    auto* layout = new QVBoxLayout(page);
    m_progressBar = new QProgressBar(page);
    m_progressBar->setRange(0, 0);
    layout->addWidget(m_progressBar);
    m_statusLabel = new QLabel(tr("Starting import..."), page);
    // File names and note titles from the archive are shown as they are.
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    return page;
}

QWizardPage* ImportDialog::createResultPage()
{
    auto* page = new QWizardPage(this);
    page->setTitle(tr("Import Complete"));
    page->setFinalPage(true);
    auto* layout = new QVBoxLayout(page);
    m_resultLabel = new QLabel(page);
    // The importer's message may quote the archive; it is shown as it is.
    m_resultLabel->setTextFormat(Qt::PlainText);
    m_resultLabel->setWordWrap(true);
    layout->addWidget(m_resultLabel);
    layout->addStretch();
    return page;
}

void ImportDialog::initializePage(int id)
{
    QWizard::initializePage(id);
    // A wizard imports once: entering the progress page again after the import was
    // started never runs a second one over the same file.
    if (id == ProgressPage && !m_importStarted)
        m_importTimer->start();
}

void ImportDialog::cleanupPage(int id)
{
    // Going back before the import began means the user is changing the choice; the
    // import runs when the progress page is entered again, with what is chosen then.
    if (id == ProgressPage)
        m_importTimer->stop();
    QWizard::cleanupPage(id);
}

void ImportDialog::done(int result)
{
    // The import reports into this wizard while it runs; closing it now would delete
    // it under the import. The close happens as soon as the import has returned.
    if (m_importRunning) {
        m_deferredResult = result;
        return;
    }
    QWizard::done(result);
}

void ImportDialog::browse()
{
    const QString filter = m_jexRadio->isChecked() ? tr("Joplin Export (*.jex);;All Files (*)")
                                                   : tr("NoteStation Export (*.nsx);;All Files (*)");
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Import File"), QString(), filter);
    if (path.isEmpty())
        return;
    m_filePath = path;
    m_fileLabel->setText(path);
    emit m_filePage->completeChanged();
    // The choice is made: the keyboard goes on to the step that follows it.
    if (QAbstractButton* nextButton = button(QWizard::NextButton))
        nextButton->setFocus();
}

void ImportDialog::showProgress(int current, int total, const QString& label)
{
    if (total <= 0) {
        m_progressBar->setRange(0, 0);
    } else {
        m_progressBar->setRange(0, total);
        m_progressBar->setValue(current);
    }
    m_statusLabel->setText(label);
}

void ImportDialog::runImport()
{
    if (m_importStarted)
        return;
    m_importStarted = true;

    if (m_filePath.isEmpty()) {
        m_resultLabel->setText(tr("No file was selected."));
        if (currentId() == ProgressPage)
            next();
        return;
    }

    m_statusLabel->setText(tr("Starting import of %1...").arg(QFileInfo(m_filePath).fileName()));

    // Events other than user input go through while the import reports, so the page
    // repaints; a click or key press waits until the import has returned.
    QPointer<ImportDialog> self(this);
    const ProgressCallback progress = [self](int current, int total, const QString& label) {
        if (!self)
            return;
        self->showProgress(current, total, label);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };

    m_importRunning = true;
    const ImportResult result = m_jexRadio->isChecked()
                                    ? JoplinImportService::import(m_filePath, m_appState, progress)
                                    : NoteStationImportService::import(m_filePath, m_appState, progress);
    // Only the wizard's own parent going away can take it during the import; then
    // nobody is left to read the result.
    if (!self)
        return;
    m_importRunning = false;

    QStringList lines{result.imported == 1 ? tr("Imported: 1 note")
                                           : tr("Imported: %1 notes").arg(result.imported)};
    if (result.attachments > 0)
        lines << tr("Attachments: %1").arg(result.attachments);
    if (result.skipped > 0)
        lines << tr("Skipped: %1").arg(result.skipped);
    if (result.errors > 0)
        lines << tr("Errors: %1").arg(result.errors);
    if (!result.error.isEmpty())
        lines << QString() << result.error;
    m_resultLabel->setText(lines.join(QLatin1Char('\n')));

    if (m_deferredResult) {
        QWizard::done(*m_deferredResult);
        return;
    }
    if (currentId() == ProgressPage)
        next();
}
