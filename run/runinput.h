#pragma once

#include <QString>

// Where one file's result goes and at what quality.
struct FileOptions {
    bool inPlace = false; // the result replaces its source
    QString folder; // otherwise the folder the result is written into
    int quality = 75;
};

// What a run reads as it reaches each row: the list and the options as they stand at that
// moment, so a change made during the run applies to the files not yet begun.
class RunInput {
public:
    virtual ~RunInput() = default;
    virtual int entryCount() const = 0;
    virtual QString entryText(int row) const = 0; // row from 0
    virtual FileOptions options() const = 0;
};
