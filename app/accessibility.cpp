/*
 * Sets an accessible name and a description on each control of Form1 through the describe helper,
 * reading the form's public control pointers. Those pointers exist only once buildControls has
 * run, so Form1's constructor calls describeControls after building the controls and before wiring
 * their events.
 */
#include "app/accessibility.h"

#include "app/form1.h"
#include "app/textprogressbar.h"
#include "filelist/filelistview.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {
// Sets both texts that a screen reader announces. The widget must already exist, because it is
// dereferenced without a check.
void describe(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}
}

void describeControls(Form1& form)
{
    describe(form.PushButton5, QStringLiteral("Help"),
        QStringLiteral("Advice for files that will not reduce"));
    describe(form.ListView1, QStringLiteral("Files to reduce"),
        QStringLiteral("The pictures to reduce, from top to bottom. Press Delete to remove the "
                       "selected file; drop files or folders here to add them."));
    describe(form.PushButton2, QStringLiteral("Add JPG File(s)"),
        QStringLiteral("Choose one or more JPEG files to add to the list"));
    describe(form.PushButton4, QStringLiteral("Add All JPG File(s) In Folder"),
        QStringLiteral("Add every file with an extension from a folder and all its subfolders"));
    describe(form.PushButton6, QStringLiteral("Clear List"),
        QStringLiteral("Remove every file from the list"));
    describe(form.PushButton7, QStringLiteral("Load Sample/Example Files"),
        QStringLiteral("Add the sample pictures that come with the program"));
    describe(form.Frame3, QStringLiteral("Save Option"),
        QStringLiteral("Where the reduced pictures go"));
    describe(form.Option1, QStringLiteral("Save results to this folder:"),
        QStringLiteral("Write each result into the output folder as its name followed by "
                       "_Reduced.jpg"));
    describe(form.Option2, QStringLiteral("Save results in folder of original file"),
        QStringLiteral("Replace each original file with its reduced version"));
    // Frame2 is built with an empty title, so this name is the only label it has.
    describe(form.Frame2, QStringLiteral("Folder for results"),
        QStringLiteral("The output folder and its browse button"));
    describe(form.Text1, QStringLiteral("Output folder"),
        QStringLiteral("The folder that receives the results"));
    // PushButton9 shows only "...", so this name is its only spoken label.
    describe(form.PushButton9, QStringLiteral("Browse for output folder"),
        QStringLiteral("Choose the output folder"));
    // Frame1's visible title follows the slider (for example "Set JPG Quality To 75%"), but its
    // accessible name stays fixed.
    describe(form.Frame1, QStringLiteral("JPG quality"),
        QStringLiteral("The JPEG quality of the results"));
    // The range stated here matches setRange(1, 100) in buildControls, so the two must change
    // together.
    describe(form.Slider1, QStringLiteral("JPG quality"),
        QStringLiteral("JPEG quality from 1 to 100; higher looks better and makes larger files"));
    // PushButton1 shows only "?", so these words replace its caption for a screen reader.
    describe(form.PushButton1, QStringLiteral("About quality"),
        QStringLiteral("What the quality percentage means"));
    describe(form.PushButton3, QStringLiteral("Start Reducing"),
        QStringLiteral("Reduce every file of the list"));
    describe(form.ProgressBar1, QStringLiteral("Progress"),
        QStringLiteral("Which file is being reduced"));
}
