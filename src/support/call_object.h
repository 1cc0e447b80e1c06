#pragma once

// The base of every Windows call wrapper of the ZARoz library. A wrapper performs its call(s) in
// its constructor and keeps the failed call's name and error code. The throwing variant raises an
// exception built from the wrapper at the first failure; the recording variant only keeps it, and
// once a failure is recorded the wrapper performs no further calls.

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "support/base_exception.h"
#include "support/error_text.h"
#include "support/nc_string.h"
#include "support/number_text.h"

namespace ZARoz {

using kesto::ncstring;

template <class Code, bool Throw>
class CBase {
 public:
  using code_type = Code;
  static constexpr bool kThrows = Throw;

  virtual ~CBase() = default;

  // The error code is 0.
  virtual bool Succeeded() const { return m_errorCode == 0; }
  virtual bool Failed() const { return !Succeeded(); }
  // The failed call, e.g. "RegOpenKeyExW()"; empty until a failure was recorded.
  virtual const ncstring& CallName() const { return m_callName; }
  virtual Code ErrorCode() const { return m_errorCode; }
  // The text for the code; a base that knows its kind of code (Windows, COM) overrides it.
  virtual const ncstring& ErrorDescription() const { return m_description; }
  // Appended to failure texts when not empty.
  virtual const ncstring& ExtendedInfo() const { return m_extendedInfo; }
  // Takes the other object's error code, and its call name when this one has none yet.
  virtual void CopyError(const CBase& other) {
    if (m_callName.empty()) m_callName = other.CallName();
    m_errorCode = other.ErrorCode();
    ForgetTexts();
  }
  // "Windows", "COM"; none here: a base for a kind of code names it.
  virtual ncstring ErrorKind() const { return {}; }
  // Up to 99999 in decimal, larger codes as "0x" and exactly 8 upper-case digits.
  virtual ncstring FormatErrorCode() const {
    const auto code = static_cast<std::uint32_t>(m_errorCode);
    if (code <= 99999) return kesto::DecimalText(code);
    return u"0x" + kesto::HexText(code, 8);
  }
  virtual ncstring SuccessText() const { return CallName() + u" succeeded."; }
  // "RegOpenKeyExW() failed: Windows error 2: The system cannot find the file specified."
  virtual const ncstring& FailureText() const {
    if (!m_failureTextCached) {
      ncstring text = CallName();
      text += u" failed: ";
      const ncstring kind = ErrorKind();
      if (!kind.empty()) {
        text += kind;
        text += u" error ";
      } else {
        text += u"error code ";
      }
      text += FormatErrorCode();
      const ncstring& description = ErrorDescription();
      if (!description.empty()) {
        text += u": ";
        text += description;
      } else {
        text += u".";
      }
      if (!ExtendedInfo().empty()) {
        text += u" Extended info: ";
        text += ExtendedInfo();
      }
      m_failureText = std::move(text);
      m_failureTextCached = true;
    }
    return m_failureText;
  }

 protected:
  CBase() = default;
  CBase(const CBase&) = default;
  CBase& operator=(const CBase&) = default;

  // Records a failure (or clears it with code 0) under the given call name.
  void SetError(Code code, std::u16string_view callName) {
    m_errorCode = code;
    m_callName = callName;
    ForgetTexts();
  }
  void SetExtendedInfo(std::u16string_view info) {
    m_extendedInfo = info;
    ForgetTexts();
  }

  // Records the failure; the throwing variant then raises Ex built from this object.
  template <class Ex>
  void Fail(Code code, std::u16string_view callName) {
    SetError(code, callName);
    if constexpr (Throw) throw Ex(*this);
  }

  // Raises Ex from this object when it holds a failure and the variant throws.
  template <class Ex>
  void RaiseIfFailed() const {
    if constexpr (Throw) {
      if (Failed()) throw Ex(*this);
    }
  }

  // For the ErrorDescription override of a derived base: its cached text.
  ncstring& DescriptionCache() const { return m_description; }
  bool& DescriptionCached() const { return m_descriptionCached; }

 private:
  void ForgetTexts() {
    m_descriptionCached = false;
    m_failureTextCached = false;
  }

  Code m_errorCode = 0;
  ncstring m_callName;
  ncstring m_extendedInfo;
  mutable ncstring m_description;
  mutable bool m_descriptionCached = false;
  mutable ncstring m_failureText;
  mutable bool m_failureTextCached = false;
};

// A wrapper of Windows calls: unsigned 32-bit error codes of kind "Windows".
template <bool Throw>
class CWinApiBase : public CBase<std::uint32_t, Throw> {
  using Base = CBase<std::uint32_t, Throw>;

 public:
  const ncstring& ErrorDescription() const override {
    if (!this->DescriptionCached()) {
      this->DescriptionCache() = kesto::DescribeError(kesto::kErrorKindWindows, this->ErrorCode());
      this->DescriptionCached() = true;
    }
    return this->DescriptionCache();
  }
  ncstring ErrorKind() const override { return u"Windows"; }

 protected:
  CWinApiBase() = default;
  CWinApiBase(const CWinApiBase&) = default;
  CWinApiBase& operator=(const CWinApiBase&) = default;
};

// A wrapper of COM calls: signed HRESULT values, success when not negative.
template <bool Throw>
class CComBase : public CBase<std::int32_t, Throw> {
 public:
  bool Succeeded() const override { return this->ErrorCode() >= 0; }
  const ncstring& ErrorDescription() const override {
    if (!this->DescriptionCached()) {
      this->DescriptionCache() =
          kesto::DescribeError(kesto::kErrorKindCom, static_cast<std::uint32_t>(this->ErrorCode()));
      this->DescriptionCached() = true;
    }
    return this->DescriptionCache();
  }
  ncstring ErrorKind() const override { return u"COM"; }
  ncstring FormatErrorCode() const override {
    return u"0x" + kesto::HexText(static_cast<std::uint32_t>(this->ErrorCode()), 8);
  }

 protected:
  CComBase() = default;
};

}  // namespace ZARoz
