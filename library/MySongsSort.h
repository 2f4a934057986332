#pragma once

#include <string>
#include <vector>

#include "library/SongListFile.h"

// Sorting and searching the rows of My Songs.
namespace mysongs {

// Columns of My Songs.
enum : int { kTimeColumn = 0, kTitleColumn = 1, kArtistColumn = 2, kFilenameColumn = 3 };

const std::string& ColumnText(const MySongsRow& row, int column);
// Sorts by one column's text, compared lower-cased byte by byte; rows that compare equal keep
// their order.
void SortRows(std::vector<MySongsRow>& rows, int column, bool ascending);
// The same order as a permutation of row indices, for lists that hold their own rows.
std::vector<int> SortOrder(const std::vector<const MySongsRow*>& rows, int column, bool ascending);

// The search field's state: the row last found and the text it was found for.
struct SearchState {
  int lastRow = -1;
  std::string lastText;
};

struct SearchResult {
  int row = -1;        // the row found, -1 for none
  // The sound to play: -1 none, 0 nothing found, 1 the search went past the last row.
  int sound = -1;
};

// The next row, after the one found last, whose title or else artist matches: a one-character
// text must be the first character, a longer one may stand anywhere (case ignored). The search
// wraps past the last row once when a row had been found before, and ends after one full pass.
SearchResult Search(const std::vector<const MySongsRow*>& rows, const std::string& text, SearchState& state);

}  // namespace mysongs
