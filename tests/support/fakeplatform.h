#pragma once

#include "platform/platform.h"

#include <QMap>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

// Scripted doubles of the platform services: tests queue the answers and read back every text
// that was shown.
struct ShownMessage {
    MessageStyle style;
    QString text;
    QString title;
};

class FakeMessages final : public Messages {
public:
    MessageAnswer show(MessageStyle style, const QString& text, const QString& title) override;
    QList<ShownMessage> shown;
    QQueue<MessageAnswer> answers; // for questions; No when empty
    std::function<void(const ShownMessage&)> onShow; // runs while the box is "open"
};

// The texts of the boxes shown, in order.
QStringList texts(const QList<ShownMessage>& shown);

class FakeInputBox final : public InputBox {
public:
    QString ask(const QString& prompt, const QString& title, const QString& defaultText) override;
    struct Asked {
        QString prompt, title, defaultText;
    };
    QList<Asked> asked;
    QQueue<QString> answers; // empty text (cancel) when none queued
};

class FakeFileDialog final : public FileDialog {
public:
    OpenFilesResult openFiles(QWidget* owner, const QString& title, const QString& filter) override;
    QStringList titles, filters;
    QQueue<OpenFilesResult> answers;
};

class FakeFolderPicker final : public FolderPicker {
public:
    QString browseForFolder(
        QWidget* owner, const QString& title, const QString& initialFolder) override;
    struct Asked {
        QString title, initialFolder;
    };
    QList<Asked> asked;
    QQueue<QString> answers;
};

class FakeDesktop final : public Desktop {
public:
    void openUrl(const QString& url) override { urls << url; }
    void openFolder(const QString& path) override { folders << path; }
    QStringList urls, folders;
};

class FakeChance final : public Chance {
public:
    double draw() override { return next; }
    double next = 0.5;
};

class MemorySettingsStore final : public SettingsStore {
public:
    std::optional<QString> read(const QString& key) const override;
    bool write(const QString& key, const QString& value) override;
    QMap<QString, QString> values;
    QList<QPair<QString, QString>> writes; // every write in order
    bool failWrites = false;
};

struct FakePlatform {
    FakeMessages messages;
    FakeInputBox input;
    FakeFileDialog files;
    FakeFolderPicker folders;
    FakeDesktop desktop;
    FakeChance chance;
    MemorySettingsStore settings;
    Platform platform { messages, input, files, folders, desktop, chance, settings };
};
