/* Velmora skin: a Qt style sheet, applied to the main window when this file exists.
   Every control has a fixed size (buttons are 27 pixels high, the folder box 23), so the
   rules below change colours, borders and corners only, never padding that would push a
   caption out of its control. Fonts are left to the window. */

QWidget#Form1 {
    background: #eef2f7;
}

QLabel {
    background: transparent;
    color: #1f2a37;
}

/* Frames: a light card with the title on its top edge. */
QGroupBox {
    background: #f8fafc;
    border: 1px solid #c3cedb;
    border-radius: 6px;
    margin-top: 8px;
    color: #1d4f9a;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0 3px;
    background: transparent;
}
QGroupBox#Frame2 {
    background: #eef3f9;
    margin-top: 0;
}

/* Command buttons. */
QPushButton {
    color: #14325f;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dde6f1);
    border: 1px solid #93a7c1;
    border-radius: 4px;
    padding: 0 6px;
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #cfe0f5);
    border-color: #3d7dd0;
}
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c4d6ee, stop:1 #e4edf8);
}
QPushButton:focus {
    border: 1px solid #2f6fc0;
}
QPushButton:disabled {
    color: #8a97a8;
    background: #eef1f5;
    border-color: #c3ccd8;
}
QPushButton#PushButton3 {
    color: #ffffff;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f9be6, stop:1 #1f5fae);
    border: 1px solid #1a4f91;
}
QPushButton#PushButton3:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #62aaf0, stop:1 #2a6cbd);
}
QPushButton#PushButton3:focus {
    border: 2px solid #0e2d57;
}
QPushButton#PushButton3:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1f5fae, stop:1 #3f88d6);
}

/* The file list and the folder box. */
QTreeView, QListView, QTableView, QLineEdit, QTextEdit, QPlainTextEdit, QComboBox,
QSpinBox {
    background: #ffffff;
    color: #111827;
    border: 1px solid #a9b8ca;
    border-radius: 3px;
    selection-background-color: #2f6fc0;
    selection-color: #ffffff;
}
QLineEdit {
    padding: 0 3px;
}
QLineEdit:focus, QTreeView:focus, QListView:focus {
    border-color: #2f6fc0;
}
QHeaderView::section {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7f9fc, stop:1 #e2e9f2);
    color: #1f2a37;
    border: none;
    border-right: 1px solid #c3cedb;
    border-bottom: 1px solid #c3cedb;
    padding: 2px 4px;
}

/* Option buttons: a ring that shows in both states, filled with a dot when selected. */
QRadioButton::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #5a6f8c;
    border-radius: 7px;
    background: #ffffff;
}
QRadioButton::indicator:hover, QRadioButton::indicator:focus {
    border-color: #2f6fc0;
}
QRadioButton::indicator:checked {
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
        stop:0 #1d4f9a, stop:0.5 #1d4f9a, stop:0.6 #ffffff, stop:1 #ffffff);
}
QRadioButton::indicator:disabled {
    border-color: #b4bfcc;
    background: #eef1f5;
}

/* The slider shows the keyboard focus with a frame, as the other controls do. */
QSlider {
    border: 1px solid transparent;
    border-radius: 3px;
}
QSlider:focus {
    border-color: #2f6fc0;
}

/* The progress bar keeps its caption readable over the moving part. */
QProgressBar {
    background: #ffffff;
    color: #14325f;
    border: 1px solid #93a7c1;
    border-radius: 4px;
    text-align: center;
}
QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9fd0ff, stop:1 #5d9fe3);
    border-radius: 3px;
}

/* Message boxes and dialogs opened over the window inherit the skin. */
QDialog, QMessageBox, QInputDialog, QFileDialog {
    background: #f4f7fb;
}
QDialogButtonBox QPushButton {
    min-width: 72px;
    min-height: 24px;
}

QToolTip {
    color: #1f2a37;
    background: #fffbe6;
    border: 1px solid #c9b86a;
    padding: 2px;
}
