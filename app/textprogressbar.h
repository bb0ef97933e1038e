#pragma once

#include <QProgressBar>

// A progress bar that shows its text exactly as given. QProgressBar's format reads "%p", "%v" and
// "%m" as placeholders and has no escape for a "%", which a file name may hold.
class TextProgressBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return m_text; }
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }

private:
    QString m_text;
};
