/*
 * Runs dialogs whose window messages go to the virtual handlers of a C++ object. The object's
 * address travels as the creation parameter to WM_INITDIALOG, where DialogProcedure stores it as a
 * window property and finds it again for later messages. An exception must not cross the system's
 * dialog code, so a modal dialog parks the first one in m_failure and RunModal rethrows it once
 * the modal call has returned.
 */
#include "ui/dlg_box_win.h"

#include <cstring>
#include <utility>

#include "support/datavect.h"
#include "ui/message_box_queue_win.h"
#include "ui/thread_modal_win.h"

namespace kesto {
namespace {

constexpr char kParamProperty[] = "HALVERN_DLGBOX_PARAM";

}  // namespace

bool DlgBox::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void DlgBox::End(INT_PTR result) { EndDialog(m_window, result); }

namespace {

// The template as DWORDs, so that it starts on the boundary the dialog manager reads it from.
datavect<std::uint32_t> AlignedTemplate(const DlgTmpl& tmpl) {
  const std::vector<std::uint16_t> words = tmpl.Build();
  // Rounds an odd word count up to a full DWORD: 5 words need 3 DWORDs.
  datavect<std::uint32_t> aligned((words.size() + 1) / 2);
  std::memcpy(aligned.data(), words.data(), words.size() * sizeof(std::uint16_t));
  return aligned;
}

}  // namespace

template <class CreateFunction>
INT_PTR DlgBox::RunModal(HWND owner, CreateFunction create) {
  m_modeless = false;
  m_failure = nullptr;
  INT_PTR result;
  DWORD error;
  {
    ThreadModalCoordinator modal(owner);
    // Cleared first so that no older error is reported, and read back inside the block, before the
    // coordinator's destructor can change it.
    SetLastError(ERROR_SUCCESS);
    result = create(reinterpret_cast<LPARAM>(this));
    error = GetLastError();
  }
  // WM_NCDESTROY clears the handle only for modeless dialogs, so the modal case does it here.
  m_window = nullptr;
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
  SetLastError(error);
  return result;
}

INT_PTR DlgBox::ShowModal(HWND owner, const DlgTmpl& tmpl) {
  const datavect<std::uint32_t> aligned = AlignedTemplate(tmpl);
  return RunModal(owner, [&](LPARAM param) {
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()),
                                   owner, DialogProcedure, param);
  });
}

INT_PTR DlgBox::ShowModal(HWND owner, HMODULE module, WORD resourceId) {
  return RunModal(owner, [&](LPARAM param) {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(resourceId), owner, DialogProcedure, param);
  });
}

bool DlgBox::CreateModeless(HWND owner, const DlgTmpl& tmpl) {
  const datavect<std::uint32_t> aligned = AlignedTemplate(tmpl);
  // Must be set before the window is created: WM_INITDIALOG arrives during that call, and the flag
  // decides how an exception from it is handled.
  m_modeless = true;
  m_failure = nullptr;
  const HWND window =
      CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), owner,
                                 DialogProcedure, reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

INT_PTR CALLBACK DlgBox::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DlgBox* box;
  if (message == WM_INITDIALOG) {
    box = reinterpret_cast<DlgBox*>(lParam);
    SetPropA(window, kParamProperty, box);
    box->m_window = window;
  } else {
    box = static_cast<DlgBox*>(GetPropA(window, kParamProperty));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when the property is not set yet.
    if (box == nullptr) return FALSE;
  }
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kParamProperty);
    if (box->m_modeless) box->m_window = nullptr;
    return FALSE;
  }
  try {
    if (message == WM_INITDIALOG) {
      MessageBoxQueue::Get().Register(window);
      return box->OnInitDialog() ? TRUE : FALSE;
    }
    if (message == WM_DESTROY) MessageBoxQueue::Get().Unregister(window);
    INT_PTR result = 0;
    if (box->OnMessage(message, wParam, lParam, result)) return result;
  } catch (...) {
    if (box->m_modeless) {
      // Sends WM_DESTROY and WM_NCDESTROY through this procedure again before it returns, so
      // m_window is null afterwards.
      DestroyWindow(window);
    } else {
      // Messages handled while the dialog closes may throw as well; the first exception is the one
      // kept.
      if (!box->m_failure) box->m_failure = std::current_exception();
      EndDialog(window, -1);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace kesto
