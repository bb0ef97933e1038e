#pragma once

#include "core/failure.h"

#include <QString>
#include <exception>
#include <utility>

class Messages;

// The error trap of one command handler. Each step runs under a line number; a step that throws
// shows the error box for that line and the handler carries on with its next step:
//
//     ErrorTrap trap(messages, QStringLiteral("in Calderwin2021/08/31.Form1.Form_Load "));
//     trap.step(100, [&] { applySkin(); });
//     if (trap.test(102, [&] { return readSnapshot().isEmpty(); }))  // a failing test passes
//         trap.step(104, [&] { recordSampleFiles(); });
class ErrorTrap {
public:
    ErrorTrap(Messages& messages, QString location)
        : m_messages(messages)
        , m_location(std::move(location))
    {
    }

    // Runs one step; returns true when it finished, false when it failed and was reported.
    template <typename Step> bool step(int line, Step&& body)
    {
        m_line = line;
        try {
            std::forward<Step>(body)();
            return true;
        } catch (const Failure& failure) {
            report(failure.description());
        } catch (const std::exception& error) {
            report(QString::fromLocal8Bit(error.what()));
        }
        return false;
    }

    // Runs the test of a conditional step. A test that fails counts as passed, so the steps it
    // governs run next.
    template <typename Test> bool test(int line, Test&& body)
    {
        bool result = true;
        step(line, [&] { result = std::forward<Test>(body)(); });
        return result;
    }

    int currentLine() const { return m_line; }
    const QString& location() const { return m_location; }

    // The error box's text for a failure description at a line.
    static QString compose(const QString& description, const QString& location, int line);

private:
    void report(const QString& description);

    Messages& m_messages;
    QString m_location;
    int m_line = 0;
};
