/*
 * Turns a frame size and the controls' current rectangles into their new rectangles, with no
 * window involved. Layout works on a copy of the input in frame coordinates. Each placement writes
 * the view rectangle to the output and the frame rectangle back to the copy, so later steps
 * measure against controls already moved.
 */
#include "app/MainFrameLayout.h"

namespace framelayout {

const std::vector<BottomControl>& Group0() {
  static const std::vector<BottomControl> g = [] {
    std::vector<BottomControl> v{{IDC_EFFECTS_FRAME, 15}, {IDC_KEY_LABEL, 59}};
    // The key buttons from IDC_KEY_MINUS5 to IDC_KEY_PLUS5 inclusive all sit 54 pixels from the
    // bottom.
    for (int id = IDC_KEY_MINUS5; id <= IDC_KEY_PLUS5; ++id) v.push_back({id, 54});
    for (BottomControl c : {BottomControl{IDC_VOCALS_LABEL, 59}, {IDC_VOCALS_ORIGINAL, 53}, {IDC_VOCALS_REMOVE, 53},
                            {IDC_MULTIPLEX, 23}, {IDC_MULTIPLEX_LABEL, 29}})
      v.push_back(c);
    return v;
  }();
  return g;
}

const std::vector<BottomControl>& Group2() {
  static const std::vector<BottomControl> g{
      {IDC_ENABLE_RECORDING, 50}, {IDC_ADD_TO_WRITE_LIST, 70}, {IDC_MIC_LABEL, 25}, {IDC_MIC_LEVEL, 19},
      {IDC_MIC_METER, 40},        {IDC_SAVE_AS, 22},           {IDC_RECORD, 22},    {IDC_RECORD_PAUSE, 22},
      {IDC_RECORD_LED, 24},       {IDC_RECORD_FRAME, 15}};
  return g;
}

const std::vector<int>& Group1() {
  static const std::vector<int> g{IDC_VOLUME_LABEL, IDC_VOLUME, IDC_REMOVE,   IDC_RESTART, IDC_PLAY_STOP,
                                  IDC_PAUSE,        IDC_NEXT,   IDC_POSITION, IDC_VU_METER, IDC_ADD};
  return g;
}

Output Layout(const Input& in) {
  Output out;
  std::map<int, Rect> now = in.controls;  // frame client coordinates as controls move
  const int W = in.width, H = in.height;
  const int B = H - 100;
  out.firstPlayListWidth = in.firstPlayListWidth;
  // The Play List's width at the first layout becomes the least width it keeps in later ones.
  if (out.firstPlayListWidth == 0 && now.count(kPlayList)) out.firstPlayListWidth = now[kPlayList].w;
  const int P0 = out.firstPlayListWidth;
  // The Play List takes two fifths of the width, but never less than that first width: W=1000 with
  // P0=450 gives P=450, L=520, R=538.
  const int P = W * 2 / 5 >= P0 ? W * 2 / 5 : P0;
  const int L = W - P - 30;
  const int R = W - P - 12;
  out.playListWidth = P;
  out.leftPaneWidth = L;

  auto place = [&](int id, Rect viewRect) {
    out.controls[id] = viewRect;
    // The view sits 2 pixels inside the frame, so the copy gets the rectangle back in frame
    // coordinates.
    now[id] = Rect{viewRect.x + 2, viewRect.y + 2, viewRect.w, viewRect.h};
  };
  auto has = [&](int id) { return now.count(id) != 0; };

  if (has(kMySongsList)) {
    Rect r = now[kMySongsList];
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
    // The path box ends 2 pixels short of the subfolders control's left edge.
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
    place(c.id, {r.x - 2, H - r.h - c.distance, r.w, r.h});
  }
  // Read after the Play List is placed, so this is its new left edge in frame coordinates; R+2 is
  // that same edge without a Play List.
  const int playListLeft = has(kPlayList) ? now[kPlayList].x : R + 2;
  if (has(kRecordFrame)) {
    // Computed once, before any group 2 control moves, so the whole group shifts alike and the
    // record frame lands on the Play List's left edge.
    const int shift = playListLeft - now[kRecordFrame].x;
    for (const BottomControl& c : Group2()) {
      if (!has(c.id)) continue;
      Rect r = now[c.id];
      place(c.id, {r.x - 2 + shift, H - r.h - c.distance, r.w, r.h});
    }
  }
  if (has(kAddButton)) {
    // Group 1 shifts the same way, with the add button landing 10 pixels right of the Play List's
    // left edge.
    const int shift = playListLeft - now[kAddButton].x + 10;
    for (int id : Group1()) {
      if (!has(id)) continue;
      Rect r = now[id];
      place(id, {r.x - 2 + shift, r.y - 2, r.w, r.h});
    }
  }
  // Columns are shared out only on a first layout that maximises the frame.
  out.sizeColumns = in.firstLayoutFlag && in.maximising;
  return out;
}

}  // namespace framelayout
