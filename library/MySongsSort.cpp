/*
 * Sorts and searches My Songs rows by lower-cased text. SortOrder builds one lower-cased key per
 * row and stable-sorts row indices by those keys. SortRows applies that permutation by moving the
 * rows. Search walks the rows from just after its last hit, keeping the last row and the last text
 * in the caller's SearchState between calls.
 */
#include "library/MySongsSort.h"

#include <algorithm>
#include <numeric>

namespace mysongs {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool Matches(const std::string& field, const std::string& lowerText) {
  std::string f = Lower(field);
  // A one-character text matches only a field's first character, so "b" finds "Beatles" but not
  // "Abba"; a longer text may match anywhere.
  if (lowerText.size() == 1) return !f.empty() && f[0] == lowerText[0];
  return f.find(lowerText) != std::string::npos;
}

}  // namespace

const std::string& ColumnText(const MySongsRow& row, int column) {
  switch (column) {
    case kTimeColumn: return row.time;
    case kTitleColumn: return row.title;
    case kArtistColumn: return row.artist;
    default: return row.path;
  }
}

std::vector<int> SortOrder(const std::vector<const MySongsRow*>& rows, int column, bool ascending) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const MySongsRow* r : rows) keys.push_back(Lower(ColumnText(*r, column)));
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Keys are lowered once, before sorting, rather than in each comparison; stable_sort keeps rows
  // with equal keys in their input order in both directions.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    int c = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

void SortRows(std::vector<MySongsRow>& rows, int column, bool ascending) {
  std::vector<const MySongsRow*> ptrs;
  ptrs.reserve(rows.size());
  for (const MySongsRow& r : rows) ptrs.push_back(&r);
  std::vector<int> order = SortOrder(ptrs, column, ascending);
  std::vector<MySongsRow> sorted;
  sorted.reserve(rows.size());
  for (int i : order) sorted.push_back(std::move(rows[static_cast<size_t>(i)]));
  rows = std::move(sorted);
}

SearchResult Search(const std::vector<const MySongsRow*>& rows, const std::string& textIn, SearchState& state) {
  SearchResult result;
  std::string text = Trim(textIn);
  // A new text restarts from the first row, so the first search for it cannot wrap.
  if (text != state.lastText) {
    state.lastRow = -1;
    state.lastText = text;
  }
  const int n = static_cast<int>(rows.size());
  if (text.empty() || n == 0) return result;
  const std::string lower = Lower(text);
  const bool mayWrap = state.lastRow >= 0;
  // With lastRow at n-1 the start is n, which wraps at once to row 0 and sets sound 1; min also
  // clamps a lastRow left past a list that has since shrunk.
  int row = std::min(state.lastRow + 1, n);
  for (int checked = 0; checked < n; ++checked, ++row) {
    if (row >= n) {
      if (!mayWrap) break;
      row = 0;
      result.sound = 1;
    }
    const MySongsRow& r = *rows[static_cast<size_t>(row)];
    if (Matches(r.title, lower) || Matches(r.artist, lower)) {
      result.row = row;
      state.lastRow = row;
      return result;
    }
  }
  // A full pass without a match reports 0, even when it wrapped.
  result.sound = 0;
  return result;
}

}  // namespace mysongs
