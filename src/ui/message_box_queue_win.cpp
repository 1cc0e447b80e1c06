/*
 * Holds notifications back while registered dialogs are open and shows them one at a time, in
 * order of arrival, once none is left. Enqueue, and the Unregister that empties the dialog list,
 * post a message to a hidden window, whose procedure calls Dispatch; a timer repeats the attempt.
 * One critical section guards the dialog list, the queue and the dispatcher handle, and it is
 * released while a notification is displayed. The window belongs to the thread whose Register or
 * Enqueue call created it, so that thread has to pump messages for posted work and timer ticks to
 * arrive.
 */
#include "ui/message_box_queue_win.h"

#include <algorithm>

#include "support/critical_section_lock_win.h"
#include "support/last_error_keeper_win.h"
#include "support/win_text_win.h"
#include "ui/msg_box_win.h"

namespace kesto {
namespace {

constexpr wchar_t kDispatcherClass[] = L"Halvern.MessageBoxQueue";

}  // namespace

class MessageBoxQueue::Lock : public CriticalSectionLock {
 public:
  using CriticalSectionLock::CriticalSectionLock;
};

MessageBoxQueue& MessageBoxQueue::Get() {
  // Lives until the process ends: dialogs may register until the very end.
  static MessageBoxQueue* queue = new MessageBoxQueue(Dependencies{
      [](const Notification& n) { return ShowMsgBox(nullptr, n.flags, n.text, n.title); },
      [](std::u16string_view text) {
        const ncstring line(text);
        OutputDebugStringW(WinText(line));
      },
      {}});
  return *queue;
}

MessageBoxQueue::MessageBoxQueue(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {
  InitializeCriticalSection(&m_section);
  if (!m_dependencies.createDispatcher) m_dependencies.createDispatcher = CreateDispatcherWindow;
}

MessageBoxQueue::~MessageBoxQueue() {
  // DestroyWindow fails for a window of another thread, hence the thread check. The pointer is
  // cleared first, so messages sent during destruction find no queue.
  if (m_dispatcher && GetWindowThreadProcessId(m_dispatcher, nullptr) == GetCurrentThreadId()) {
    KillTimer(m_dispatcher, kTimerId);
    SetWindowLongPtrW(m_dispatcher, GWLP_USERDATA, 0);
    DestroyWindow(m_dispatcher);
  }
  DeleteCriticalSection(&m_section);
}

HWND MessageBoxQueue::CreateDispatcherWindow(MessageBoxQueue& queue) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DispatcherProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kDispatcherClass;
  // A second queue in the same process finds the class registered already, which counts as
  // success.
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  const HWND window = CreateWindowExW(0, kDispatcherClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                      nullptr);
  if (window == nullptr) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&queue));
  if (!SetTimer(window, kTimerId, kTimerPeriodMs, nullptr)) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

void MessageBoxQueue::EnsureDispatcher() {
  {
    // The flag is set before the attempt, so creation is tried once per queue, even if it fails or
    // two threads arrive together.
    Lock lock(m_section);
    if (m_dispatcherTried) return;
    m_dispatcherTried = true;
  }
  LastErrorKeeper keep;
  const HWND window = m_dependencies.createDispatcher(*this);
  if (window == nullptr) {
    m_dependencies.debugOutput(
        u"MessageBoxQueue: dispatcher initialization failed; synchronous fallback remains available.\n");
    return;
  }
  Lock lock(m_section);
  m_dispatcher = window;
}

void MessageBoxQueue::Register(HWND dialog) {
  EnsureDispatcher();
  Lock lock(m_section);
  // Registering a handle twice adds it once, so a single Unregister is enough.
  if (std::find(m_dialogs.begin(), m_dialogs.end(), dialog) == m_dialogs.end()) m_dialogs.push_back(dialog);
}

void MessageBoxQueue::Unregister(HWND dialog) {
  bool wake = false;
  {
    Lock lock(m_section);
    m_dialogs.erase(std::remove(m_dialogs.begin(), m_dialogs.end(), dialog), m_dialogs.end());
    // Decided under the lock but posted after it; while other dialogs remain open there is nothing
    // to wake for.
    wake = m_dialogs.empty() && !m_queue.empty() && m_dispatcher != nullptr;
  }
  if (wake) {
    LastErrorKeeper keep;
    PostMessageW(m_dispatcher, kDispatchMessage, 0, 0);
  }
}

std::size_t MessageBoxQueue::OpenDialogCount() const {
  Lock lock(m_section);
  return m_dialogs.size();
}

void MessageBoxQueue::Enqueue(Notification notification) {
  EnsureDispatcher();
  HWND dispatcher;
  {
    Lock lock(m_section);
    m_queue.push_back(std::move(notification));
    // Without a dispatcher the notification just waits in the queue until Dispatch is called.
    dispatcher = m_dispatcher;
  }
  if (dispatcher) PostMessageW(dispatcher, kDispatchMessage, 0, 0);
}

std::size_t MessageBoxQueue::QueuedCount() const {
  Lock lock(m_section);
  return m_queue.size();
}

HWND MessageBoxQueue::DispatcherWindow() const {
  Lock lock(m_section);
  return m_dispatcher;
}

void MessageBoxQueue::Dispatch() {
  for (;;) {
    Notification next;
    {
      Lock lock(m_section);
      // One at a time, and never over an open dialog of the installer.
      if (m_dispatching || !m_dialogs.empty() || m_queue.empty()) return;
      // A modal box pumps messages, so a timer tick can call Dispatch again while display runs;
      // this flag turns such nested calls away.
      m_dispatching = true;
      next = std::move(m_queue.front());
      m_queue.pop_front();
    }
    int result = -1;
    try {
      result = m_dependencies.display(next);
    } catch (...) {
      result = -1;
    }
    Lock lock(m_section);
    m_dispatching = false;
    if (result == -1) {
      // display took the notification by const reference, so it is still whole here. It returns to
      // the front to keep the order, and leaving the loop puts the retry off until the next tick
      // or message.
      m_queue.push_front(std::move(next));
      m_dependencies.debugOutput(u"MessageBoxQueue: display failed; notification retained for retry.\n");
      return;
    }
  }
}

LRESULT CALLBACK MessageBoxQueue::DispatcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if ((message == WM_TIMER && wParam == kTimerId) || message == kDispatchMessage) {
      if (auto* queue = reinterpret_cast<MessageBoxQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) queue->Dispatch();
      return 0;
    }
  } catch (...) {
    return 0;  // the queue keeps what it could not show
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kesto
