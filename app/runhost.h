#pragma once

#include "run/runinput.h"

#include <QString>

class Messages;

// The run's options as the controls hold them when a file begins.
struct RunOptions {
    bool option1 = true; // "Save results to this folder:"
    bool option2 = false; // "Save results in folder of original file"
    QString folderText;
    jpeg::Options codec {}; // the quality from the slider
};

// What the reduction run needs of the window: the list, the options, the progress bar, the busy
// pointer and message boxes. The window implements it; tests drive the run without widgets.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual int entryCount() const = 0;
    virtual QString entryText(int row) const = 0; // row from 0
    virtual RunOptions options() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setProgress(double value, const QString& text) = 0;
    virtual double progressValue() const = 0;
    virtual QString progressText() const = 0;
    virtual Messages& messages() = 0;
    virtual QString applicationTitle() const = 0;
};
