#pragma once

#include <QString>
#include <stdexcept>

// A failure that reaches a command's error trap: an error number and the text the user sees.
class Failure : public std::runtime_error {
public:
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString())
        , m_number(number)
        , m_description(description)
    {
    }
    int number() const { return m_number; }
    const QString& description() const { return m_description; }

    static Failure typeMismatch() { return Failure(13, QStringLiteral("Type mismatch")); }
    static Failure invalidArgument()
    {
        return Failure(5, QStringLiteral("Invalid procedure call or argument"));
    }

private:
    int m_number;
    QString m_description;
};
