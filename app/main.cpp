#include "app/form1.h"
#include "files/writejournal.h"
#include "platform/platform.h"
#include "run/processpolicy.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[])
{
    applyProcessPolicies();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Tamberlin"));
    // Lets desktop shells match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.velmora"));

    // A run killed, or cut off by closing the window, may have left a temporary file beside a
    // result; its journal names it.
    WriteJournal::removeStale();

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
