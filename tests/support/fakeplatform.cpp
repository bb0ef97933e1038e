/*
 * Records each call made to the fake platform services and answers from queues the test filled.
 * When a queue is empty it falls back to a cancel-like answer: No, empty text or an empty result.
 */
#include "support/fakeplatform.h"

#include "core/failure.h"

MessageAnswer FakeMessages::show(MessageStyle style, const QString& text, const QString& title)
{
    // The message is recorded before onShow runs, so the callback already finds it as
    // shown.last().
    shown.append({ style, text, title });
    if (onShow)
        onShow(shown.last());
    // Boxes that are not questions answer Ok without taking from the queue, so the queued answers
    // stay lined up with the questions.
    if (style != MessageStyle::Question)
        return MessageAnswer::Ok;
    return answers.isEmpty() ? MessageAnswer::No : answers.dequeue();
}

QString FakeInputBox::ask(const QString& prompt, const QString& title, const QString& defaultText)
{
    asked.append({ prompt, title, defaultText });
    return answers.isEmpty() ? QString() : answers.dequeue();
}

OpenFilesResult FakeFileDialog::openFiles(QWidget*, const QString& title, const QString& filter)
{
    titles << title;
    filters << filter;
    return answers.isEmpty() ? OpenFilesResult {} : answers.dequeue();
}

QString FakeFolderPicker::browseForFolder(
    QWidget*, const QString& title, const QString& initialFolder)
{
    asked.append({ title, initialFolder });
    return answers.isEmpty() ? QString() : answers.dequeue();
}

std::optional<QString> MemorySettingsStore::read(const QString& key) const
{
    const auto found = values.constFind(key);
    if (found == values.constEnd())
        return std::nullopt;
    return *found;
}

bool MemorySettingsStore::write(const QString& key, const QString& value)
{
    // A failing write stores nothing and is not added to writes either.
    if (failWrites)
        return false;
    values.insert(key, value);
    writes.append({ key, value });
    return true;
}

QStringList texts(const QList<ShownMessage>& shown)
{
    QStringList result;
    for (const ShownMessage& message : shown)
        result << message.text;
    return result;
}
