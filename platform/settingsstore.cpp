#include "platform/settingsstore.h"

#include <QSettings>

namespace {
const QString group = QStringLiteral("Velmora");

// Keys are names without letter case; a file edited by hand may spell one differently, or twice.
QStringList spellingsOf(const QSettings& settings, const QString& key)
{
    QStringList found;
    for (const QString& stored : settings.childKeys()) {
        if (stored.compare(key, Qt::CaseInsensitive) == 0)
            found << stored;
    }
    return found;
}
}

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Tamberlin"), QStringLiteral("Velmora")))
{
}

QtSettingsStore::~QtSettingsStore() = default;

std::optional<QString> QtSettingsStore::read(const QString& key) const
{
    m_settings->beginGroup(group);
    const QStringList spellings = spellingsOf(*m_settings, key);
    // The table's own spelling first: it holds the program's last write.
    const QString stored = spellings.contains(key) ? key : spellings.value(0);
    const QVariant value = stored.isEmpty() ? QVariant() : m_settings->value(stored);
    m_settings->endGroup();
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool QtSettingsStore::write(const QString& key, const QString& value)
{
    m_settings->beginGroup(group);
    // One value per name, under the table's spelling.
    for (const QString& other : spellingsOf(*m_settings, key))
        m_settings->remove(other);
    m_settings->setValue(key, value);
    m_settings->endGroup();
    // The store is the only copy of a choice: it must reach the disk now, not at exit.
    m_settings->sync();
    return m_settings->status() != QSettings::AccessError;
}

QString QtSettingsStore::fileName() const
{
    return m_settings->fileName();
}
