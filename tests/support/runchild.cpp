// A headless copy of the program for tests that need a second process: one that can be killed,
// run under another user or a file-size limit, or started twice at once.
//
//   runchild run (--in-place | --folder DIR) [--quality Q] [--workers N] LISTFILE
//       Starts like the program (a dead run's leftovers are removed), then reduces the entries of
//       LISTFILE (paths, each ending in a NUL byte) with the real run. Every message the run
//       shows is printed to standard output, each followed by the byte 0x1E.
//   runchild write DEST BYTES
//       Replaces DEST with BYTES bytes through the run's atomic writer and journal.
//   runchild hold DEST
//       As a run in the middle of writing DEST: notes a temporary file beside it in a journal
//       and creates it, prints "ready", and waits for standard input to end; then ends as a
//       killed run does, leaving both behind.
//   runchild corpus DIR
//       Writes the hostile content cases into DIR (the fuzzer's seeds).

#include "files/atomicwrite.h"
#include "files/writejournal.h"
#include "platform/pathbytes.h"
#include "support/fakerunhost.h"
#include "support/hostile.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace {
int usage()
{
    std::fputs("usage: runchild run (--in-place | --folder DIR) [--quality Q] [--workers N] "
               "LISTFILE | write DEST BYTES | hold DEST | corpus DIR\n",
        stderr);
    return 2;
}

int run(const QStringList& arguments)
{
    FakeRunHost host;
    host.runOptions = { true, false, QString(), 75 };
    int workers = 0;
    QString list;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--in-place")) {
            host.runOptions.option1 = false;
            host.runOptions.option2 = true;
        } else if (argument == QLatin1String("--folder") && hasValue) {
            host.runOptions.folderText = arguments[++i];
        } else if (argument == QLatin1String("--quality") && hasValue) {
            host.runOptions.codec.quality = arguments[++i].toInt();
        } else if (argument == QLatin1String("--workers") && hasValue) {
            workers = arguments[++i].toInt();
        } else {
            list = argument;
        }
    }
    QFile file(list);
    if (list.isEmpty() || !file.open(QIODevice::ReadOnly))
        return usage();
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (!entry.isEmpty())
            host.entries << pathFromBytes(entry);
    }

    host.fakeMessages.onShow = [](const ShownMessage& shown) {
        std::fputs(shown.text.toUtf8().constData(), stdout);
        std::fputc(0x1E, stdout);
        std::fflush(stdout);
    };
    StartReducing reduction(host, workers);
    runToEnd(reduction);
    return 0;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    // As the program does at its start.
    WriteJournal::removeStale();

    const QString command = arguments.first();
    if (command == QLatin1String("run"))
        return run(arguments.mid(1));
    if (command == QLatin1String("write") && arguments.size() == 3) {
        const WriteJournal journal;
        const QByteArray bytes(arguments[2].toLongLong(), 'x');
        WriteTarget target;
        target.path = arguments[1];
        target.original = true;
        target.expected = snapshotOf(arguments[1], Destination::LastName::Followed);
        return writeFileAtomically(target, bytes, &journal).status == WriteStatus::Written ? 0 : 1;
    }
    if (command == QLatin1String("hold") && arguments.size() == 2) {
        const WriteJournal journal;
        const QByteArray temporary = QFile::encodeName(arguments[1]) + ".velmora-Held00";
        QFile file(QFile::decodeName(temporary));
        if (!journal.note(temporary) || !file.open(QIODevice::WriteOnly) || !file.write("half"))
            return 1;
        file.close();
        std::puts("ready");
        std::fflush(stdout);
        char buffer[64];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
        std::_Exit(0);
    }
    if (command == QLatin1String("corpus") && arguments.size() == 2) {
        std::printf("%d seeds\n", hostile::writeCorpus(arguments[1]));
        return 0;
    }
    return usage();
}
