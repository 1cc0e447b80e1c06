/*
 * Runs the progress dialog on its own thread and lets it stop the installation's thread at
 * checkpoints. The installation stores step and permille in atomics, which the dialog reads on a
 * timer. Cancel resets the event m_noQuestion, so Checkpoint blocks until EndQuestion has recorded
 * the answer and set the event again; after Yes, Checkpoint calls m_endRun, which has to throw.
 * m_closing, guarded by m_lock, keeps new questions from opening once the window is to go, and
 * Close waits for the thread to end.
 */
#include "ui/progress_window_win.h"

#include <commctrl.h>

#include <tuple>
#include <utility>

#include "support/critical_section_lock_win.h"
#include "support/dll_loader_win.h"
#include "support/exceptions.h"
#include "support/win_text_win.h"
#include "ui/dlg_box_win.h"
#include "ui/dlg_template.h"
#include "ui/msg_box_win.h"
#include "ui/progress_text.h"

namespace kesto {
namespace {

using namespace progress_id;

// Taken from the WM_APP range because dialogs use messages from WM_USER up for themselves.
constexpr UINT kCloseMessage = WM_APP + 20;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
// The template in dialog units: margins of 7, a button of 50 x 14, as the installer's dialogs.
constexpr int kWidth = 260;

using Lock = CriticalSectionLock;

template <class Item>
void Place(Item& item, int id, std::uint32_t style, int x, int y, int cx, int cy) {
  item.id = static_cast<std::uint16_t>(id);
  item.style = style;
  item.rect = DlgRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(cx),
                      static_cast<std::int16_t>(cy)};
}

bool IsProgressWindow(HWND window) { return GetPropW(window, kProgressWindowProperty) != nullptr; }

// A class name too long for the buffer is cut to 15 characters, which cannot equal the six of
// "#32770", the class of standard dialogs.
bool IsOpenDialog(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return IsWindowVisible(window) && std::wstring_view(name) == L"#32770" && !IsProgressWindow(window);
}

BOOL CALLBACK EndIfOpenDialog(HWND window, LPARAM id) {
  // Posted, not sent, so the caller does not wait for the thread that owns the dialog.
  if (IsOpenDialog(window)) PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
  return TRUE;
}

// Posts WM_COMMAND with the id to the thread's open dialogs but the progress window.
void EndDialogsOfThread(DWORD threadId, WPARAM id) {
  EnumThreadWindows(threadId, EndIfOpenDialog, static_cast<LPARAM>(id));
}

}  // namespace

void CancelDialogsOfThread(DWORD threadId) { EndDialogsOfThread(threadId, IDCANCEL); }

// Lives on the stack of ThreadMain, and its own fields are used on that thread alone, without a
// lock. What it shares with the installation's thread goes through the owner's atomics, its events
// and BeginQuestion and EndQuestion.
class ProgressWindow::Dialog final : public DlgBox {
 public:
  explicit Dialog(ProgressWindow& owner) : m_owner(owner) {}

  INT_PTR Run() {
    DlgTmpl tmpl;
    tmpl.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DlgTmpl::kSetFontStyle;
    tmpl.rect = DlgRect{0, 0, kWidth, 59};
    tmpl.title = m_owner.m_title;
    tmpl.fontPointSize = 8;
    tmpl.fontFace = u"MS Shell Dlg 2";
    // The step text spans 7 to 209 (260 - 14 - 44 = 202 wide) and the percentage starts at 213,
    // which leaves a gap of 4 units.
    Place(tmpl.Add(DlgStcTmpl()), kStep, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 7, 7,
          kWidth - 14 - 44, 8);
    Place(tmpl.Add(DlgStcTmpl()), kPercent, WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOPREFIX, kWidth - 7 - 40, 7, 40, 8);
    Place(tmpl.Add(DlgItemTmpl(std::u16string_view(u"msctls_progress32"), u"")), kBar,
          WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 7, 19, kWidth - 14, 12);
    Place(tmpl.Add(DlgBtnTmpl(u"Cancel")), kCancel, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
          kWidth - 7 - 50, 38, 50, 14);
    return ShowModal(nullptr, tmpl);
  }

