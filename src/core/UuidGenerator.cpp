/*
 * Formats a fresh QUuid as hyphenated text, keeping no state between calls.
 */
#include "core/UuidGenerator.h"

#include <QUuid>

QString UuidGenerator::create()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
