#pragma once

#include "jpeg/codec.h"

#include <QString>
#include <array>
#include <ctime>
#include <optional>

// Where one file's result goes and what the codec is asked for.
struct FileOptions {
    bool inPlace = false; // the result replaces its source
    QString folder; // otherwise the folder the result is written into
    jpeg::Options codec; // handed to the codec as it is
    // False: a result that is not smaller than its source JPEG is not kept. In place the source
    // stays as it is; to a folder the source's own bytes are written as the result. A picture of
    // another format always gets its result.
    bool keepLarger = true;
    // codec.strip anything but Nothing writes every result, smaller or not, since the source's
    // own bytes still hold what was to be left out; so does a result made smaller than its
    // source's size (codec.fit), since the size was asked for.
    // True: a file at a result's name that this run did not write is an earlier run's result,
    // and is replaced. False: such a file cannot be told from one of the user's (results named
    // as originals are), and the result is not written.
    bool replaceEarlierResults = true;
    // Every file reduced and reported, nothing written: no result, no temporary file, no journal.
    bool dryRun = false;
};

// What a run reads as it reaches each row: the list and the options as they stand at that
// moment, so a change made during the run applies to the files not yet begun.
class RunInput {
public:
    virtual ~RunInput() = default;
    virtual int entryCount() const = 0;
    virtual QString entryText(int row) const = 0; // row from 0
    virtual FileOptions options() const = 0;
    // Where the row's result goes; outputPathFor() unless a caller lays results out itself.
    virtual QString outputFor(int row, const QString& source, const FileOptions& options) const;
    // The access and modification times the row's result gets; none (unless a caller says
    // otherwise): the time it is written.
    virtual std::optional<std::array<timespec, 2>> resultTimes(int row) const;
};
