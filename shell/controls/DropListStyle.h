#pragma once

#include <QProxyStyle>

// The program's look over the platform's style: drop-down lists open below their box, as the
// program's lists always have, rather than over it. A list laid over its box maps under the
// pointer; a window manager whose focus follows the pointer then moves the focus away for a
// moment, and the toolkit closes the list again before the user sees it.
class CDropListStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

// Gives the application the program's style; the application owns it.
void InstallProgramStyle();
