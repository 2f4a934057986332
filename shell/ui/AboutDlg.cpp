/*
 * Builds the About dialog as one grid: the icon spans the four text rows on the left, the lines
 * stack in the right column, and OK spans the bottom row.
 */
#include "shell/ui/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "resources/Images.h"
#include "resources/Version.h"
#include "shell/ui/FixedDialogSize.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("About Melodane");
  // The size is fixed at the first show, after the grid below has sized the dialog.
  FixSizeWhenShown(this);
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel;
  icon->setPixmap(MelodaneIconPixmap(48));
  grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  grid->addWidget(new QLabel("Melodane Karaoke"), 0, 1);
  grid->addWidget(new QLabel(QString("Version %1").arg(kMelodaneVersion)), 1, 1);
  grid->addWidget(new QLabel("Brelvane"), 2, 1);
  grid->addWidget(new QLabel("On the web: www.brelvane.example"), 3, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  grid->addWidget(buttons, 4, 0, 1, 2);
}
