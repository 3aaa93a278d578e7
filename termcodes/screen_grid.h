// A text screen as what draws it sees it: an 80x25 grid of (byte, attribute)
// cells, a cursor and its shape, and a count of changes. The Console keeps
// the grid; a Display draws pictures of it.
#pragma once

#include <array>
#include <cstdint>

namespace voidscan {

enum class CursorShape { Hidden, Underline, Block };

class ScreenGrid {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;
  static constexpr uint8_t kNormal = 0x07;
  struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = kNormal;
  };

  int row() const { return row_; }
  int column() const { return column_; }  // 81 is the pending wrap state
  Cell cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  CursorShape cursor_shape() const { return shape_; }
  // Counts every change of cells or cursor, for the renderer.
  uint64_t version() const { return version_; }

 protected:
  std::array<std::array<Cell, kWidth>, kHeight> cells_{};
  int row_ = 1;
  int column_ = 1;
  CursorShape shape_ = CursorShape::Hidden;
  uint64_t version_ = 0;
};

// Something that shows the grid: the terminal renderer, or nothing.
class Display {
 public:
  virtual ~Display() = default;
  // The grid changed; draw if the last picture is old enough.
  virtual void changed(const ScreenGrid& grid) = 0;
  // Draw now (before a key wait, an external command, the end).
  virtual void flush(const ScreenGrid& grid) = 0;
  // Draw now for a wait on the user's keys: the same as flush, and where the
  // picture has been held back (standard output goes elsewhere), the
  // terminal shows it from now on.
  virtual void before_key_wait(const ScreenGrid& grid) { flush(grid); }
  virtual void bell() = 0;
};

}  // namespace voidscan
