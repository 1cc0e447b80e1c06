/*
 * Computes a control's new rectangle by solving the horizontal and the vertical direction
 * separately with the same one-dimensional rule.
 */
#include "ui/anchor_layout.h"

namespace kesto {
namespace {

// One direction: [start, end) within [0, extent).
void Place(int& start, int& end, const std::optional<int>& nearMargin, const std::optional<int>& farMargin,
           int extent) {
  const int size = end - start;
  if (nearMargin && farMargin) {
    start = *nearMargin;
    end = extent - *farMargin;
    // A client area too small for both margins gives an empty span at the near margin: extent 10
    // with margins 7 and 7 gives start 7 and end 3, which is raised to 7.
    if (end < start) end = start;
  } else if (nearMargin) {
    start = *nearMargin;
    end = start + size;
  } else if (farMargin) {
    end = extent - *farMargin;
    start = end - size;
  }
}

}  // namespace

LayoutRect AnchoredRect(const LayoutRect& current, const AnchorMargins& margins, int clientWidth, int clientHeight) {
  LayoutRect placed = current;
  Place(placed.left, placed.right, margins.left, margins.right, clientWidth);
  Place(placed.top, placed.bottom, margins.top, margins.bottom, clientHeight);
  return placed;
}

}  // namespace kesto
