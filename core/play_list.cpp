/*
 * Keeps the play list's rows in a gap buffer of 16-byte references and keeps their path bytes in
 * one append-only arena string. Every change reports a ListChange to the view's listener and then
 * to the observer. Insertions move the gap to the insertion point, so a run of insertions at one
 * place costs O(1) each. Paths that are replaced or removed only count as garbage until the arena
 * is repacked. Every public mutator keeps at least one row and keeps markedCount_ equal to the
 * number of marked rows. Notices raised between BeginUpdate and EndUpdate are merged and held
 * until the outermost EndUpdate.
 */
#include "core/play_list.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kelvo {

// A million entries cost 16 MB of rows beside their paths.
static_assert(sizeof(PlayListRow) == 16);

namespace {
// The mark cell of an unmarked or out-of-range row, returned by reference, so it must outlive
// every call.
const std::string kEmpty;
// A batch with more notices than this reaches the view as one reset.
constexpr std::size_t kMaxBatchedNotices = 32;
}  // namespace

// A designRows of zero or less still gives one row. The gap starts empty at the end (gapBegin_ ==
// gapEnd_ == rows), so the first insertion grows the buffer.
PlayListModel::PlayListModel(int designRows) {
  const auto rows = static_cast<std::size_t>(std::max(1, designRows));
  buf_.resize(rows);
  for (auto& row : buf_) row = MakeRow({});
  gapBegin_ = gapEnd_ = rows;
  size_ = rows;
}

// Logical index i skips the gap. With 8 slots and the gap at [3,6), i=2 reads buf_[2] and i=4
// reads buf_[7].
PlayListRow& PlayListModel::At(std::size_t i) {
  return i < gapBegin_ ? buf_[i] : buf_[i + (gapEnd_ - gapBegin_)];
}

const PlayListRow& PlayListModel::At(std::size_t i) const {
  return i < gapBegin_ ? buf_[i] : buf_[i + (gapEnd_ - gapBegin_)];
}

// Moving left slides rows [pos, gapBegin_) up so they end at gapEnd_. With the gap at [5,8) and
// pos 2, n=3: rows in slots 2..4 move to 5..7 and the gap becomes [2,5). Moving right slides the n
// rows after the gap down into its front.
void PlayListModel::MoveGapTo(std::size_t pos) {
  if (gapBegin_ == gapEnd_) {
    // No gap: nothing to move (and no element may be moved onto itself).
    gapBegin_ = gapEnd_ = pos;
  } else if (pos < gapBegin_) {
    const std::size_t n = gapBegin_ - pos;
    std::move_backward(buf_.begin() + static_cast<std::ptrdiff_t>(pos),
                       buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_),
                       buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
    gapBegin_ -= n;
    gapEnd_ -= n;
  } else if (pos > gapBegin_) {
    const std::size_t n = pos - gapBegin_;
    std::move(buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
              buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + n),
              buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_));
    gapBegin_ += n;
    gapEnd_ += n;
  }
}

// A full buffer doubles to at least 16 slots, and head and tail are moved straight to their final
// slots. Example: 4 rows in 4 slots, pos 2: capacity 16, rows 0 and 1 stay, the tail goes to slots
// 14 and 15, and the gap is [2,14).
void PlayListModel::InsertAt(std::size_t pos, PlayListRow row) {
  if (gapBegin_ == gapEnd_) {
    // Grow the buffer, opening the new gap right at the insertion point.
    const std::size_t capacity = std::max<std::size_t>(16, buf_.size() * 2);
    std::vector<PlayListRow> grown(capacity);
    for (std::size_t i = 0; i < pos; ++i) grown[i] = std::move(At(i));
    const std::size_t tail = size_ - pos;
    for (std::size_t i = 0; i < tail; ++i) grown[capacity - tail + i] = std::move(At(pos + i));
    buf_ = std::move(grown);
    gapBegin_ = pos;
    gapEnd_ = capacity - tail;
  } else {
    MoveGapTo(pos);
  }
  buf_[gapBegin_++] = std::move(row);
  ++size_;
}

