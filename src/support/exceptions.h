#pragma once

// The installer's exception family. Every failure travels as a WException, whose description is
// wide text; what() gives that text in the ANSI code page.

#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "support/nc_string.h"

namespace kesto {

class WException : public std::exception {
 public:
  // The text describing the failure (not null-terminated).
  virtual std::u16string_view Description() const = 0;
  // The description converted to the ANSI code page on the first call and kept.
  const char* what() const noexcept override;

 protected:
  WException() = default;
  WException(const WException&) = default;
  WException& operator=(const WException&) = default;

 private:
  mutable ncnstring m_what;
  mutable bool m_whatConverted = false;
  mutable bool m_whatFailed = false;
};

// A failure described by a wide text copied at construction.
class WStrException : public virtual WException {
 public:
  explicit WStrException(ncstring text) : m_text(std::move(text)) {}
  std::u16string_view Description() const override { return m_text.view(); }

 private:
  ncstring m_text;
};

// A failure described by a literal text, not copied.
class WLitException : public virtual WException {
 public:
  explicit WLitException(std::u16string_view text) noexcept : m_text(text) {}
  std::u16string_view Description() const override { return m_text; }

 private:
  std::u16string_view m_text;
};

// Kinds of system error codes.
inline constexpr std::uint32_t kErrorKindWindows = 2;  // Windows error code
inline constexpr std::uint32_t kErrorKindStatus = 15;  // NTSTATUS
inline constexpr std::uint32_t kErrorKindCom = 16;     // HRESULT

// A Windows error code, NTSTATUS or HRESULT with the call that returned it.
class SystemError : public virtual WException {
 public:
  SystemError(std::uint32_t kind, std::uint64_t code, ncstring callName, ncstring extendedInfo = {})
      : m_kind(kind), m_callName(std::move(callName)), m_code(code), m_extendedInfo(std::move(extendedInfo)) {}

  std::uint32_t Kind() const noexcept { return m_kind; }
  std::uint64_t Code() const noexcept { return m_code; }
  const ncstring& CallName() const noexcept { return m_callName; }
  const ncstring& ExtendedInfo() const noexcept { return m_extendedInfo; }

  // "CreateFile(): Windows error 5: Access is denied." [+ " Extended info: " + info]
  std::u16string_view Description() const override;

 private:
  std::uint32_t m_kind;
  ncstring m_callName;
  std::uint64_t m_code;
  ncstring m_extendedInfo;
  mutable ncstring m_description;
  mutable bool m_described = false;
};

class WinApiError : public SystemError {
 public:
  explicit WinApiError(std::uint32_t code, ncstring callName = {}, ncstring extendedInfo = {})
      : SystemError(kErrorKindWindows, code, std::move(callName), std::move(extendedInfo)) {}
};

class NtStatusError : public SystemError {
 public:
  explicit NtStatusError(std::uint32_t status, ncstring callName = {}, ncstring extendedInfo = {})
      : SystemError(kErrorKindStatus, status, std::move(callName), std::move(extendedInfo)) {}
};

class ComError : public SystemError {
 public:
  explicit ComError(std::uint32_t hresult, ncstring callName = {}, ncstring extendedInfo = {})
      : SystemError(kErrorKindCom, hresult, std::move(callName), std::move(extendedInfo)) {}
};

// A failed internal-consistency check.
class EnsureFailed : public virtual WException {};

class StrEnsureFailed : public EnsureFailed, public WStrException {
 public:
  explicit StrEnsureFailed(ncstring text) : WStrException(std::move(text)) {}
};

class N2WException : public virtual WException {
 public:
  std::u16string_view Description() const override { return u"Narrow-to-wide conversion failed"; }
};

class W2NException : public virtual WException {
 public:
  std::u16string_view Description() const override { return u"Wide-to-narrow conversion failed"; }
};

// The context an operation collects while it runs: one line per step that was under way.
class OpCx {
 public:
  void AddContext(ncstring entry) { m_entries.push_back(std::move(entry)); }
  const std::vector<ncstring>& Entries() const noexcept { return m_entries; }

 private:
  std::vector<ncstring> m_entries;
};

// Set when building the text of a failure itself ran out of memory.
class NoCrtAllocFail {
 public:
  bool AllocationFailed() const noexcept { return m_allocationFailed; }

 protected:
  void SetAllocationFailed() noexcept { m_allocationFailed = true; }

 private:
  bool m_allocationFailed = false;
};

// A failure with its operation context: the message, then "\n- " and each context entry.
class OpEx : public OpCx, public NoCrtAllocFail, public virtual WException {
 public:
  explicit OpEx(ncstring message) : m_message(std::move(message)) {}
  std::u16string_view Description() const override;

 private:
  ncstring m_message;
  mutable ncstring m_description;
};

// A failure of a worker thread, carried to the thread that waits for it.
class ThreadErr : public WStrException {
 public:
  using WStrException::WStrException;
};

}  // namespace kesto
