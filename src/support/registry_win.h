#pragma once

// Registry call objects. Each performs its steps in its constructor; the throwing variant (true)
// raises RegException at the first failure, the recording variant (false) keeps the failure for
// the caller to test with Succeeded(). Keys are designated by an open key handle, by a subkey of
// HKEY_LOCAL_MACHINE or by a key path ("HKLM\Software\X"). Every buffer that held registry data
// is wiped before it is freed.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/call_object.h"
#include "support/datavect.h"
#include "support/nc_string.h"
#include "support/ncvector.h"
#include "support/registry_data.h"
#include "support/seam_ref.h"

namespace ZARoz {

// The system calls of the registry objects. Tests replace single calls (the transacted open,
// which the test platform lacks; the WOW64 and Windows version answers; failures that cannot be
// provoked for real); everything else is the system's.
class RegistryCalls {
 public:
  virtual ~RegistryCalls() = default;
  // IsWow64Process on the current process, looked up at run time; false when unavailable.
  virtual bool IsUnderWow64() const;
  virtual bool IsWindows6OrLater() const;
  virtual LSTATUS OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const;
  // RegOpenKeyTransactedW from "Advapi32.dll" (raises WinApiError when the system lacks it).
  virtual LSTATUS OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, HANDLE transaction) const;
  virtual LSTATUS CreateKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, DWORD* disposition) const;
  virtual LSTATUS QueryValueEx(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const;
  virtual LSTATUS SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const;
  virtual LSTATUS DeleteValue(HKEY key, LPCWSTR name) const;
  // Deletes root\subkey, a key without subkeys. With view bits (KEY_WOW64_32KEY or
  // KEY_WOW64_64KEY) RegDeleteKeyExW, looked up at run time as systems before Vista lack it;
  // without them, or where it is missing, RegDeleteKeyW, which in a 32-bit process already names
  // the 32-bit view.
  virtual LSTATUS DeleteKey(HKEY root, LPCWSTR subkey, REGSAM view) const;
  virtual LSTATUS CloseKey(HKEY key) const;
  // ExpandEnvironmentStringsW; 0 with the thread's last error on failure.
  virtual DWORD ExpandEnvironment(LPCWSTR text, LPWSTR buffer, DWORD size) const;

  static const RegistryCalls& System();
};

// Designations of a key by text.
struct RegKeyPath {
  std::u16string_view path;  // "ROOT\subkey"
};
struct RegHklmSubkey {
  std::u16string_view subkey;  // under HKEY_LOCAL_MACHINE
};

// The predefined key of a root; null for RegRoot::kNone.
HKEY RootKeyHandle(RegRoot root);

// The designation of one key and, once opened or created, its handle (closed by the destructor).
// A call object of one block: it keeps the calls it was given until it closes the key, so a
// temporary seam does not compile (SeamRef), in its constructors and those of its subclasses.
template <bool Throw>
class CReg : public CWinApiBase<Throw> {
 public:
  // The open key is the root and the subkey is empty: opening yields a new handle to the same key
  // (inside the same transaction when the key belongs to one).
  explicit CReg(HKEY openKey, kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System());
  explicit CReg(RegHklmSubkey subkey, kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System());
  explicit CReg(RegKeyPath path, kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System());
  ~CReg() override;
  CReg(const CReg&) = delete;
  CReg& operator=(const CReg&) = delete;

  HKEY Root() const noexcept { return m_root; }
  const ncstring& Subkey() const noexcept { return m_subkey; }
  bool UnderWow64() const noexcept { return m_underWow64; }
  bool IsOpen() const noexcept { return m_open; }
  HKEY Key() const noexcept { return m_key; }
  // After a value query: the value's type. After a create: 1 = created, 2 = existing key opened.
  // After an open for setting: 2.
  DWORD TypeOrDisposition() const noexcept { return m_typeOrDisposition; }
  // The key was newly created by this object.
  bool IsNewlyCreated() const noexcept { return m_open && m_typeOrDisposition == REG_CREATED_NEW_KEY; }
  // Hands the open key to the caller, who closes it (a UniqueKey holds it); this object no longer
  // does.
  // Null when no key is open.
  HKEY ReleaseKey() noexcept {
    if (!m_open) return nullptr;
    m_open = false;
    HKEY key = m_key;
    m_key = nullptr;
    return key;
  }

 protected:
  // The single steps; each does nothing once a failure is recorded.
  void Open(std::uint32_t view, REGSAM access, HANDLE transaction);
  void OpenForQuery();
  void OpenForSetting();
  void Create();
  void QueryValue(std::u16string_view name, DWORD typeA, DWORD typeB, datavect<std::uint8_t>& data);
  void ReadString(std::u16string_view name, ncstring& text);
  void ReadMultiString(std::u16string_view name, ncvector<ncstring>& list);
  void SetValue(DWORD type, const void* data, DWORD size, std::u16string_view name);
  void WriteString(std::u16string_view name, std::u16string_view text);
  void WriteMultiString(const ncvector<ncstring>& list, std::u16string_view name);
  void DeleteValueStep(std::u16string_view name);

  const RegistryCalls& Calls() const noexcept { return m_calls; }

