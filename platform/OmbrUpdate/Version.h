#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace OmbrUpdate {

// A release version: dot-separated numbers ("1.1.1", "2.0"), an optional leading "v",
// an optional pre-release after "-" ("1.2.0-beta.2", lower than "1.2.0") and optional
// build metadata after "+" (ignored). Missing trailing numbers count as 0. Text that is
// not a version (also an empty text) gives an invalid version, which is lower than
// every valid one, so a program that never recorded a version counts as older.
class Version
{
public:
    Version() = default;
    static Version parse(const QString& text);

    bool isValid() const { return m_valid; }
    QString toString() const;

    bool operator<(const Version& other) const { return compare(*this, other) < 0; }
    bool operator>(const Version& other) const { return compare(*this, other) > 0; }
    bool operator<=(const Version& other) const { return compare(*this, other) <= 0; }
    bool operator>=(const Version& other) const { return compare(*this, other) >= 0; }
    bool operator==(const Version& other) const { return compare(*this, other) == 0; }
    bool operator!=(const Version& other) const { return compare(*this, other) != 0; }

    static int compare(const Version& a, const Version& b);

private:
    bool m_valid = false;
    QList<qint64> m_numbers;
    QStringList m_preRelease;
};

} // namespace OmbrUpdate
