#pragma once

#include "core/settings.h"

#include <QCursor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class FileListModel;
class FileListView;
struct LinksNotFollowed;
struct ResultsFolder;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class StartReducing;
class TextProgressBar;
class WindowRunHost;
struct Platform;

// The main window: every control of the program, the load sequence, the pointer conventions.
// Each event handler is the entry point of one command; the commands' logic lives in the
// library folders and is only wired here.
class Form1 final : public QWidget {
    Q_OBJECT
public:
    // Pointer modes of the window.
    enum PointerMode { Arrow = 0, Hourglass = 11, Custom = 99 };

    Form1(Platform& platform, QString programFolder, QWidget* parent = nullptr);
    ~Form1() override;

    // The load sequence; main() runs it before showing the window.
    void Form_Load();

    int pointerMode() const { return m_pointerMode; }
    void setPointerMode(int mode);
    bool isBusy() const { return m_pointerMode == Hourglass; }
    // A run or a scan is under way: closing the window then ends the program at once.
    bool isWorking() const { return isBusy() || m_dropScans > 0; }
    bool hasHandCursor() const { return m_handCursor.has_value(); }
    const QString& applicationTitle() const { return m_applicationTitle; }
    const QString& programFolder() const { return m_programFolder; }
    Settings& settings() { return m_settings; }
    Platform& platform() { return m_platform; }
    FileListModel& fileList() { return *m_fileList; }
    bool isRunning() const;

    // The controls, named as in the design.
    QPushButton* PushButton1;
    QPushButton* PushButton2;
    QPushButton* PushButton3;
    QPushButton* PushButton4;
    QPushButton* PushButton5;
    QPushButton* PushButton6;
    QPushButton* PushButton7;
    QPushButton* PushButton9;
    FileListView* ListView1;
    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QGroupBox* Frame3;
    QLineEdit* Text1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QSlider* Slider1;
    TextProgressBar* ProgressBar1;
    QLabel* Creator;

    // Handlers of the commands.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void PushButton9_Click();
    void ListView1_DblClick();
    void ListView1_KeyDown();
    void ListView1_OLEDragDrop(const QStringList& paths);
    void Option1_Click();
    void Option2_Click();
    void Text1_Change();
    void Slider1_Change();

    // The caption of Frame1 for a quality.
    static QString qualityCaption(int quality);

signals:
    // Emitted when the window is closed; main() ends the program on it.
    void unloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildControls();
    void wireEvents();
    void Form_MouseMove();
    void PushButton_MouseMove();
    void openHomePageByChance();
    void setOptionValue(QRadioButton* option, bool value);
    void removeSelectedEntry();
    ResultsFolder resultsFolder() const;
    void reportLinksNotFollowed(const LinksNotFollowed& links);

    Platform& m_platform;
    Settings m_settings;
    QString m_programFolder;
    QString m_applicationTitle;
    int m_pointerMode = Arrow;
    int m_dropScans = 0; // drops being scanned; a drop leaves the pointer as it is
    std::optional<QCursor> m_handCursor;
    FileListModel* m_fileList;
    std::unique_ptr<WindowRunHost> m_runHost;
    std::unique_ptr<StartReducing> m_run;
};