 protected:
  bool OnInitDialog() override {
    const HWND window = Window();
    // Only the presence of the property counts, but the value must not be null, since GetPropW
    // returns null for a missing one. It is set before m_window is published, so whoever gets the
    // handle also finds the mark.
    SetPropW(window, kProgressWindowProperty, reinterpret_cast<HANDLE>(1));
    // The installer's icons (101 and 102) in the title bar and the task bar, where the program has them.
    const HMODULE module = GetModuleHandleW(nullptr);
    for (const auto& [size, resource, which] : {std::tuple{SM_CXICON, 101, ICON_BIG}, std::tuple{SM_CXSMICON, 102, ICON_SMALL}}) {
      const int pixels = GetSystemMetrics(size);
      const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR);
      if (icon != nullptr) SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    SendDlgItemMessageW(window, kBar, PBM_SETRANGE32, 0, kProgressRange);
    // m_shownPermille starts at -1, outside 0 to 1000, so this first call writes the percentage
    // even when it is 0.
    Refresh();
    SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
    // Stored before the event is set, so the constructor, which waits for m_shown, returns with
    // Window() already valid.
    m_owner.m_window.store(window);
    SetEvent(m_owner.m_shown.Get());
    return true;
  }

  bool OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) override {
    switch (message) {
      case WM_TIMER:
        if (wParam != kRefreshTimer) return false;
        Refresh();
        result = 0;
        return true;
      case WM_COMMAND:
        // Cancel, Escape and the close box.
        if (LOWORD(wParam) != kCancel) return false;
        AskToCancel();
        result = 0;
        return true;
      case kCloseMessage:
        // A question still open goes as its No.
        if (m_asking) EndDialogsOfThread(GetCurrentThreadId(), IDNO);
        KillTimer(Window(), kRefreshTimer);
        RemovePropW(Window(), kProgressWindowProperty);
        End(0);
        result = 0;
        return true;
      default:
        return false;
    }
  }

 private:
  // Writes only what differs from the last values shown, so ten calls a second do not redraw
  // unchanged controls.
  void Refresh() {
    const HWND window = Window();
    const int step = m_owner.m_step.load();
    if (step != m_shownStep) {
      m_shownStep = step;
      SetDlgItemTextW(window, kStep, WinText(ProgressStepText(static_cast<InstallStep>(step))));
    }
    const int permille = m_owner.m_permille.load();
    if (permille != m_shownPermille) {
      m_shownPermille = permille;
      SendDlgItemMessageW(window, kBar, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
      SetDlgItemTextW(window, kPercent, WinText(ProgressPercentText(permille)));
    }
  }

  void AskToCancel() {
    // BeginQuestion comes last because it resets the event checkpoints wait for; once it has
    // returned true, EndQuestion must follow or the run would stay blocked.
    if (m_asking || m_owner.CancelRequested() || !m_owner.BeginQuestion()) return;
    m_asking = true;
    int answer = IDNO;
    // An exception counts as No, and so does a box that could not be shown (-1), so EndQuestion is
    // reached either way.
    try {
      answer = ShowMsgBox(Window(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, kCancelQuestion, m_owner.m_title);
    } catch (...) {
      answer = IDNO;
    }
    m_asking = false;
    const bool confirmed = answer == IDYES;
    if (confirmed) {
      EnableWindow(GetDlgItem(Window(), kCancel), FALSE);
      m_owner.m_step.store(static_cast<int>(InstallStep::kCanceling));
      // Done now instead of at the next timer tick, because EndQuestion runs the cancel action on
      // this thread and holds up its messages.
      Refresh();
    }
    m_owner.EndQuestion(confirmed);
  }

  ProgressWindow& m_owner;
  bool m_asking = false;
  int m_shownStep = -1;
  int m_shownPermille = -1;
};

ProgressWindow::ProgressWindow(std::u16string_view title, std::function<void()> endRun)
    : m_title(title), m_endRun(std::move(endRun)) {
  InitializeCriticalSection(&m_lock);
  // Both events are manual-reset, so a set event lets every later wait pass. m_noQuestion starts
  // set, as no question is open yet; m_shown starts unset.
  m_noQuestion.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  m_shown.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_noQuestion || !m_shown) return;
  m_thread.Reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
  if (!m_thread) return;
  // The thread is waited for as well: if the dialog fails to show, it ends without setting
  // m_shown.
  const HANDLE waits[] = {m_shown.Get(), m_thread.Get()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
}

ProgressWindow::~ProgressWindow() {
  // Must come first, since the thread still takes m_lock on its way out.
  Close();
  DeleteCriticalSection(&m_lock);
}

DWORD WINAPI ProgressWindow::ThreadMain(void* param) noexcept {
  auto& self = *static_cast<ProgressWindow*>(param);
  try {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    // Without the bar's class the window fails to show, and the run goes on without it.
    const auto initialise = ZARoz::TryLookUp<ZARoz::DelayLoadComctl32Dll>(&ZARoz::Comctl32Dll::InitCommonControlsEx);
    if (initialise != nullptr) initialise(&controls);
    Dialog dialog(self);
    dialog.Run();
  } catch (...) {
    // The installation goes on without its window.
  }
  self.m_window.store(nullptr);
  {
    // Set before the event below: BeginQuestion tests m_closing under the same lock, so it can no
    // longer reset the event afterwards.
    Lock lock(self.m_lock);
    self.m_closing = true;
  }
  // Whatever happened to a question, the run does not wait for it any longer.
  SetEvent(self.m_noQuestion.Get());
  return 0;
}

bool ProgressWindow::BeginQuestion() {
  // Test and reset share one lock, so no question can begin after another thread has set
  // m_closing.
  Lock lock(m_lock);
  if (m_closing) return false;
  ResetEvent(m_noQuestion.Get());
  return true;
}

void ProgressWindow::EndQuestion(bool confirmed) {
  std::function<void()> action;
  {
    Lock lock(m_lock);
    if (confirmed) {
      // Set before the event, so a checkpoint that wakes up sees the cancellation. The action is
      // copied under the lock but called outside it, so it may itself use methods that take the
      // lock.
      m_canceled.store(true);
      action = m_cancelAction;
    }
  }
  SetEvent(m_noQuestion.Get());
  if (!action) return;
  try {
    action();
  } catch (...) {
    // The checkpoints stop the run all the same.
  }
}

void ProgressWindow::SetCancelAction(std::function<void()> action) {
  Lock lock(m_lock);
  m_cancelAction = std::move(action);
}

void ProgressWindow::EnterStep(InstallStep step) {
  // After a confirmed Cancel the window keeps showing kCanceling, whatever steps the run still
  // enters.
  if (!m_canceled.load()) m_step.store(static_cast<int>(step));
}

void ProgressWindow::Advance(std::uint64_t done, std::uint64_t total) {
  m_permille.store(ProgressPermille(done, total));
  Checkpoint();
}

void ProgressWindow::Checkpoint() {
  if (m_noQuestion) WaitForSingleObject(m_noQuestion.Get(), INFINITE);
  if (!m_canceled.load()) return;
  m_endRun();
  // An end that returned would let a canceled run go on.
  throw WStrException(u"The canceled run was not ended.");
}

void ProgressWindow::Finish() {
  {
    // Closing is marked before the checkpoint, so a question already open is waited for and none
    // can follow it. If the answer was Yes, Checkpoint throws and the destructor closes the
    // window.
    Lock lock(m_lock);
    m_closing = true;
  }
  Checkpoint();
  Close();
}

void ProgressWindow::Close() noexcept {
  {
    Lock lock(m_lock);
    m_closing = true;
  }
  // Empty when no thread was started or an earlier Close has finished, so the destructor may call
  // this again after Finish. It must not run on the window's thread, which would wait for itself.
  if (!m_thread) return;
  // Posted again until the thread has ended: a window still starting takes it on its next turn.
  for (;;) {
    const HWND window = m_window.load();
    if (window != nullptr) PostMessageW(window, kCloseMessage, 0, 0);
    if (WaitForSingleObject(m_thread.Get(), 200) != WAIT_TIMEOUT) break;
  }
  m_thread.Reset();
}

}  // namespace kesto
