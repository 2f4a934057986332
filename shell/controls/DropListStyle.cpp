/*
 * Overrides one style hint, SH_ComboBox_Popup, to 0 so combo boxes drop their list below the box;
 * all other hints go to the proxied style.
 */
#include "shell/controls/DropListStyle.h"

#include <QApplication>

int CDropListStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
  if (hint == SH_ComboBox_Popup) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void InstallProgramStyle() {
  if (!dynamic_cast<CDropListStyle*>(QApplication::style())) QApplication::setStyle(new CDropListStyle);
}
