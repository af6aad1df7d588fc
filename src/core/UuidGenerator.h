#pragma once

#include <QString>

namespace UuidGenerator {
// A new random identifier: 36 lower-case characters, no braces.
QString create();
} // namespace UuidGenerator
