#pragma once

#include <QFuture>
#include <QString>
#include <optional>

class RunHost;

// What the progress bar shows while the converter works, after `counter` polling cycles of
// 100 ms: from the 50th cycle on a "Please wait.. " count, and every 150 cycles the bar moves
// one step towards the end of this file's share.
struct WaitDisplay {
    QString text;
    std::optional<double> value; // set only on the cycles that move the bar
};
WaitDisplay waitDisplayAt(int counter, const QString& text, int currentValue, int entries);

// Waits for the work to finish while the window keeps handling events; a 100 ms timer drives
// the display above. The bar's text is set back to `text` at the end ("Progress Bar" when it
// is empty). Returns at the moment the work finishes.
void RunAndWait(
    const QFuture<void>& work, RunHost& host, const QString& text, int currentValue, int entries);