// Both allocations happen before any member changes, so a std::bad_alloc from either leaves the
// list as it was. The gap stays at gapBegin_ and grows to exactly `rows` slots.
void PlayListModel::Reserve(std::size_t rows, std::size_t bytes) {
  arena_.reserve(arena_.size() + bytes);
  const std::size_t gap = gapEnd_ - gapBegin_;
  if (gap >= rows) return;
  // Exactly the room asked for: a list of many millions of rows must not
  // double its largest block.
  const std::size_t capacity = size_ + rows;
  std::vector<PlayListRow> grown(capacity);
  const std::size_t tail = size_ - gapBegin_;
  for (std::size_t i = 0; i < gapBegin_; ++i) grown[i] = buf_[i];
  for (std::size_t i = 0; i < tail; ++i) grown[capacity - tail + i] = buf_[gapEnd_ + i];
  buf_ = std::move(grown);
  gapEnd_ = capacity - tail;
}

// When slots follow the gap, the last slot holds the last row and is dropped. Otherwise the last
// row sits just before the gap, and the gap widens over it.
void PlayListModel::PopBack() {
  if (gapEnd_ < buf_.size()) {
    buf_.pop_back();
  } else {
    buf_[--gapBegin_] = PlayListRow{};
  }
  --size_;
}

// The last row goes through PopBack so the gap is not moved across the whole list. Any other row
// is brought to just after the gap, which then swallows it.
void PlayListModel::EraseAt(std::size_t pos) {
  if (pos + 1 == size_) {
    PopBack();
    return;
  }
  MoveGapTo(pos);
  buf_[gapEnd_++] = PlayListRow{};
  --size_;
}

// The marked text is a function-local static, so the reference returned stays valid.
const std::string& PlayListModel::Mark(int row) const {
  static const std::string marked = kPlayedMark;
  return IsMarked(row) ? marked : kEmpty;
}

bool PlayListModel::IsMarked(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= size_) return false;
  return At(static_cast<std::size_t>(row)).Marked;
}

// The view points into arena_; any later append (MakeRow) or PackArenaIfWasteful may move those
// bytes.
std::string_view PlayListModel::Path(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= size_) return {};
  const PlayListRow& r = At(static_cast<std::size_t>(row));
  return std::string_view(arena_).substr(static_cast<std::size_t>(r.Offset), r.Length);
}

// Paths are cut to 65535 bytes so their length fits the 16-bit Length field. When lastId_ wraps to
// 0 it is advanced once more, because id 0 means "no entry".
PlayListRow PlayListModel::MakeRow(std::string_view path) {
  path = path.substr(0, kMaxPathBytes);
  PlayListRow row;
  row.Offset = arena_.size();
  row.Length = static_cast<std::uint16_t>(path.size());
  row.Id = ++lastId_;
  if (row.Id == 0) row.Id = ++lastId_;  // 0 names no entry
  arena_.append(path);
  return row;
}

std::uint32_t PlayListModel::IdOf(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= size_) return 0;
  return At(static_cast<std::size_t>(row)).Id;
}

// A linear scan over all rows, so it costs O(RowCount).
int PlayListModel::RowOfId(std::uint32_t id) const {
  if (id == 0) return -1;
  for (std::size_t i = 0; i < size_; ++i)
    if (At(i).Id == id) return static_cast<int>(i);
  return -1;
}

// Only counts the bytes; they stay in the arena until PackArenaIfWasteful rewrites it.
void PlayListModel::Discard(const PlayListRow& row) {
  garbage_ += row.Length;
}

// Packs only when garbage is at least 64 KiB and at least half the arena. A 200 KiB arena with 100
// KiB of garbage is packed; one with 50 KiB of garbage is not. Row offsets are rewritten in
// logical order.
void PlayListModel::PackArenaIfWasteful() {
  if (garbage_ < 64 * 1024 || garbage_ * 2 < arena_.size()) return;
  std::string packed;
  packed.reserve(arena_.size() - garbage_);
  for (std::size_t i = 0; i < size_; ++i) {
    PlayListRow& row = At(i);
    const auto offset = packed.size();
    packed.append(arena_, static_cast<std::size_t>(row.Offset), row.Length);
    row.Offset = offset;
  }
  arena_ = std::move(packed);
  garbage_ = 0;
}

// RowCount is never below 1, so the clamp range is never empty. An unchanged row raises no notice.
void PlayListModel::SetRow(int row) {
  row = std::clamp(row, 0, RowCount() - 1);
  if (row == row_) return;
  row_ = row;
  Notify({ListChange::Kind::SelectionChanged, row});
}

void PlayListModel::SetTopRow(int top) {
  top = std::clamp(top, 0, RowCount() - 1);
  if (top == topRow_) return;
  topRow_ = top;
  Notify({ListChange::Kind::TopRowChanged, top});
}

