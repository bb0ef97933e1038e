#pragma once

#include "app/runhost.h"

class Form1;

// The reduction run's view of the main window.
class WindowRunHost final : public RunHost {
public:
    explicit WindowRunHost(Form1& form)
        : m_form(form)
    {
    }
    int entryCount() const override;
    QString entryText(int row) const override;
    RunOptions controls() const override;
    void setBusy(bool busy) override;
    void setProgress(double value, const QString& text) override;
    double progressValue() const override;
    QString progressText() const override;
    Messages& messages() override;
    QString applicationTitle() const override;

private:
    Form1& m_form;
    double m_value = 0; // the bar's value may be fractional; the widget shows whole numbers
};
