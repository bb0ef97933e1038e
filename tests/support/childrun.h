#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Starting the headless runner (support/runchild.cpp) from a test: a second copy of the program
// that can be killed, limited, run as another user or started twice at once.
namespace childrun {
// Starts it with TMPDIR set to tempFolder; modify runs in the child just before it starts. With
// a wrapper, that command is started with the runner's path and arguments after its own.
std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& tempFolder,
    std::function<void()> modify = {}, const QStringList& wrapper = {});
// Runs it to its end and gives the messages its run showed. Anything but a normal exit with
// status 0 fails the current test.
QStringList run(
    const QStringList& arguments, const QString& tempFolder, std::function<void()> modify = {});
// A modifier for start() and run(): the child becomes the user and group id (no other groups),
// or ends with status 127 when it cannot. Only root can do this.
std::function<void()> asUser(unsigned id);
// Writes the list file the runner reads: each path followed by a NUL byte.
void writeList(const QString& path, const QStringList& entries);
}
