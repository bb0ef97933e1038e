#pragma once

#include "platform/messages.h"

// Messages for a program without a window: each text is one line on standard error, and a
// question is answered No, since nobody is there to press a button.
class ConsoleMessages final : public Messages {
public:
    MessageAnswer show(MessageStyle style, const QString& text, const QString& title) override;
};
