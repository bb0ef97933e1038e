#pragma once

#include "batch/batchoptions.h"

#include <QList>
#include <QString>
#include <optional>

class Messages;

// One file of a batch and what is to happen to it.
struct BatchEntry {
    enum class Plan {
        Reduce,
        Skip, // its result is already there (--skip-existing)
        Fail, // cannot be reduced as asked: the message says why
    };
    QString source;
    QString output;
    Plan plan = Plan::Reduce;
    QString message;
};

// A file to be planned: its path, the folders mirrored under the output folder ("" or ending
// with "/"), and whether it is a link a scan does not follow (reported, never read).
struct ListedFile {
    QString path;
    QString structure;
    bool notFollowed = false;
    bool fromList = false; // named by --files-from
    bool notBelowBase = false; // outside the --base folder: fails, named
};

// The list of a batch: every file named or found in the folders named (with the window's scan
// rules), each once, in the order found, cut to this process's shard, with its result path.
// Nothing when a --files-from list cannot be read: the reason is in error.
std::optional<QList<BatchEntry>> planBatch(
    const BatchOptions& options, Messages& messages, QString& error);

// The planning half of planBatch: each file once, its result path, the collision checks, the
// shard cut and --skip-existing, for files listed by another means (a watch).
QList<BatchEntry> planListed(const BatchOptions& options, const QList<ListedFile>& listed);

// The stable hash that splits a list into shards: 64-bit FNV-1a of the path's bytes.
quint64 shardHash(const QString& path);
