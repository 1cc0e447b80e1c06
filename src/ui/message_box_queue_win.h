#pragma once

// Keeps track of the installer's open dialogs and shows deferred notifications when none is open.
// The first registration creates the dispatcher: a hidden window of the class
// "Halvern.MessageBoxQueue" with a timer (id 1, every 2000 ms); the timer and the message
// WM_APP + 1 make it try to show what is queued.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "support/nc_string.h"
#include "support/no_copy.h"

namespace kesto {

class MessageBoxQueue : NoCopy {
 public:
  static constexpr UINT kDispatchMessage = WM_APP + 1;
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kTimerPeriodMs = 2000;

  struct Notification {
    std::uint32_t flags = 0;
    ncstring text;
    ncstring title;
  };
  // Shows a notification; -1 when it could not be shown.
  using DisplayFunction = std::function<int(const Notification&)>;
  // Writes to the debugger's output.
  using DebugOutputFunction = std::function<void(std::u16string_view)>;
  // Creates the hidden dispatcher window for the queue (null on failure).
  using CreateDispatcherFunction = std::function<HWND(MessageBoxQueue&)>;

  struct Dependencies {
    DisplayFunction display;
    DebugOutputFunction debugOutput;
    CreateDispatcherFunction createDispatcher;  // empty: the real window
  };

  // The process's queue: notifications in the installer's message box, OutputDebugStringW.
  static MessageBoxQueue& Get();

  explicit MessageBoxQueue(Dependencies dependencies);
  ~MessageBoxQueue();

  void Register(HWND dialog);
  void Unregister(HWND dialog);
  std::size_t OpenDialogCount() const;

  // Queues a notification and asks the dispatcher to show it.
  void Enqueue(Notification notification);
  std::size_t QueuedCount() const;

  HWND DispatcherWindow() const;
  // Shows queued notifications while no registered dialog is open; a notification that cannot be
  // shown stays first in the queue.
  void Dispatch();

  // The real dispatcher window (the default of Dependencies::createDispatcher).
  static HWND CreateDispatcherWindow(MessageBoxQueue& queue);

 private:
  class Lock;
  void EnsureDispatcher();
  static LRESULT CALLBACK DispatcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Dependencies m_dependencies;
  mutable CRITICAL_SECTION m_section;
  std::vector<HWND> m_dialogs;
  std::deque<Notification> m_queue;
  HWND m_dispatcher = nullptr;
  bool m_dispatcherTried = false;
  bool m_dispatching = false;
};

}  // namespace kesto
