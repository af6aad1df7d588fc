#include "editor/PhysicalKeys.h"

#include <QKeyEvent>

namespace {

// The xkb key code (evdev code + 8, what every Linux platform plugin reports as the
// native scan code) of the physical key that carries a digit or the grave accent.
int physicalKeyCode(int key)
{
    switch (key) {
    case Qt::Key_1:
        return 10;
    case Qt::Key_2:
        return 11;
    case Qt::Key_3:
        return 12;
    case Qt::Key_7:
        return 16;
    case Qt::Key_8:
        return 17;
    case Qt::Key_9:
        return 18;
    case Qt::Key_0:
        return 19;
    case Qt::Key_QuoteLeft:
        return 49;
    default:
        return 0;
    }
}

// What a US layout reports for the key with Shift held.
int usShiftedKey(int key)
{
    switch (key) {
    case Qt::Key_7:
        return Qt::Key_Ampersand;
    case Qt::Key_8:
        return Qt::Key_Asterisk;
    case Qt::Key_9:
        return Qt::Key_ParenLeft;
    case Qt::Key_0:
        return Qt::Key_ParenRight;
    case Qt::Key_QuoteLeft:
        return Qt::Key_AsciiTilde;
    default:
        return 0;
    }
}

} // namespace

namespace PhysicalKeys {

bool matches(const QKeyEvent* event, int key)
{
    if (event->key() == key)
        return true;
    const int physical = physicalKeyCode(key);
    if (physical == 0)
        return false;
#ifdef Q_OS_LINUX
    if (event->nativeScanCode() != 0)
        return int(event->nativeScanCode()) == physical;
#endif
    return (event->modifiers() & Qt::ShiftModifier) && usShiftedKey(key) != 0 &&
           event->key() == usShiftedKey(key);
}

} // namespace PhysicalKeys
