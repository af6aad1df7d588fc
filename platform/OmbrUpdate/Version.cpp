/*
 * Turns version text into numbers and pre-release identifiers, and orders the results. parse()
 * cuts the text from the outside in: prefix, build metadata, pre-release, then numbers; any bad
 * part makes the whole version invalid. compare() decides by numbers first and by pre-release only
 * when those tie, and the class's operators rest on it.
 */
#include "OmbrUpdate/Version.h"

namespace OmbrUpdate {

namespace {

// ASCII digits only; signs, spaces and other scripts' digits are refused.
bool isNumeric(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool isIdentifier(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// Orders one pair of pre-release identifiers; callers may rely only on the sign of the result.
int compareIdentifiers(const QString& a, const QString& b)
{
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric) {
        // Compare by length first: identifiers may be longer than any integer type.
        QString x = a, y = b;
        // Leading zeros would distort the length comparison. One digit is kept, so "000" becomes
        // "0" and "09" equals "9".
        while (x.size() > 1 && x.startsWith(QLatin1Char('0')))
            x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(QLatin1Char('0')))
            y.remove(0, 1);
        // More digits means a larger number: "10" ranks above "9", which a plain text comparison
        // would reverse.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    // A numeric identifier ranks below a textual one, so "1.0-1" comes before "1.0-beta".
    if (aNumeric != bNumeric)
        return aNumeric ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

Version Version::parse(const QString& text)
{
    Version version;
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1Char('v')) || rest.startsWith(QLatin1Char('V')))
        rest.remove(0, 1);
    // Metadata goes before the dash is sought, since it may hold one: "1.2.0+build-7" has no
    // pre-release.
    const int plus = rest.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        rest.truncate(plus);
    QString pre;
    // Only the first dash separates, so "1.2.0-rc-1" has the single identifier "rc-1".
    const int dash = rest.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        pre = rest.mid(dash + 1);
        rest.truncate(dash);
        if (pre.isEmpty())
            return Version();
    }

    const QStringList numbers = rest.split(QLatin1Char('.'));
    for (const QString& number : numbers) {
        // An empty part fails too, which rejects "1..2" and empty text. Nine digits at most keep
        // the conversion from overflowing.
        if (!isNumeric(number) || number.size() > 9)
            return Version();
        version.m_numbers.append(number.toLongLong());
    }
    if (!pre.isEmpty()) {
        version.m_preRelease = pre.split(QLatin1Char('.'));
        for (const QString& identifier : qAsConst(version.m_preRelease)) {
            if (!isIdentifier(identifier))
                return Version();
        }
    }
    version.m_valid = true;
    return version;
}

// Gives the normalized text, so "v01.2+7" comes back as "1.2"; an invalid version gives an empty
// string.
QString Version::toString() const
{
    if (!m_valid)
        return QString();
    QStringList parts;
    for (qint64 n : m_numbers)
        parts.append(QString::number(n));
    QString text = parts.join(QLatin1Char('.'));
    if (!m_preRelease.isEmpty())
        text += QLatin1Char('-') + m_preRelease.join(QLatin1Char('.'));
    return text;
}

int Version::compare(const Version& a, const Version& b)
{
    // Two invalid versions are equal, which keeps the ordering consistent.
    if (!a.m_valid || !b.m_valid)
        return a.m_valid == b.m_valid ? 0 : (a.m_valid ? 1 : -1);

    // The shorter list is padded with zeros, making "1.2" equal to "1.2.0" and lower than "1.2.1".
    const int count = qMax(a.m_numbers.size(), b.m_numbers.size());
    for (int i = 0; i < count; ++i) {
        const qint64 x = i < a.m_numbers.size() ? a.m_numbers.at(i) : 0;
        const qint64 y = i < b.m_numbers.size() ? b.m_numbers.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }

    // A release ranks above its own pre-releases.
    if (a.m_preRelease.isEmpty() || b.m_preRelease.isEmpty()) {
        if (a.m_preRelease.isEmpty() == b.m_preRelease.isEmpty())
            return 0;
        return a.m_preRelease.isEmpty() ? 1 : -1;
    }
    const int ids = qMin(a.m_preRelease.size(), b.m_preRelease.size());
    for (int i = 0; i < ids; ++i) {
        const int order = compareIdentifiers(a.m_preRelease.at(i), b.m_preRelease.at(i));
        if (order != 0)
            return order;
    }
    // With all shared identifiers equal, the longer list ranks higher: "1.0-beta" comes before
    // "1.0-beta.1".
    if (a.m_preRelease.size() == b.m_preRelease.size())
        return 0;
    return a.m_preRelease.size() < b.m_preRelease.size() ? -1 : 1;
}

} // namespace OmbrUpdate
