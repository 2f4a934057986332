/*
 * Computes where the main frame's controls go for a client size W by H. Layout splits the width
 * between a left pane and a play list on the right, stretches the lists down to a common line, and
 * pins the three id groups either to the bottom edge or beside the play list. Each moved control
 * goes to Output in view coordinates, which are 2 less in x and y than the frame coordinates the
 * working map keeps for later steps.
 */
#include "shell/MainFrameLayout.h"

namespace framelayout {

const std::vector<BottomControl>& Group0() {
  static const std::vector<BottomControl> g = [] {
    std::vector<BottomControl> v{{1416, 15}, {1221, 59}};
    for (int id = 1244; id <= 1254; ++id) v.push_back({id, 54});
    for (BottomControl c : {BottomControl{1458, 59}, {1044, 53}, {1006, 53}, {1007, 23}, {1220, 29}}) v.push_back(c);
    return v;
  }();
  return g;
}

const std::vector<BottomControl>& Group2() {
  static const std::vector<BottomControl> g{{1033, 50}, {1003, 70}, {1397, 25}, {1387, 19}, {1444, 40},
                                            {1001, 22}, {1008, 22}, {1454, 22}, {1394, 24}, {1432, 15}};
  return g;
}

const std::vector<int>& Group1() {
  static const std::vector<int> g{1398, 1388, 999, 1242, 1159, 1022, 1021, 1038, 1455, 1000};
  return g;
}

Output Layout(const Input& in) {
  Output out;
  std::map<int, Rect> now = in.controls;  // frame client coordinates as controls move
  const int W = in.width, H = in.height;
  const int B = H - 100;
  out.firstPlayListWidth = in.firstPlayListWidth;
  // The first width seen is kept: a zero input takes the play list's current width, and Output
  // hands it back to serve as the minimum on later calls.
  if (out.firstPlayListWidth == 0 && now.count(kPlayList)) out.firstPlayListWidth = now[kPlayList].w;
  const int P0 = out.firstPlayListWidth;
  // The play list gets two fifths of the width but never less than that first width. With W 1000
  // and P0 300, P is 400, so L is 570 and R is 588, leaving 12 at the right edge.
  const int P = W * 2 / 5 >= P0 ? W * 2 / 5 : P0;
  const int L = W - P - 30;
  const int R = W - P - 12;
  out.playListWidth = P;
  out.leftPaneWidth = L;

  auto place = [&](int id, Rect viewRect) {
    out.controls[id] = viewRect;
    // The working map gets the frame position back, so later steps such as the play-list shift
    // read where a control now stands.
    now[id] = Rect{viewRect.x + 2, viewRect.y + 2, viewRect.w, viewRect.h};
  };
  auto has = [&](int id) { return now.count(id) != 0; };

  if (has(kMySongsList)) {
    Rect r = now[kMySongsList];
    // Height B - r.y puts the bottom at B - 2 in view coordinates whatever the top, the same line
    // the play list ends on.
    place(kMySongsList, {r.x - 2, r.y - 2, L, B - r.y});
  }
  if (has(kMySongsFrame)) {
    Rect r = now[kMySongsFrame];
    place(kMySongsFrame, {r.x - 2, r.y - 2, L, B - r.y});
  }
  const int subfoldersWidth = has(kSubfolders) ? now[kSubfolders].w : 0;
  if (has(kSubfolders)) {
    Rect r = now[kSubfolders];
    place(kSubfolders, {L - r.w - 2, r.y - 2, r.w, r.h});
  }
  if (has(kPathBox)) {
    Rect r = now[kPathBox];
    // The box ends at L - subfoldersWidth - 4, which is 2 left of the subfolders control placed at
    // L - width - 2.
    place(kPathBox, {r.x - 2, r.y - 2, L - r.x - subfoldersWidth - 2, r.h});
  }
  if (has(kSearchBox)) {
    Rect r = now[kSearchBox];
    place(kSearchBox, {r.x - 2, r.y - 2, L - r.x, r.h});
  }
  if (has(kPlayList)) {
    Rect r = now[kPlayList];
    place(kPlayList, {R, r.y - 2, P, B - r.y});
  }
  if (has(kPlayListFrame)) {
    Rect r = now[kPlayListFrame];
    place(kPlayListFrame, {R, r.y - 2, P, B - r.y});
  }
  const int barHeight = has(kBottomBar) ? now[kBottomBar].h : 0;
  if (has(kBottomBar)) place(kBottomBar, {12, H - barHeight - 12, W - 24, barHeight});
  if (has(kBottomBar2)) place(kBottomBar2, {12, H - barHeight - 12, W - 24, barHeight});

  for (const BottomControl& c : Group0()) {
    if (!has(c.id)) continue;
    Rect r = now[c.id];
    // Keeps x and sets y so the bottom lies c.distance above H. A control of height 20 with
    // distance 54 at H 600 lands at y 526.
    place(c.id, {r.x - 2, H - r.h - c.distance, r.w, r.h});
  }
  // Read after the play list was placed, so it is R + 2 in both cases.
  const int playListLeft = has(kPlayList) ? now[kPlayList].x : R + 2;
  if (has(kRecordFrame)) {
    const int shift = playListLeft - now[kRecordFrame].x;
    for (const BottomControl& c : Group2()) {
      if (!has(c.id)) continue;
      Rect r = now[c.id];
      place(c.id, {r.x - 2 + shift, H - r.h - c.distance, r.w, r.h});
    }
  }
  if (has(kAddButton)) {
    // Moves Group1 so the add button sits 10 right of the play list's left edge; every other id in
    // the group moves by the same amount.
    const int shift = playListLeft - now[kAddButton].x + 10;
    for (int id : Group1()) {
      if (!has(id)) continue;
      Rect r = now[id];
      place(id, {r.x - 2 + shift, r.y - 2, r.w, r.h});
    }
  }
  // Column sizing is asked for only on the first layout of a maximising frame.
  out.sizeColumns = in.firstLayoutFlag && in.maximising;
  return out;
}

}  // namespace framelayout
