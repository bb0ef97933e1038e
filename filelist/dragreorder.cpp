/*
 * Moves a carried entry one row per pointer move. It swaps texts with the row under the pointer,
 * then points the persistent index at that row so the next move carries from there. Near the top
 * or bottom band of the screen it also asks for a scroll.
 */
#include "filelist/dragreorder.h"

#include "filelist/filelistmodel.h"

CarryOutcome carryStep(FileListModel& list, CarryState& state, int targetRow, int screenY)
{
    CarryOutcome outcome;
    if (!state.buttonHeld || targetRow < 0 || targetRow >= list.count())
        return outcome;
    if (!state.dragEntry.isValid() || state.dragEntry.model() != &list)
        return outcome;
    const int dragRow = state.dragEntry.row();
    const QString carried = list.text(dragRow);
    if (list.text(targetRow) == carried)
        return outcome;

    list.setText(dragRow, list.text(targetRow));
    list.setText(targetRow, carried);
    outcome.selectRow = targetRow;
    state.dragEntry = list.index(targetRow);

    // At row 4, screenY 300 scrolls to row 3; screenY 365 scrolls to row 5 when the list has at
    // least 6 rows.
    if (screenY < scrollUpAbove && targetRow >= 1)
        outcome.scrollToRow = targetRow - 1;
    else if (screenY >= scrollDownFrom && list.count() >= targetRow + 2)
        outcome.scrollToRow = targetRow + 1;
    return outcome;
}