// Growth appends empty rows and sends one RowsInserted. Shrinking pops from the end, keeping
// markedCount_ and garbage in step, then reports RowsRemoved before any selection or top-row
// moves.
void PlayListModel::SetRowCount(int count) {
  const auto target = static_cast<std::size_t>(std::max(1, count));
  if (target > size_) {
    const int first = RowCount();
    while (size_ < target) InsertAt(size_, MakeRow({}));
    Notify({ListChange::Kind::RowsInserted, first, RowCount() - first});
  } else if (target < size_) {
    const int removed = RowCount() - static_cast<int>(target);
    while (size_ > target) {
      if (At(size_ - 1).Marked) --markedCount_;
      Discard(At(size_ - 1));
      PopBack();
    }
    PackArenaIfWasteful();
    Notify({ListChange::Kind::RowsRemoved, static_cast<int>(target), removed});
    if (row_ >= RowCount()) SetRow(RowCount() - 1);
    if (topRow_ >= RowCount()) SetTopRow(RowCount() - 1);
  }
}

// MarksOnly is set because only the played mark changed, not the entry.
void PlayListModel::SetMark(int row, bool marked) {
  if (row < 0 || row >= RowCount()) return;
  auto& mark = At(static_cast<std::size_t>(row)).Marked;
  if (mark == marked) return;
  mark = marked;
  markedCount_ += marked ? 1 : -1;
  Notify({ListChange::Kind::CellsChanged, row, 1, 0, true});
}

// The old bytes become garbage and the new path is appended. The mark is copied over, but MakeRow
// gives the entry a new id. Packing runs after the row is rewritten, so its new offset is packed
// too.
void PlayListModel::SetPath(int row, std::string_view path) {
  if (row < 0 || row >= RowCount()) return;
  PlayListRow& r = At(static_cast<std::size_t>(row));
  Discard(r);
  const bool marked = r.Marked;
  r = MakeRow(path);
  r.Marked = marked;
  PackArenaIfWasteful();
  Notify({ListChange::Kind::CellsChanged, row, 1});
}

void PlayListModel::Reset() {
  arena_.clear();
  arena_.shrink_to_fit();
  garbage_ = 0;
  // The rows' memory goes back too: a long list emptied keeps none of it.
  buf_ = std::vector<PlayListRow>(1, MakeRow({}));
  gapBegin_ = gapEnd_ = 1;
  size_ = 1;
  row_ = 0;
  topRow_ = 0;
  markedCount_ = 0;
  Notify({ListChange::Kind::Reset});
}

// Example: rows ["a","b",""] give 2 in append mode, so the empty last row is filled first; rows
// ["a","b"] give 2 as well, one past the end.
int PlayListModel::InsertionPoint(bool insertMode) const {
  if (insertMode) return std::max(0, row_);
  return Path(RowCount() - 1).empty() ? RowCount() - 1 : RowCount();
}

// Example: rows ["a","b",""] in insert mode with point 1. grow is false and rowsAfter is 3, so the
// empty last row is popped and the entry goes in at 1, giving ["a",x,"b"]. In append mode, point 2
// overwrites row 2 instead, and the mark is cleared.
void PlayListModel::InsertEntry(int& point, std::string_view path, bool insertMode) {
  point = std::clamp(point, 0, RowCount());
  const auto at = static_cast<std::size_t>(point);
  const bool grow = !Path(RowCount() - 1).empty() || at == size_;
  const std::size_t rowsAfter = size_ + (grow ? 1 : 0);
  if (insertMode && at + 1 < rowsAfter) {
    // Rows from `point` on move down by one: into a grown row, or onto the
    // empty last row, which is used up.
    if (!grow) {
      if (At(size_ - 1).Marked) --markedCount_;
      Discard(At(size_ - 1));
      PopBack();
      Notify({ListChange::Kind::RowsRemoved, RowCount(), 1});
    }
    InsertAt(at, MakeRow(path));
    Notify({ListChange::Kind::RowsInserted, point, 1});
  } else {
    // Nothing moves: row `point` (the grown row or an existing one) takes the entry.
    if (grow) {
      InsertAt(size_, MakeRow({}));
      Notify({ListChange::Kind::RowsInserted, RowCount() - 1, 1});
    }
    auto& row = At(at);
    if (row.Marked) --markedCount_;
    Discard(row);
    row = MakeRow(path);
    Notify({ListChange::Kind::CellsChanged, point, 1});
  }
  ++point;
}

