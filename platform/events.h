#pragma once

// Lets pending window events run. The long operations that the user can interrupt (the folder
// scan, the reduction run) call this between their steps; it is the program's only such place.
void letEventsRun();
