#pragma once

// Where a control anchored to the edges of its parent's client area goes when the client area
// changes size: each edge the control follows keeps its margin to that edge.

#include <optional>

namespace kesto {

struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const LayoutRect&) const = default;
};

// Margins in pixels from the left, top, right and bottom edge; an empty one means the control
// does not follow that edge. Following both edges of a direction stretches the control; following
// one keeps its size and moves it with that edge; following none leaves it where it is.
struct AnchorMargins {
  std::optional<int> left, top, right, bottom;
};

LayoutRect AnchoredRect(const LayoutRect& current, const AnchorMargins& margins, int clientWidth, int clientHeight);

}  // namespace kesto
