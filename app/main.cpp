#include "app/form1.h"
#include "platform/platform.h"
#include "reduce/heapreuse.h"
#include "reduce/runfolder.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[])
{
    keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Tamberlin"));
    // Lets desktop shells match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.velmora"));

    // A run that was killed or cut off by closing the window leaves its private folder behind.
    RunFolder::removeStale();

    QtMessages messages;
    QtInputBox input;
    QtFileDialog files;
    QtFolderPicker folders;
    QtDesktop desktop;
    ClockSeededChance chance;
    QtSettingsStore settings;
    Platform platform { messages, input, files, folders, desktop, chance, settings };

    Form1 window(platform, QApplication::applicationDirPath());
    messages.setOwner(&window);
    input.setOwner(&window);
    QObject::connect(&window, &Form1::unloaded, &app, [&window] {
        // Closing ends the program at once, even in the middle of a run or a scan: every
        // setting is already stored, and a run never leaves a half-written file.
        if (window.isWorking())
            std::_Exit(0);
        QApplication::quit();
    });
    window.Form_Load();
    window.show();
    return app.exec();
}
