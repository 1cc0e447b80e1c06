#include "support/com_init_win.h"

#include <objbase.h>

namespace ZARoz {

CComInit::CComInit(DWORD coInit) {
  const HRESULT result = CoInitializeEx(nullptr, coInit);
  // S_FALSE (already initialised in this mode) is a success and is balanced like one.
  if (FAILED(result)) Fail<ComBaseExceptionEx>(static_cast<std::int32_t>(result), u"CoInitializeEx()");
}

CComInit::~CComInit() {
  if (Succeeded()) CoUninitialize();
}

}  // namespace ZARoz
