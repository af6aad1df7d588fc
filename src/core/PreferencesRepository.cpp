/*
 * Stores preferences as text rows by key and reports changes through a signal. The typed getters
 * and setters only convert, and go through the text versions of get and set, so the change check
 * and the signal live in one place. Nothing is cached: each read queries the table.
 */
#include "core/PreferencesRepository.h"

#include "core/Database.h"

#include <QSqlQuery>
#include <QVariant>

PreferencesRepository::PreferencesRepository(Database* database, QObject* parent)
    : QObject(parent), m_database(database)
{
}

// A missing key and a failed query both give nullopt, so callers cannot tell them apart.
std::optional<QString> PreferencesRepository::get(const QString& key) const
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("SELECT value FROM preferences WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return std::nullopt;
    // A NULL value reads as the empty text.
    return query.value(0).toString();
}

// The default stands in only for a missing row or failed read; a stored empty text is returned as
// it is.
QString PreferencesRepository::get(const QString& key, const QString& defaultValue) const
{
    return get(key).value_or(defaultValue);
}

void PreferencesRepository::set(const QString& key, const QString& value)
{
    // Reading first keeps an unchanged value from causing a write and waking listeners.
    const std::optional<QString> current = get(key);
    if (current && *current == value)
        return;
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("INSERT INTO preferences (key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    query.addBindValue(key);
    query.addBindValue(value);
    // The signal follows the write, so a listener calling get sees the new value. A failed write
    // is silent.
    if (query.exec())
        emit changed(key);
}

void PreferencesRepository::remove(const QString& key)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
    query.addBindValue(key);
    if (query.exec())
        emit changed(key);
}

int PreferencesRepository::getInt(const QString& key, int defaultValue) const
{
    const std::optional<QString> stored = get(key);
    if (!stored)
        return defaultValue;
    bool ok = false;
    // The whole text must be a decimal number in int range: "42" gives 42, while "42px" and "0x2A"
    // give the default.
    const int value = stored->toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool PreferencesRepository::getBool(const QString& key, bool defaultValue) const
{
    const std::optional<QString> stored = get(key);
    if (!stored)
        return defaultValue;
    // The default no longer applies once a row exists: "TRUE" or an empty text reads as false even
    // if defaultValue is true.
    return *stored == QLatin1String("1") || *stored == QLatin1String("true") ||
           *stored == QLatin1String("yes");
}

void PreferencesRepository::setInt(const QString& key, int value)
{
    set(key, QString::number(value));
}

// Comparison in set is by text, so setting true over a stored "yes" writes "1" and emits changed
// although getBool gives true both times.
void PreferencesRepository::setBool(const QString& key, bool value)
{
    set(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
