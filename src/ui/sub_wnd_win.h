#pragma once

#include <windows.h>

namespace kesto {

// A window subclassed for the lifetime of this object (or of the window, when that ends first).
class SubWnd {
 public:
  SubWnd() = default;
  virtual ~SubWnd();
  SubWnd(const SubWnd&) = delete;
  SubWnd& operator=(const SubWnd&) = delete;

  bool Attach(HWND window);
  void Detach();
  HWND Window() const noexcept { return m_window; }

 protected:
  // Handles a message of the window; the default passes it on.
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR data);
  HWND m_window = nullptr;
};

// Forwards Ctrl+C in a control of a message box to the box, which copies its content.
class SubWnd_MsgBoxCopyForwarder : public SubWnd {
 public:
  explicit SubWnd_MsgBoxCopyForwarder(HWND messageBox) : m_messageBox(messageBox) {}

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND m_messageBox;
};

}  // namespace kesto
