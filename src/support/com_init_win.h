#pragma once

#include <windows.h>

#include "support/call_object.h"

namespace ZARoz {

// Initialises COM on the calling thread (CoInitializeEx) and uninitialises it when the object
// ends. A failure raises ComBaseExceptionEx with the text
// "CoInitializeEx() failed: COM error 0x80010106: ...".
class CComInit : public CComBase<true> {
 public:
  explicit CComInit(DWORD coInit);
  ~CComInit() override;
  CComInit(const CComInit&) = delete;
  CComInit& operator=(const CComInit&) = delete;
};

}  // namespace ZARoz
