#pragma once

#include <QString>

class SettingsStore;

// The program's settings table: every key, its default and its conversion live here, and the
// rest of the program calls these getters and setters instead of spelling keys.
class Settings {
public:
    enum class Key {
        Slider1,
        Text1,
        Option1,
        Option2,
        Form1Width,
        Form1Height,
        Extension,
        LastFolder,
        LastFolderDot,
        Snapshot,
    };
    static QString name(Key key);

    explicit Settings(SettingsStore& store)
        : m_store(store)
    {
    }

    // The stored text, or defaultText when the key is missing.
    QString readText(Key key, const QString& defaultText) const;
    void writeText(Key key, const QString& value);

    // Typed reads; a stored text that does not convert throws a type mismatch.
    int quality() const; // "Slider1", default 75
    void setQuality(int value);
    QString outputFolder(const QString& defaultFolder) const; // "Text1"
    void setOutputFolder(const QString& folder);
    bool option1() const; // default true
    bool option2() const; // default false
    void setOptions(bool option1, bool option2);
    float formWidth(float current) const; // twips
    float formHeight(float current) const;
    QString extension() const; // default "jpg"
    void setExtension(const QString& extension);
    QString lastFolder() const;
    void setLastFolder(const QString& folder);
    QString lastFolderDot() const;
    void setLastFolderDot(const QString& folder);
    // "Snapshot" as the load sequence reads it: empty when missing.
    QString snapshot() const;
    bool hasSnapshot() const;
    void setSnapshot(const QString& scrambled);

private:
    SettingsStore& m_store;
};
