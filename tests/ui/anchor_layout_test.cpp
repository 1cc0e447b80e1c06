/*
 * Feeds a table of control rectangles, edge margins and window sizes to AnchoredRect and compares
 * the rectangle that comes back. Each axis is placed by itself: with one edge anchored the control
 * keeps its size, with both it stretches, with none it stays.
 */
#include "ui/anchor_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace kesto {
namespace {

struct AnchorCase {
  const char* name;
  LayoutRect current;
  // Distances to the left, top, right and bottom window edges; {} leaves that edge free. A bottom
  // margin of 7 in a height of 400 puts the bottom at 393, and a 20 high control's top at 373.
  AnchorMargins margins;
  int width, height;
  LayoutRect placed;
};

class AnchorLayout : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorLayout, PlacesTheControl) {
  const AnchorCase& c = GetParam();
  const LayoutRect placed = AnchoredRect(c.current, c.margins, c.width, c.height);
  EXPECT_EQ(placed, c.placed) << c.name << ": " << placed.left << "," << placed.top << "," << placed.right << ","
                              << placed.bottom;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorLayout,
    ::testing::ValuesIn(std::vector<AnchorCase>{
        {"all four edges stretch", {10, 20, 110, 220}, {10, 20, 10, 50}, 400, 500, {10, 20, 390, 450}},
        {"bottom only moves down, keeps size and x", {30, 40, 90, 60}, {{}, {}, {}, 7}, 300, 400, {30, 373, 90, 393}},
        {"right and bottom keep size", {30, 40, 90, 60}, {{}, {}, 5, 7}, 300, 400, {235, 373, 295, 393}},
        {"left and right with bottom: a stretched rule", {1, 300, 100, 302}, {1, {}, 1, 27}, 500, 400,
         {1, 371, 499, 373}},
        {"left and top only: fixed", {7, 5, 98, 15}, {7, 5, {}, {}}, 800, 600, {7, 5, 98, 15}},
        {"no edge: unchanged", {7, 5, 98, 15}, {}, 800, 600, {7, 5, 98, 15}},
        {"margins wider than the window: empty, not inverted", {10, 10, 50, 50}, {30, 30, 30, 30}, 40, 40,
         {30, 30, 30, 30}},
    }));

}  // namespace
}  // namespace kesto
