/*
 * Tests the length, then each UTF-16 unit against ASCII ranges, so digits of other scripts are
 * refused too.
 */
#include "core/Ids.h"

bool Ids::isWellFormed(const QString& id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex && u != u'-')
            return false;
    }
    return true;
}
