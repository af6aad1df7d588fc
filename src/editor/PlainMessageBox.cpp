#include "editor/PlainMessageBox.h"

namespace {

QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // With NoButton the call is skipped, which leaves the toolkit to pick the button that Enter
    // presses.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QMessageBox::StandardButton PlainMessageBox::question(QWidget* parent, const QString& title,
                                                      const QString& text,
                                                      QMessageBox::StandardButton defaultButton)
{
    const QMessageBox::StandardButton answer =
        run(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No, defaultButton);
    // Whatever is not an explicit Yes counts as No, so callers have just two results to handle.
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

void PlainMessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void PlainMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void PlainMessageBox::critical(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
