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

// What the reduction run needs of the window: the list and the options (the run's input), the
// progress bar, the busy pointer and message boxes. The window implements it; tests drive the
// run without widgets.
class RunHost : public RunInput {
public:
    virtual RunOptions controls() const = 0;
    // The options as the run takes them: results replace their originals unless "Save results to
    // this folder:" is chosen. In place, a result that is not smaller would take the place of the
    // one copy the user has for nothing or for a larger file: the original stays. Into a folder
    // the result is written as made.
    FileOptions options() const final
    {
        const RunOptions chosen = controls();
        FileOptions options { !chosen.option1, chosen.folderText, chosen.codec };
        options.keepLarger = !options.inPlace;
        return options;
    }
    virtual void setBusy(bool busy) = 0;
    virtual void setProgress(double value, const QString& text) = 0;
    virtual double progressValue() const = 0;
    virtual QString progressText() const = 0;
    virtual Messages& messages() = 0;
    virtual QString applicationTitle() const = 0;
};
