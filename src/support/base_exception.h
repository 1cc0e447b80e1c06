#pragma once

// Exceptions raised by the ZARoz call wrappers. A BaseExceptionEx is built from a failed wrapper:
// it copies the call name, the error code, the description and the extended info, and its text is
// the wrapper's failure text ("RegOpenKeyExW() failed: Windows error 2: ...").

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/exceptions.h"
#include "support/nc_string.h"

namespace ZARoz {

class BaseException : public kesto::WStrException {
 public:
  explicit BaseException(kesto::ncstring text) : WStrException(std::move(text)) {}
};

template <class Code>
class BaseExceptionExT : public BaseException {
 public:
  // From a failed call object of this code type.
  template <class CallObject>
    requires(!std::is_base_of_v<BaseException, CallObject>)
  explicit BaseExceptionExT(const CallObject& failed)
      : BaseException(failed.FailureText()),
        m_callName(failed.CallName()),
        m_errorCode(failed.ErrorCode()),
        m_description(failed.ErrorDescription()),
        m_extendedInfo(failed.ExtendedInfo()) {}

  const kesto::ncstring& CallName() const noexcept { return m_callName; }
  Code ErrorCode() const noexcept { return m_errorCode; }
  const kesto::ncstring& ErrorDescription() const noexcept { return m_description; }
  const kesto::ncstring& ExtendedInfo() const noexcept { return m_extendedInfo; }

 private:
  kesto::ncstring m_callName;
  Code m_errorCode;
  kesto::ncstring m_description;
  kesto::ncstring m_extendedInfo;
};

// Over Windows error codes.
using BaseExceptionEx = BaseExceptionExT<std::uint32_t>;
// Over HRESULT values.
using ComBaseExceptionEx = BaseExceptionExT<std::int32_t>;

class RegException : public BaseExceptionEx {
 public:
  using BaseExceptionEx::BaseExceptionEx;
};

class TransactionException : public BaseExceptionEx {
 public:
  using BaseExceptionEx::BaseExceptionEx;
};

class MutexException : public BaseExceptionEx {
 public:
  using BaseExceptionEx::BaseExceptionEx;
};

class WaitException : public BaseExceptionEx {
 public:
  using BaseExceptionEx::BaseExceptionEx;
};

class FileException : public BaseExceptionEx {
 public:
  using BaseExceptionEx::BaseExceptionEx;
};

class MutexAcquireTimeout : public BaseException {
 public:
  MutexAcquireTimeout() : BaseException(u"Unable to acquire exclusive access.") {}
};

class TransactionAborted : public BaseException {
 public:
  TransactionAborted() : BaseException(u"Unable to complete the transaction.") {}
};

}  // namespace ZARoz
