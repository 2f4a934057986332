#pragma once

#include <map>
#include <vector>

#include "resources/resource.h"

// Where the frame puts the main view's controls when it is resized. Plain rules, no window:
// the frame feeds them the controls' rectangles and moves the controls as they say.
namespace framelayout {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// Control ids of the main view the layout moves.
enum : int {
  kMySongsList = IDC_MY_SONGS, kMySongsFrame = IDC_MY_SONGS_FRAME, kSubfolders = IDC_SUBFOLDERS,
  kPathBox = IDC_PATH_BOX, kSearchBox = IDC_SEARCH_TEXT, kPlayList = IDC_PLAY_LIST,
  kPlayListFrame = IDC_PLAY_LIST_FRAME, kBottomBar = IDC_BOTTOM_BAR, kBottomBar2 = IDC_BOTTOM_BAR2,
  kEffectsFrame = IDC_EFFECTS_FRAME, kRecordFrame = IDC_RECORD_FRAME, kAddButton = IDC_ADD,
};

struct BottomControl {
  int id;
  int distance;  // from the bottom (groups 0 and 2)
};
// Group 0 keeps its x, group 2 follows the Play List's left edge, group 1 (the transport row)
// keeps its y and follows the Play List 10 pixels in; each group's last control is its anchor.
const std::vector<BottomControl>& Group0();
const std::vector<BottomControl>& Group2();
const std::vector<int>& Group1();

struct Input {
  int width = 0;   // the frame's client area
  int height = 0;
  // Each control's rectangle in the frame's client coordinates; controls that are not there are
  // left out.
  std::map<int, Rect> controls;
  int firstPlayListWidth = 0;  // 0 before the first layout
  bool firstLayoutFlag = false;
  bool maximising = false;
};

struct Output {
  // New rectangles in the view's coordinates (the view sits 2 pixels inside the frame).
  std::map<int, Rect> controls;
  int firstPlayListWidth = 0;  // to keep for the next layout
  int playListWidth = 0;
  int leftPaneWidth = 0;
  // The title columns are to be shared out now (My Songs 1 and 2, Play List 3 and 4).
  bool sizeColumns = false;
};

Output Layout(const Input& in);

}  // namespace framelayout
