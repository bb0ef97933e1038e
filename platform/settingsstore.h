#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;

// The per-user store of text values. Keys are the names of the program's settings table.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or nothing when the key is missing (an empty text is not missing).
    virtual std::optional<QString> read(const QString& key) const = 0;
    // False when the value could not be made lasting (the store's file cannot be written).
    [[nodiscard]] virtual bool write(const QString& key, const QString& value) = 0;
};

// QSettings in user scope: organisation "Tamberlin", group "Velmora".
class QtSettingsStore final : public SettingsStore {
public:
    QtSettingsStore();
    ~QtSettingsStore() override;
    std::optional<QString> read(const QString& key) const override;
    bool write(const QString& key, const QString& value) override;
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
