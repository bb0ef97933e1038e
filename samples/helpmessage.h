#pragma once

#include <QString>

// The text of the "Help" button's message.
QString helpMessage();
