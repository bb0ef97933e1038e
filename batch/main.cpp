#include "batch/batchoptions.h"
#include "batch/batchplan.h"
#include "batch/batchrun.h"
#include "batch/batchwatch.h"
#include "batch/stopsignals.h"
#include "files/writejournal.h"
#include "platform/consolemessages.h"
#include "platform/pathbytes.h"
#include "run/processpolicy.h"
#include "run/reductionrun.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    applyProcessPolicies();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    // The arguments as their bytes spell them: QCoreApplication::arguments() would turn a byte
    // of a path that is not UTF-8 into U+FFFD.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(pathFromBytes(argv[i]));
    const ParsedCommandLine command = parseCommandLine(arguments);
    switch (command.action) {
    case ParsedCommandLine::Action::Help:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        return 0;
    case ParsedCommandLine::Action::Version:
        std::printf("velmora-batch %s\n", VELMORA_VERSION);
        return 0;
    case ParsedCommandLine::Action::UsageError:
        std::fprintf(
            stderr, "velmora-batch: %s (see --help)\n", command.text.toLocal8Bit().constData());
        return 2;
    case ParsedCommandLine::Action::Run:
        break;
    }

    BatchOptions options = command.options;
    if (options.jobs > ReductionRun::mostWorkers()) {
        std::fprintf(stderr,
            "velmora-batch: -j %d is more than this machine can use: %d files are reduced at once "
            "(four per core)\n",
            options.jobs, ReductionRun::mostWorkers());
        options.jobs = ReductionRun::mostWorkers();
    }

    // A batch killed earlier may have left a temporary file beside a result; its journal names it.
    // A dry run leaves it for the next real one.
    if (!options.dryRun)
        WriteJournal::removeStale();
    StopSignals stopSignals;
    ConsoleMessages messages;
    QString error;
    if (options.watch) {
        // A watch runs until it is told to stop; a hang-up of its terminal is not that.
        std::signal(SIGHUP, SIG_IGN);
        BatchWatch watch(options, messages);
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &watch, &BatchWatch::stop);
        QObject::connect(&watch, &BatchWatch::finished, &app,
            [&watch] { QCoreApplication::exit(watch.exitStatus()); });
        QString why;
        if (!watch.start(why)) {
            std::fprintf(stderr, "velmora-batch: %s\n", why.toLocal8Bit().constData());
            return 2;
        }
        if (stopSignals.stopped())
            QTimer::singleShot(0, &watch, &BatchWatch::stop);
        return app.exec();
    }
    const std::optional<QList<BatchEntry>> entries = planBatch(options, messages, error);
    if (!entries) {
        std::fprintf(stderr, "velmora-batch: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    BatchRun batch(options, *entries);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &batch, &BatchRun::stop);
    QObject::connect(&batch, &BatchRun::finished, &app,
        [&batch] { QCoreApplication::exit(batch.exitStatus()); });
    if (stopSignals.stopped())
        batch.stop(); // stopped while the folders were scanned: nothing is begun
    batch.start();
    return app.exec();
}
