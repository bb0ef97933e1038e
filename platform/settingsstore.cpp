#include "platform/settingsstore.h"

#include <QSettings>

namespace {
const QString group = QStringLiteral("Velmora/");
}

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Tamberlin"), QStringLiteral("Velmora")))
{
}

QtSettingsStore::~QtSettingsStore() = default;

std::optional<QString> QtSettingsStore::read(const QString& key) const
{
    const QVariant value = m_settings->value(group + key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool QtSettingsStore::write(const QString& key, const QString& value)
{
    m_settings->setValue(group + key, value);
    // The store is the only copy of a choice: it must reach the disk now, not at exit.
    m_settings->sync();
    return m_settings->status() != QSettings::AccessError;
}

QString QtSettingsStore::fileName() const
{
    return m_settings->fileName();
}
