#include "ui/dlg_box_win.h"

#include <cstring>

#include "support/datavect.h"
#include "ui/message_box_queue_win.h"
#include "ui/thread_modal_win.h"

namespace kesto {
namespace {

constexpr char kParamProperty[] = "HALVERN_DLGBOX_PARAM";

}  // namespace

bool DlgBox::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void DlgBox::End(INT_PTR result) { EndDialog(m_window, result); }

INT_PTR DlgBox::ShowModal(HWND owner, const DlgTmpl& tmpl) {
  const std::vector<std::uint16_t> words = tmpl.Build();
  datavect<std::uint32_t> aligned((words.size() + 1) / 2);  // DWORD-aligned copy
  std::memcpy(aligned.data(), words.data(), words.size() * sizeof(std::uint16_t));

  Param param;
  param.box = this;
  INT_PTR result;
  DWORD error;
  {
    ThreadModalCoordinator modal(owner);
    SetLastError(ERROR_SUCCESS);
    result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()),
                                     owner, DialogProcedure, reinterpret_cast<LPARAM>(&param));
    error = GetLastError();
  }
  m_window = nullptr;
  if (param.failure) std::rethrow_exception(param.failure);
  SetLastError(error);
  return result;
}

INT_PTR CALLBACK DlgBox::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Param* param;
  if (message == WM_INITDIALOG) {
    param = reinterpret_cast<Param*>(lParam);
    SetPropA(window, kParamProperty, param);
    param->box->m_window = window;
  } else {
    param = static_cast<Param*>(GetPropA(window, kParamProperty));
    if (param == nullptr) return FALSE;
  }
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kParamProperty);
    return FALSE;
  }
  try {
    if (message == WM_INITDIALOG) {
      MessageBoxQueue::Get().Register(window);
      return param->box->OnInitDialog() ? TRUE : FALSE;
    }
    if (message == WM_DESTROY) MessageBoxQueue::Get().Unregister(window);
    INT_PTR result = 0;
    if (param->box->OnMessage(message, wParam, lParam, result)) return result;
  } catch (...) {
    if (!param->failure) param->failure = std::current_exception();
    EndDialog(window, -1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace kesto
