#pragma once

#include <QPersistentModelIndex>

class FileListModel;

// Carrying an entry through the list with the mouse: the state the list keeps between events.
struct CarryState {
    bool buttonHeld = false;
    // The entry that now holds the carried text. A persistent index: when the entry leaves the
    // list it becomes invalid and nothing is carried until an entry is clicked again.
    QPersistentModelIndex dragEntry;
};

// What the list does after one carrying step: the row to select and the row to scroll into
// view, each -1 for none.
struct CarryOutcome {
    int selectRow = -1;
    int scrollToRow = -1;
};

// Screen rows (pixels from the top of the screen) above which the list scrolls up, and from
// which on it scrolls down, while an entry is carried.
inline constexpr int scrollUpAbove = 305;
inline constexpr int scrollDownFrom = 365;

// One pointer move while carrying: targetRow is the 0-based row under the pointer (-1 for
// none), screenY the pointer's vertical position on the screen. Swaps the carried text with
// the target's when they differ, and the target becomes the entry carried on.
CarryOutcome carryStep(FileListModel& list, CarryState& state, int targetRow, int screenY);
