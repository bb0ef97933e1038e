/*
 * Adapts Form1 to RunHost. Counts and texts come from the file list, and the options from the two
 * radio buttons, the folder field and the slider. Progress goes to the text progress bar.
 */
#include "app/windowrunhost.h"

#include "app/form1.h"
#include "app/textprogressbar.h"
#include "core/conversions.h"
#include "filelist/filelistmodel.h"
#include "platform/pathbytes.h"
#include "platform/platform.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

int WindowRunHost::entryCount() const
{
    return m_form.fileList().count();
}

QString WindowRunHost::entryText(int row) const
{
    return m_form.fileList().text(row);
}

RunOptions WindowRunHost::options() const
{
    RunOptions options;
    options.option1 = m_form.Option1->isChecked();
    options.option2 = m_form.Option2->isChecked();
    options.folderText = m_form.Text1->text();
    options.codec.quality = m_form.Slider1->value();
    return options;
}

void WindowRunHost::setBusy(bool busy)
{
    m_form.setPointerMode(busy ? Form1::Hourglass : Form1::Arrow);
}

// The exact value is kept in m_value for progressValue(). The widget gets it rounded half-even and
// clamped to 0..100, e.g. 99.5 shows as 100. The text is passed through readablePath before the
// bar shows it.
void WindowRunHost::setProgress(double value, const QString& text)
{
    m_value = value;
    m_form.ProgressBar1->setValue(
        int(std::clamp<long long>(conversions::roundHalfEven(value), 0, 100)));
    m_form.ProgressBar1->setText(readablePath(text));
}

double WindowRunHost::progressValue() const
{
    return m_value;
}

QString WindowRunHost::progressText() const
{
    // Returns what the bar holds, which is the text after readablePath, not the text given to
    // setProgress.
    return m_form.ProgressBar1->text();
}

Messages& WindowRunHost::messages()
{
    return m_form.platform().messages;
}

QString WindowRunHost::applicationTitle() const
{
    return m_form.applicationTitle();
}
