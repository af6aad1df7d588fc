#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Message boxes that show their texts exactly as written. Note titles, file names,
// link addresses and member names come from other people; a box left to guess the
// format would read them as rich text, load the local files an <img> names and open
// the links an <a> holds.
namespace PlainMessageBox {

// A Yes/No question; `defaultButton` may be NoButton to leave the default to the toolkit.
// Closing the box answers No.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButton defaultButton);
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

} // namespace PlainMessageBox
