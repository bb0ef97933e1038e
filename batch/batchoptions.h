#pragma once

#include "jpeg/codec.h"

#include <QString>
#include <QStringList>
#include <optional>

// Everything a batch was asked to do, as read from its command line.
struct BatchOptions {
    QStringList paths; // files and folders named on the command line
    jpeg::Options codec; // what each result is asked for, handed to the run as it is
    QStringList extensions { QStringLiteral("jpg"), QStringLiteral("jpeg") }; // lower case
    QString outFolder; // empty with inPlace
    bool inPlace = false;
    bool keepStructure = false;
    QString suffix = QStringLiteral("_Reduced");
    int jobs = 0; // 0: one per core
    QString filesFrom; // "-" for standard input
    bool nulSeparated = false;
    bool json = false;
    bool allowLarger = false;
    bool skipExisting = false;
    int shard = 0, shards = 1; // this process's part of the list, from 0
    bool keepDates = false;
    // --watch: the folders are watched and each picture that lands in them is reduced
    bool watch = false;
    int settleMilliseconds = 2000; // how long a closed file stays quiet before it is taken
    bool dryRun = false; // every file reduced and reported, nothing written

    // The folder the tree under outFolder is mirrored from (--base); empty: each folder named,
    // and the folder that the files of a list share.
    QString base;
};

// What the command line comes to: options, or a request to print help or the version, or a
// one-line reason why it is not a usable command.
struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    BatchOptions options;
    QString text; // the help text, or the reason of a usage error
};

ParsedCommandLine parseCommandLine(const QStringList& arguments);
