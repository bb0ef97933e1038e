/*
 * Maps each Key to its stored name and wraps a SettingsStore. A read falls back to the given
 * default when the key is missing, and typed getters convert through conversions, which throw a
 * type mismatch for text that does not convert. A write the store refuses throws error 75.
 */
#include "core/settings.h"

#include "core/conversions.h"
#include "core/failure.h"
#include "platform/settingsstore.h"

#include <QLocale>

// The stored names equal the enum names; a key added to the enum needs a case here too.
QString Settings::name(Key key)
{
    switch (key) {
    case Key::Slider1:
        return QStringLiteral("Slider1");
    case Key::Text1:
        return QStringLiteral("Text1");
    case Key::Option1:
        return QStringLiteral("Option1");
    case Key::Option2:
        return QStringLiteral("Option2");
    case Key::Form1Width:
        return QStringLiteral("Form1Width");
    case Key::Form1Height:
        return QStringLiteral("Form1Height");
    case Key::Extension:
        return QStringLiteral("Extension");
    case Key::LastFolder:
        return QStringLiteral("LastFolder");
    case Key::LastFolderDot:
        return QStringLiteral("LastFolderDot");
    case Key::Snapshot:
        return QStringLiteral("Snapshot");
    }
    // Reached only for a value outside the enum's listed keys.
    return {};
}

QString Settings::readText(Key key, const QString& defaultText) const
{
    // Only a missing key gets the default; a stored empty text is returned as it is.
    return m_store.read(name(key)).value_or(defaultText);
}

void Settings::writeText(Key key, const QString& value)
{
    // The store's false result becomes a thrown path/file access error (75), which an ErrorTrap
    // step reports.
    if (!m_store.write(name(key), value))
        throw Failure(75, QStringLiteral("Path/File access error"));
}

int Settings::quality() const
{
    // With no key the default "75" gives 75; a stored "74.5" gives 74, halves going to the even
    // number.
    return conversions::toInteger(readText(Key::Slider1, QStringLiteral("75")));
}

void Settings::setQuality(int value)
{
    writeText(Key::Slider1, QString::number(value));
}

QString Settings::outputFolder(const QString& defaultFolder) const
{
    return readText(Key::Text1, defaultFolder);
}

void Settings::setOutputFolder(const QString& folder)
{
    writeText(Key::Text1, folder);
}

bool Settings::option1() const
{
    // With no key the default "True" gives true; a stored "1" is also true and "0" false.
    return conversions::toBoolean(readText(Key::Option1, QStringLiteral("True")));
}

bool Settings::option2() const
{
    return conversions::toBoolean(readText(Key::Option2, QStringLiteral("False")));
}

void Settings::setOptions(bool option1, bool option2)
{
    // Two separate writes: when the second fails and throws, the first stays written.
    writeText(Key::Option1, conversions::fromBoolean(option1));
    writeText(Key::Option2, conversions::fromBoolean(option2));
}

float Settings::formWidth(float current) const
{
    // The default is the current size written in the system locale, so a missing key converts back
    // to that size, parsed by the same locale first.
    return conversions::toSingle(readText(Key::Form1Width, QLocale::system().toString(current)));
}

float Settings::formHeight(float current) const
{
    return conversions::toSingle(readText(Key::Form1Height, QLocale::system().toString(current)));
}

QString Settings::extension() const
{
    return readText(Key::Extension, QStringLiteral("jpg"));
}

void Settings::setExtension(const QString& extension)
{
    writeText(Key::Extension, extension);
}

QString Settings::lastFolder() const
{
    return readText(Key::LastFolder, QString());
}

void Settings::setLastFolder(const QString& folder)
{
    writeText(Key::LastFolder, folder);
}

QString Settings::lastFolderDot() const
{
    return readText(Key::LastFolderDot, QString());
}

void Settings::setLastFolderDot(const QString& folder)
{
    writeText(Key::LastFolderDot, folder);
}

QString Settings::snapshot() const
{
    return readText(Key::Snapshot, QString());
}

bool Settings::hasSnapshot() const
{
    // Tells a missing snapshot from a stored empty one, which snapshot() returns alike.
    return m_store.read(name(Key::Snapshot)).has_value();
}

void Settings::setSnapshot(const QString& scrambled)
{
    writeText(Key::Snapshot, scrambled);
}
