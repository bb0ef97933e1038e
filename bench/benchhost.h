#pragma once

#include "app/runhost.h"
#include "app/startreducing.h"
#include "platform/messages.h"

#include <QEventLoop>
#include <QStringList>

// Message boxes answered the moment they open, so the run never waits for a person.
class InstantMessages final : public Messages {
public:
    MessageAnswer show(MessageStyle style, const QString& text, const QString&) override
    {
        shown << text;
        return style == MessageStyle::Question ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    QStringList shown;
};

// The run's window without widgets: a fixed list, fixed options, a progress bar that is only
// remembered.
class BenchHost final : public RunHost {
public:
    BenchHost(const QStringList& entries, const RunOptions& options)
        : m_entries(entries)
        , m_options(options)
    {
    }
    int entryCount() const override { return int(m_entries.size()); }
    QString entryText(int row) const override { return m_entries.at(row); }
    RunOptions controls() const override { return m_options; }
    void setBusy(bool) override { }
    void setProgress(double value, const QString& text) override
    {
        m_value = value;
        m_text = text;
    }
    double progressValue() const override { return m_value; }
    QString progressText() const override { return m_text; }
    Messages& messages() override { return m_messages; }
    QString applicationTitle() const override { return QStringLiteral("Velmora"); }

    const QStringList& shownMessages() const { return m_messages.shown; }

private:
    QStringList m_entries;
    RunOptions m_options;
    double m_value = 0;
    QString m_text = QStringLiteral("Progress Bar");
    InstantMessages m_messages;
};

// Presses "Start Reducing" and handles events until "Done.".
inline void runToEnd(StartReducing& run)
{
    QEventLoop loop;
    QObject::connect(&run, &StartReducing::finished, &loop, &QEventLoop::quit);
    run.PushButton3_Click();
    if (run.isRunning())
        loop.exec();
}
