#pragma once

#include <windows.h>

#include <vector>

#include "ui/anchor_layout.h"
#include "ui/sub_wnd_win.h"

namespace kesto {

// Keeps the controls of a window at their margins to the edges of its client area: attached to the
// parent, it places them again after every WM_SIZE the parent handled. Margins are in pixels.
class SubWnd_AnchorCtrl : public SubWnd {
 public:
  // Anchors the child control with the id; a second call for the same id replaces its margins.
  void Anchor(int id, const AnchorMargins& margins);
  // Changes single margins of an anchored control (for margins that depend on the window's size).
  void SetLeft(int id, int pixels);
  void SetRight(int id, int pixels);

  // Places every anchored control for the current client area.
  void Layout();

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Entry {
    int id;
    AnchorMargins margins;
  };
  Entry* Find(int id);

  std::vector<Entry> m_entries;
};

// Dialog units of the dialog's font as pixels, horizontally and vertically.
int DialogUnitsToPixelsX(HWND dialog, int units);
int DialogUnitsToPixelsY(HWND dialog, int units);

// WM_GETMINMAXINFO of a resizable dialog: the smallest frame around a client area of the size in
// dialog units.
void SetMinimumTrackSize(HWND dialog, MINMAXINFO& info, int widthUnits, int heightUnits);

}  // namespace kesto
