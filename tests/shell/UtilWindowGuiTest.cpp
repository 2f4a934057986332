/*
 * Checks that FitPathToWindow drops whole leading folders until the rest fits the widget, keeps a
 * path that already fits whole, and leaves a line edit's frame and margins out of the room for
 * text. Each width is measured in the widget's own font, plus a little slack.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "shell/Util.h"
#include "shell/ui/UtilWindow.h"

namespace {

// Pixel width of s in w's current font, so the sizes follow whatever font the test machine uses.
int Advance(const QWidget& w, const QString& s) { return w.fontMetrics().horizontalAdvance(s); }

TEST(FitPathToWindow, ShortensByWholeFoldersToTheWidgetsWidth) {
  const std::string path = "/music/a rather long folder name/another folder/Song Title.mp3";
  QLabel label;
  label.resize(Advance(label, "another folder/Song Title.mp3") + 2, 20);
  FitPathToWindow(&label, path);
  EXPECT_EQ(label.text().toStdString(), "another folder/Song Title.mp3");

  QLineEdit edit;
  edit.resize(Advance(edit, "Song Title.mp3") + 2, 20);
  FitPathToWindow(&edit, path);
  EXPECT_EQ(edit.text().toStdString(), "Song Title.mp3");

  // A line edit's frame and margins are not room for text.
  edit.resize(Advance(edit, "another folder/Song Title.mp3") + 2, 20);
  FitPathToWindow(&edit, path);
  EXPECT_EQ(edit.text().toStdString(), "Song Title.mp3");

  label.resize(Advance(label, QString::fromStdString(path)) + 10, 20);
  FitPathToWindow(&label, path);
  EXPECT_EQ(label.text().toStdString(), path) << "a path that fits stays whole";
}

}  // namespace
