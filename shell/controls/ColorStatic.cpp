/*
 * Sets up a frameless read-only line edit whose palette paints base, window and text in the
 * readout colours for every colour group, using the application font at 16 px bold.
 */
#include "shell/controls/ColorStatic.h"

#include <QApplication>

CColorStatic::CColorStatic(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFrame(false);
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, BackColour());
    pal.setColor(group, QPalette::Window, BackColour());
    pal.setColor(group, QPalette::Text, TextColour());
  }
  setPalette(pal);
  QFont f = QApplication::font();
  f.setPixelSize(16);
  f.setWeight(QFont::Bold);
  setFont(f);
}
