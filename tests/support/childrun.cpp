/*
 * Starts the headless runner as a child process for tests, with its temporary and state folders
 * redirected, and checks how it ended. run() builds on start() and turns any ending but a clean
 * one into a test failure, yet still returns the messages the child printed. asUser() gives the
 * child another identity, and writeList() writes the input list it reads.
 */
#include "support/childrun.h"

#include "platform/pathbytes.h"
#include "support/fixtures.h"
#include "support/outcomes.h"

#include <QFile>
#include <QTest>
#include <grp.h>
#include <unistd.h>

namespace childrun {
std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& tempFolder,
    std::function<void()> modify, const QStringList& wrapper)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempFolder);
    // Journals beside the temporary folder, where a child of another user can write them.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), tempFolder + QStringLiteral(".state"));
    child->setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, so whatever it changes applies to the
    // child alone.
    if (modify)
        child->setChildProcessModifier(modify);
    // With a wrapper, its first item is the program; its other items come before the runner's
    // path, and the test's arguments follow.
    if (wrapper.isEmpty())
        child->start(QStringLiteral(VELMORA_RUNCHILD), arguments);
    else
        child->start(wrapper.first(),
            wrapper.mid(1) + QStringList { QStringLiteral(VELMORA_RUNCHILD) } + arguments);
    // The process is returned even when it failed to start; callers see that through its state.
    child->waitForStarted();
    return child;
}

QStringList run(
    const QStringList& arguments, const QString& tempFolder, std::function<void()> modify)
{
    auto child = start(arguments, tempFolder, modify);
    const outcomes::Deadline deadline(300, arguments.join(QLatin1Char(' ')));
    // There is no timeout here: a hang is left to the Deadline above.
    child->waitForFinished(-1);
    // A crash, or a sanitizer's report, after the last message fails the test as well.
    if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0) {
        const QString how = child->exitStatus() == QProcess::NormalExit
            ? QStringLiteral("ended with status %1").arg(child->exitCode())
            : QStringLiteral("crashed");
        const QByteArray why = "runchild " + how.toUtf8() + ":\n" + child->readAllStandardError();
        // qFail records the failure for the current test, and the messages are still parsed and
        // returned below.
        QTest::qFail(why.constData(), __FILE__, __LINE__);
    }
    return outcomes::childMessages(child->readAllStandardOutput());
}

std::function<void()> asUser(unsigned id)
{
    return [id] {
        // Groups go first and the group id before the user id, because once the process is no
        // longer root the other two calls are refused. _exit ends the forked child at once,
        // without running the parent's exit handlers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
            ::_exit(127);
    };
}

void writeList(const QString& path, const QStringList& entries)
{
    QByteArray bytes;
    for (const QString& entry : entries)
        bytes += pathToBytes(entry) + '\0';
    fixtures::writeFile(path, bytes);
}
}
