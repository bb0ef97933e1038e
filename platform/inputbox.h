#pragma once

#include <QString>

class QWidget;

class InputBox {
public:
    virtual ~InputBox() = default;
    // Asks for one line of text; cancelling gives the empty text.
    virtual QString ask(const QString& prompt, const QString& title, const QString& defaultText)
        = 0;
};

class QtInputBox final : public InputBox {
public:
    explicit QtInputBox(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }
    void setOwner(QWidget* owner) { m_owner = owner; }
    QString ask(const QString& prompt, const QString& title, const QString& defaultText) override;

private:
    QWidget* m_owner;
};
