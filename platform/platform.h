#pragma once

#include "platform/chance.h"
#include "platform/desktop.h"
#include "platform/filedialog.h"
#include "platform/folderpicker.h"
#include "platform/inputbox.h"
#include "platform/messages.h"
#include "platform/settingsstore.h"

// Every platform service the program reaches, handed to the window at start. Tests hand in
// scripted doubles instead.
struct Platform {
    Messages& messages;
    InputBox& input;
    FileDialog& files;
    FolderPicker& folders;
    Desktop& desktop;
    Chance& chance;
    SettingsStore& settings;
};
