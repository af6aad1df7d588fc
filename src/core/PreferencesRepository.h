#pragma once

#include <QObject>
#include <QString>

#include <optional>

class Database;

// Key/value store of preferences and small pieces of state that survive a restart.
// Values are text: integers in decimal, booleans written "1"/"0".
class PreferencesRepository : public QObject
{
    Q_OBJECT

public:
    PreferencesRepository(Database* database, QObject* parent = nullptr);

    std::optional<QString> get(const QString& key) const;
    QString get(const QString& key, const QString& defaultValue) const;
    // Emits changed(key) only when the stored value really changes.
    void set(const QString& key, const QString& value);
    // Emits changed(key) after every successful delete, also of a missing key.
    void remove(const QString& key);

    int getInt(const QString& key, int defaultValue) const;
    // True for exactly "1", "true" or "yes".
    bool getBool(const QString& key, bool defaultValue) const;
    void setInt(const QString& key, int value);
    void setBool(const QString& key, bool value);

signals:
    void changed(const QString& key);

private:
    Database* const m_database;
};
