#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "library/ui/TabPlaylist.h"
#include "app/MainFrame.h"

// The main window as the program makes it, with its drives, shown at 1000 x 700 on the test X
// server; its view.
inline CTabPlaylist* OpenMainFrame(std::unique_ptr<CMainFrame>& frame) {
  frame = std::make_unique<CMainFrame>();
  EXPECT_TRUE(frame->OnCreate());
  frame->StartDrives();
  CTabPlaylist* v = frame->View();
  v->OnInitialUpdate();
  frame->resize(1000, 700);
  frame->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  return v;
}
