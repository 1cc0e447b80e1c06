/*
 * Keeps margins per control id and turns them into window positions when the parent's client area
 * changes. Anchor adds or replaces an entry, SetLeft and SetRight adjust one, and Layout walks the
 * entries, taking each rectangle from AnchoredRect. Changed margins move nothing until Layout
 * runs, which OnMessage does after a WM_SIZE. The free functions convert dialog units and derive a
 * minimum window size from them.
 */
#include "ui/sub_wnd_anchor_ctrl_win.h"

namespace kesto {

void SubWnd_AnchorCtrl::Anchor(int id, const AnchorMargins& margins) {
  if (Entry* entry = Find(id)) {
    entry->margins = margins;
  } else {
    m_entries.push_back(Entry{id, margins});
  }
}

void SubWnd_AnchorCtrl::SetLeft(int id, int pixels) {
  // An id that was not anchored before is ignored; no entry is made for it.
  if (Entry* entry = Find(id)) entry->margins.left = pixels;
}

void SubWnd_AnchorCtrl::SetRight(int id, int pixels) {
  if (Entry* entry = Find(id)) entry->margins.right = pixels;
}

SubWnd_AnchorCtrl::Entry* SubWnd_AnchorCtrl::Find(int id) {
  for (Entry& entry : m_entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

void SubWnd_AnchorCtrl::Layout() {
  const HWND parent = Window();
  RECT client;
  if (parent == nullptr || !GetClientRect(parent, &client)) return;
  for (const Entry& entry : m_entries) {
    const HWND control = GetDlgItem(parent, entry.id);
    RECT bounds;
    if (control == nullptr || !GetWindowRect(control, &bounds)) continue;
    // GetWindowRect gives screen coordinates, but a child is placed relative to its parent's
    // client area; the rectangle is converted as two points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&bounds), 2);
    const LayoutRect placed = AnchoredRect(LayoutRect{bounds.left, bounds.top, bounds.right, bounds.bottom},
                                           entry.margins, client.right, client.bottom);
    SetWindowPos(control, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
}

LRESULT SubWnd_AnchorCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = Default(message, wParam, lParam);
  // A minimized window has no useful client area, so the controls keep their last places.
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED) Layout();
  return result;
}

int DialogUnitsToPixelsX(HWND dialog, int units) {
  RECT rect{0, 0, units, 0};
  MapDialogRect(dialog, &rect);
  return rect.right;
}

int DialogUnitsToPixelsY(HWND dialog, int units) {
  RECT rect{0, 0, 0, units};
  MapDialogRect(dialog, &rect);
  return rect.bottom;
}

void SetMinimumTrackSize(HWND dialog, MINMAXINFO& info, int widthUnits, int heightUnits) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return;
  // With a border width of 1, units worth 200 pixels give 200 + 2 + 6 = 208. When the metrics
  // cannot be read, info keeps the values it came with.
  info.ptMinTrackSize.x = DialogUnitsToPixelsX(dialog, widthUnits) + 2 * metrics.iBorderWidth + 6;
  info.ptMinTrackSize.y = DialogUnitsToPixelsY(dialog, heightUnits) + metrics.iCaptionHeight + 2 * metrics.iBorderWidth + 7;
}

}  // namespace kesto
