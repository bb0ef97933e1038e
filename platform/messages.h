#pragma once

#include <QString>

class QWidget;

// The three kinds of message box the program shows.
enum class MessageStyle {
    Error, // OK, exclamation icon
    Information, // OK, no icon
    Question, // Yes and No, no icon
};

enum class MessageAnswer { Ok, Yes, No };

class Messages {
public:
    virtual ~Messages() = default;
    // Shows a modal box and returns the button pressed. The text is shown with CR, LF and CRLF
    // as line breaks; callers compose it exactly as it must read.
    virtual MessageAnswer show(MessageStyle style, const QString& text, const QString& title) = 0;
};

class QtMessages final : public Messages {
public:
    explicit QtMessages(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }
    void setOwner(QWidget* owner) { m_owner = owner; }
    MessageAnswer show(MessageStyle style, const QString& text, const QString& title) override;

    // What a composed text looks like on screen: every CRLF, CR or LF is one line break.
    static QString displayText(const QString& text);

private:
    QWidget* m_owner;
};