// The single remaining row is emptied in place with a new id rather than removed, so the list
// never has zero rows.
void PlayListModel::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  if (size_ == 1) {
    if (At(0).Marked) --markedCount_;
    Discard(At(0));
    At(0) = MakeRow({});
    Notify({ListChange::Kind::CellsChanged, 0, 1});
    return;
  }
  if (At(static_cast<std::size_t>(row)).Marked) --markedCount_;
  Discard(At(static_cast<std::size_t>(row)));
  EraseAt(static_cast<std::size_t>(row));
  PackArenaIfWasteful();
  Notify({ListChange::Kind::RowsRemoved, row, 1});
  if (row_ >= RowCount()) SetRow(RowCount() - 1);
  if (topRow_ >= RowCount()) SetTopRow(RowCount() - 1);
}

// The CellsChanged notice spans every row from the lower to the higher index, not just the two
// swapped rows.
void PlayListModel::SwapRows(int a, int b) {
  if (a < 0 || b < 0 || a >= RowCount() || b >= RowCount() || a == b) return;
  std::swap(At(static_cast<std::size_t>(a)), At(static_cast<std::size_t>(b)));
  Notify({ListChange::Kind::CellsChanged, std::min(a, b), std::abs(a - b) + 1});
}

// Rows between the two positions shift toward from. With from 2, to 5 and the selection at 4, the
// selection becomes 3.
void PlayListModel::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= RowCount() || to >= RowCount() || from == to) return;
  PlayListRow moving = std::move(At(static_cast<std::size_t>(from)));
  EraseAt(static_cast<std::size_t>(from));
  InsertAt(static_cast<std::size_t>(to), std::move(moving));
  // The selection follows its entry.
  if (row_ == from) {
    row_ = to;
  } else if (from < row_ && row_ <= to) {
    --row_;
  } else if (to <= row_ && row_ < from) {
    ++row_;
  }
  Notify({ListChange::Kind::RowMoved, from, 1, to});
  Notify({ListChange::Kind::SelectionChanged, row_});
}

void PlayListModel::ClearMarks() {
  if (markedCount_ == 0) return;
  for (std::size_t i = 0; i < size_; ++i) At(i).Marked = false;
  markedCount_ = 0;
  Notify({ListChange::Kind::CellsChanged, 0, RowCount(), 0, true});
}

// from is wrapped into [0, n). With n=5, from -1 becomes 4 and from 7 becomes 2.
int PlayListModel::NextUnmarked(int from) const {
  const int n = RowCount();
  if (markedCount_ >= n) return -1;
  from = ((from % n) + n) % n;
  for (int step = 0; step < n; ++step) {
    const int r = (from + step) % n;
    if (!At(static_cast<std::size_t>(r)).Marked) return r;
  }
  return -1;
}

// Within an update, notices merge. RowsInserted at 5 (count 1) followed by RowsInserted at 6
// (count 1) becomes one notice at 5 with count 2. A CellsChanged inside the last pending insertion
// is dropped.
void PlayListModel::Notify(ListChange change) {
  if (updateDepth_ > 0) {
    if (!pending_.empty()) {
      auto& last = pending_.back();
      // Cells of rows that the view has not yet seen inserted need no notice.
      if (change.What == ListChange::Kind::CellsChanged &&
          last.What == ListChange::Kind::RowsInserted && change.First >= last.First &&
          change.First + change.Count <= last.First + last.Count) {
        return;
      }
      const bool contiguous = change.First == last.First + last.Count;
      if (last.What == change.What && contiguous &&
          (change.What == ListChange::Kind::RowsInserted ||
           change.What == ListChange::Kind::CellsChanged)) {
        last.Count += change.Count;
        last.MarksOnly = last.MarksOnly && change.MarksOnly;
        return;
      }
    }
    pending_.push_back(change);
    return;
  }
  Deliver(change);
}

void PlayListModel::Deliver(const ListChange& change) {
  if (listener_) listener_(change);
  if (observer_) observer_(change);
}

// An unmatched EndUpdate is ignored. pending_ is emptied before delivery, so changes made by a
// listener are delivered at once and not mixed into this batch.
void PlayListModel::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  std::vector<ListChange> batch;
  batch.swap(pending_);
  const bool reset = std::any_of(batch.begin(), batch.end(), [](const ListChange& c) {
    return c.What == ListChange::Kind::Reset;
  });
  // Any Reset in the batch, or more than 32 notices, is replaced by a single Reset.
  if (reset || batch.size() > kMaxBatchedNotices) {
    Deliver({ListChange::Kind::Reset});
    return;
  }
  for (const auto& change : batch) Deliver(change);
}

}  // namespace kelvo