 private:
  void TakeKey(HKEY key);
  void Fail(std::uint32_t code, std::u16string_view callName) {
    this->template CBase<std::uint32_t, Throw>::template Fail<RegException>(code, callName);
  }

  kesto::SeamRef<RegistryCalls> m_calls;
  HKEY m_root = nullptr;
  ncstring m_subkey;
  bool m_underWow64 = false;
  bool m_open = false;
  HKEY m_key = nullptr;
  DWORD m_typeOrDisposition = 0;
};

template <bool Throw>
class CRegOpen : public CReg<Throw> {
 public:
  using CReg<Throw>::CReg;
  // Opens with the view's bits added to the access mask, transacted when a transaction handle
  // (neither 0 nor -1) is given. Throwing variant.
  template <class Designation>
  CRegOpen(Designation key, std::uint32_t view, REGSAM access, HANDLE transaction = nullptr,
           kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CReg<Throw>(key, calls) {
    this->Open(view, access, transaction);
  }
};

// Reads a string value (REG_SZ as stored, REG_EXPAND_SZ expanded) or a multi-string value.
template <bool Throw>
class CRegRead : public CRegOpen<Throw> {
 public:
  // Throwing: opens (view, KEY_QUERY_VALUE) and reads a string.
  CRegRead(std::uint32_t view, RegKeyPath path, std::u16string_view valueName, ncstring& text,
           kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
    requires Throw
      : CRegOpen<Throw>(path, calls) {
    this->Open(view, KEY_QUERY_VALUE, nullptr);
    this->ReadString(valueName, text);
  }
  CRegRead(RegHklmSubkey subkey, std::uint32_t view, std::u16string_view valueName, ncstring& text,
           kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
    requires Throw
      : CRegOpen<Throw>(subkey, calls) {
    this->Open(view, KEY_QUERY_VALUE, nullptr);
    this->ReadString(valueName, text);
  }
  // Throwing, on an open key: reads a multi-string.
  CRegRead(HKEY openKey, std::u16string_view valueName, ncvector<ncstring>& list,
           kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
    requires Throw
      : CRegOpen<Throw>(openKey, calls) {
    this->Open(kRegViewDefault, KEY_QUERY_VALUE, nullptr);
    this->ReadMultiString(valueName, list);
  }
  // Recording: opens for querying (the 32-bit view under WOW64) and reads a string; the caller
  // tests Succeeded().
  CRegRead(RegKeyPath path, std::u16string_view valueName, ncstring& text,
           kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
    requires(!Throw)
      : CRegOpen<Throw>(path, calls) {
    this->OpenForQuery();
    this->ReadString(valueName, text);
  }
};

template <bool Throw>
class CRegCreate : public CReg<Throw> {
 public:
  // Creates (or opens) the key for setting values; under WOW64 always in the 32-bit view.
  template <class Designation>
  explicit CRegCreate(Designation key, kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CReg<Throw>(key, calls) {
    this->Create();
  }

 protected:
  struct NoStep {};
  template <class Designation>
  CRegCreate(Designation key, NoStep, kesto::SeamRef<RegistryCalls> calls) : CReg<Throw>(key, calls) {}
};

template <bool Throw>
class CRegWrite : public CRegCreate<Throw> {
  using NoStep = typename CRegCreate<Throw>::NoStep;

 public:
  // Creates the key and sets a REG_SZ value (terminator included). IsNewlyCreated() then tells
  // whether the key was new.
  CRegWrite(RegHklmSubkey subkey, std::u16string_view valueName, std::u16string_view text,
            kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CRegCreate<Throw>(subkey, calls) {
    this->WriteString(valueName, text);
  }
  CRegWrite(RegKeyPath path, std::u16string_view valueName, std::u16string_view text,
            kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CRegCreate<Throw>(path, calls) {
    this->WriteString(valueName, text);
  }
  // Opens the key for setting and sets a REG_DWORD value.
  CRegWrite(HKEY openKey, std::u16string_view valueName, std::uint32_t number,
            kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CRegCreate<Throw>(openKey, NoStep{}, calls) {
    this->OpenForSetting();
    this->SetValue(REG_DWORD, &number, sizeof(number), valueName);
  }
  // Opens the key for setting and writes a multi-string value.
  CRegWrite(HKEY openKey, std::u16string_view valueName, const ncvector<ncstring>& list,
            kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CRegCreate<Throw>(openKey, NoStep{}, calls) {
    this->OpenForSetting();
    this->WriteMultiString(list, valueName);
  }
};

template <bool Throw>
class CRegDeleteValue : public CRegOpen<Throw> {
 public:
  // Opens the key (KEY_SET_VALUE) and deletes the value; a value that does not exist fails with 2.
  CRegDeleteValue(HKEY openKey, std::u16string_view valueName,
                  kesto::SeamRef<RegistryCalls> calls = RegistryCalls::System())
      : CRegOpen<Throw>(openKey, calls) {
    this->Open(kRegViewDefault, KEY_SET_VALUE, nullptr);
    this->DeleteValueStep(valueName);
  }
};

extern template class CReg<true>;
extern template class CReg<false>;

}  // namespace ZARoz
