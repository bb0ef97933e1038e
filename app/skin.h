#pragma once

#include <QString>

class QWidget;

// Applies the skin file (a Qt style sheet) to the window when programFolder/x/o.cjs is a
// regular, visible file; otherwise the window keeps its white design. Returns whether it did.
bool applySkin(QWidget& window, const QString& programFolder);
