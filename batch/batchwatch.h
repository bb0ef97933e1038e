#pragma once

#include "batch/batchoptions.h"
#include "batch/batchplan.h"
#include "batch/batchrun.h"
#include "filelist/wildcard.h"
#include "platform/folderwatch.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <memory>

class Messages;

// velmora-batch --watch: the folders' trees are watched, and the pictures that are already there
// without a result (with -o), then every picture closed after writing or moved into them, once
// it has been quiet for the settle time, are reduced in small rounds, each a BatchRun over
// planListed's entries: the same run, checks and writes as a batch. Files are taken by the
// folder scan's rules (hidden files, "~" names, the results, links of other users), never this
// program's temporary files or, in place, the results it wrote itself. Memory holds the files
// waiting to settle, one round, and a few bytes a result name (the collision checks).
class BatchWatch final : public QObject {
    Q_OBJECT
public:
    BatchWatch(const BatchOptions& options, Messages& messages, QObject* parent = nullptr);
    ~BatchWatch() override;

    // False, with the reason, when a path is not a folder or inotify cannot be had.
    bool start(QString& error);
    // Takes no more files and ends when the round in progress is through.
    void stop();
    int exitStatus() const { return 0; }

signals:
    void finished();

private:
    struct Waiting {
        QString path;
        qint64 due; // m_clock's milliseconds
    };
    struct OwnWrite {
        quint64 device, inode;
        qint64 changeSeconds, changeNanoseconds;
        qint64 at; // m_clock's milliseconds
    };

    // Watches every folder of the tree the scan would enter; with takeFiles, the files in it
    // changed at or after changedSince (nanoseconds of the real-time clock; 0: every file) wait
    // to settle.
    void watchTree(const QString& folder, bool takeFiles, qint64 changedSince);
    bool mayWatch(const QString& folder) const;
    void noteUnwatched(const QString& folder, int error, qint64 listedAt);
    void wait(const QString& path);
    void tick();
    void rescanUnwatched();
    void nextRound();
    void roundFinished();
    // Whether the scan would list this name of a watched folder (links aside).
    bool takesName(const QString& folder, const QString& name) const;
    const QString* rootOf(const QString& path) const;
    void claim(QList<BatchEntry>& entries);
    void forgetClaim(const QString& source);
    void note(const QString& text) const;
    void finish();

    BatchOptions m_options;
    Messages& m_messages;
    QList<WildcardPattern> m_patterns;
    QStringList m_roots; // the folders as given, single slashes, none at the end
    FolderWatch m_watch;
    QElapsedTimer m_clock;
    QTimer m_ticker, m_rescanner;
    std::deque<Waiting> m_queue; // in the order they fall due
    QHash<QString, qint64> m_due; // each waiting file's latest due time
    QList<QString> m_ready;
    QSet<QString> m_readySet;
    QList<BatchEntry> m_planned; // the files already there, not yet handed to a round
    QHash<QString, qint64> m_unwatched; // folder -> when its files were last looked at
    bool m_limitNoted = false;
    qsizetype m_unwatchedNoted = 0; // m_unwatched's size when it was last reported
    QHash<QString, OwnWrite> m_ownWrites; // in place: results written, until their event
    QHash<quint64, quint64> m_claims, m_claimOf; // result -> source, source -> result (hashes)
    std::unique_ptr<BatchRun> m_round;
    bool m_stopping = false, m_finished = false;
    int m_roundSize = 8;
    RunTally m_counts; // over every round
};
