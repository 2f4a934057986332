/*
 * Edits a song's title and artist in place. The constructor builds the form and fills it from the
 * caller's strings. Accept trims both texts and writes them back to those strings before deciding
 * whether to close.
 */
#include "library/ui/RenameDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "library/ui/SystemSound.h"
#include "resources/resource.h"
#include "shell/UiServices.h"
#include "shell/ui/FixedDialogSize.h"

CRenameDlg::CRenameDlg(std::string& title, std::string& artist, QWidget* parent)
    : QDialog(parent), titleText_(title), artistText_(artist) {
  setObjectName("RenameDlg");
  setWindowTitle("Rename Song");
  FixSizeWhenShown(this);
  auto* form = new QFormLayout(this);
  title_ = new QLineEdit(this);
  title_->setObjectName(QString::number(IDC_RENAME_TITLE));
  artist_ = new QLineEdit(this);
  artist_->setObjectName(QString::number(IDC_RENAME_ARTIST));
  form->addRow("Title:", title_);
  form->addRow("Artist:", artist_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("Rename", QDialogButtonBox::AcceptRole);
  ok->setObjectName(QString::number(IDOK));
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName(QString::number(IDCANCEL));
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CRenameDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRenameDlg::reject);
  OnInitDialog();
}

void CRenameDlg::OnInitDialog() {
  // Entries are capped at kMaxChars, 63 characters.
  title_->setMaxLength(kMaxChars);
  artist_->setMaxLength(kMaxChars);
  title_->setText(QString::fromStdString(titleText_));
  artist_->setText(QString::fromStdString(artistText_));
  FitEdits();
}

void CRenameDlg::FitEdits() {
  // Both edits show the song's texts whole, and room for a title of some length, within the
  // screen. The frame and margins are what the edit's own size hint adds to its 17 letters.
  const QFontMetrics fm = title_->fontMetrics();
  // The widest of 40 average characters, the title and the artist. For example, a 7 px average and
  // a 350 px title give 350.
  int text = std::max({fm.averageCharWidth() * 40, fm.horizontalAdvance(title_->text()),
                       fm.horizontalAdvance(artist_->text())});
  // No wider than three quarters of the screen's available width.
  if (const QScreen* s = screen()) text = std::min(text, s->availableGeometry().width() * 3 / 4);
  // The size hint's width minus 17 'x' widths leaves the frame and margins, which are added back
  // to the text width.
  const int overhead = title_->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
  title_->setMinimumWidth(text + overhead);
  artist_->setMinimumWidth(text + overhead);
}

int CRenameDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CRenameDlg::accept() {
  const std::string title = title_->text().trimmed().toStdString();
  const std::string artist = artist_->text().trimmed().toStdString();
  titleText_ = title;
  artistText_ = artist;
  // The caller's strings already hold the trimmed texts. If either is empty, a warning sound plays
  // and the dialog stays open.
  if (title.empty() || artist.empty()) {
    PlaySystemSound(0);
    return;
  }
  QDialog::accept();
}
