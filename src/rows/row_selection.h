// Which rows of the table a run writes (--rows, --shard): a set of numbers and ranges, and a
// shard, K of N, both counting rows as the outputs are numbered, from 1. A run writes each row
// that it selects exactly as a run of the whole table would, and passes over the others.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace seriesgen {

struct RowSelection {
  static constexpr long long kNoEnd = -1;  // the last of a range that runs to the table's end

  // The numbers of --rows, as ranges [first, last] in order, none touching another; empty when
  // --rows is not given.
  std::vector<std::pair<long long, long long>> ranges;
  long long shard = 0;   // K of --shard, 0 when it is not given
  long long shards = 0;  // N
  std::string shown;     // the options as given, for the messages

  // A run without a selection writes every row.
  bool All() const { return ranges.empty() && shards == 0; }
  bool Selects(long long number) const;
  // The highest number selected, or kNoEnd when rows up to the table's end may be.
  long long Last() const;
  // The lowest number selected that is number or above, or kNoEnd when there is none.
  long long NextSelected(long long number) const;
};

// Adds the rows of LIST of --rows to selection, or tells what is wrong with it.
Parsed<void> ReadRowList(std::string_view list, RowSelection& selection);
// Reads K/N of --shard into selection, or tells what is wrong with it.
Parsed<void> ReadShard(std::string_view text, RowSelection& selection);

}  // namespace seriesgen
