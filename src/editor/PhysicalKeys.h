#pragma once

class QKeyEvent;

// Keyboards report the symbol a key produces, not the key: Shift+7 is "&" on a US
// layout and "/" on a German one, and Ctrl+1 is "&" on a French one. Digit and accent
// shortcuts therefore match the physical key when the platform tells it, and fall back
// to the US symbols when it does not (synthesised events carry no scan code). Every
// window and the editor read these keys through this one rule.
namespace PhysicalKeys {

// Whether `event` was typed on the key that carries `key` (a digit or Qt::Key_QuoteLeft),
// or reports `key` itself; any other key compares by its reported value.
bool matches(const QKeyEvent* event, int key);

} // namespace PhysicalKeys
