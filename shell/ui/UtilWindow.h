#pragma once

#include <string>

class QWidget;

// The window side of the utility object: shows a path in a label (or a line edit, or a window's
// title), shortened from the left by whole folders until it fits the widget's width
// (CUtil::FitPath is the rule).
void FitPathToWindow(QWidget* window, const std::string& path);
