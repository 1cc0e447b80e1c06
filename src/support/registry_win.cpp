/*
 * Carries out the steps of the registry call objects, with the registry reached through a
 * replaceable RegistryCalls. A constructor stores the root and subkey; one of the open steps or
 * Create then obtains a handle, which TakeKey stores in m_key, and the value steps work on that
 * handle. Each step hands a failure to Fail, which raises or records it, and the steps after a
 * recorded failure return at once. m_typeOrDisposition is shared: QueryValue leaves the value's
 * type there and ReadString decides by it whether to expand.
 */
#include "support/registry_win.h"

#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"
#include "support/win_text_win.h"
#include "support/windows_6_win.h"
#include "support/wow64_redirection_win.h"

namespace ZARoz {
namespace {

// The subkey as the open calls take it: null when empty.
const wchar_t* SubkeyOrNull(const ncstring& subkey) { return subkey.empty() ? nullptr : WinText(subkey); }

// Adds nothing, because the base class's own methods already make the system calls.
class SystemRegistryCalls final : public RegistryCalls {};

}  // namespace

bool RegistryCalls::IsUnderWow64() const { return IsProcessUnderWow64(); }

// The qualifier matters: the bare name would find this method again and recurse without end.
bool RegistryCalls::IsWindows6OrLater() const { return ZARoz::IsWindows6OrLater(); }

LSTATUS RegistryCalls::OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const {
  return RegOpenKeyExW(root, subkey, 0, access, key);
}

LSTATUS RegistryCalls::OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key,
                                         HANDLE transaction) const {
  return DelayLoadAdvapi32Dll::Get().dll.RegOpenKeyTransactedW(root, subkey, 0, access, key, transaction, nullptr);
}

LSTATUS RegistryCalls::CreateKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, DWORD* disposition) const {
  // The key is stored permanently (non-volatile), and the null security attributes give it default
  // security and a handle that child processes do not inherit.
  return RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key, disposition);
}

LSTATUS RegistryCalls::QueryValueEx(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const {
  return RegQueryValueExW(key, name, nullptr, type, data, size);
}

LSTATUS RegistryCalls::SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const {
  return RegSetValueExW(key, name, 0, type, data, size);
}

LSTATUS RegistryCalls::DeleteValue(HKEY key, LPCWSTR name) const { return RegDeleteValueW(key, name); }

LSTATUS RegistryCalls::DeleteKey(HKEY root, LPCWSTR subkey, REGSAM view) const {
  if (view != 0) {
    LSTATUS(WINAPI * deleteKeyEx)(HKEY, LPCWSTR, REGSAM, DWORD) = nullptr;
    // A library that fails to load and a function that is missing both leave deleteKeyEx null, so
    // both reach the plain call, which takes no view.
    try {
      deleteKeyEx = DelayLoadAdvapi32Dll::Get().dll.RegDeleteKeyExW.TryGet();
    } catch (const kesto::WException&) {
      // The library could not be loaded: the plain call below still works.
    }
    if (deleteKeyEx != nullptr) return deleteKeyEx(root, subkey, view, 0);
  }
  return RegDeleteKeyW(root, subkey);
}

LSTATUS RegistryCalls::CloseKey(HKEY key) const { return RegCloseKey(key); }

DWORD RegistryCalls::ExpandEnvironment(LPCWSTR text, LPWSTR buffer, DWORD size) const {
  return ExpandEnvironmentStringsW(text, buffer, size);
}

const RegistryCalls& RegistryCalls::System() {
  // Built on first use and kept until the program ends, so objects that use the default calls can
  // hold a reference to it.
  static const SystemRegistryCalls calls;
  return calls;
}

HKEY RootKeyHandle(RegRoot root) {
  switch (root) {
    case RegRoot::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegRoot::kCurrentConfig:
      return HKEY_CURRENT_CONFIG;
    case RegRoot::kCurrentUser:
      return HKEY_CURRENT_USER;
    case RegRoot::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegRoot::kUsers:
      return HKEY_USERS;
    case RegRoot::kPerformanceData:
      return HKEY_PERFORMANCE_DATA;
    case RegRoot::kDynData:
      return HKEY_DYN_DATA;
    // A root that was not recognised leaves the switch and yields null.
    case RegRoot::kNone:
      break;
  }
  return nullptr;
}

// The handle passed in serves only as the root. m_open stays false, so the destructor does not
// close it; it remains the caller's and must be open when the open step runs.
template <bool Throw>
CReg<Throw>::CReg(HKEY openKey, kesto::SeamRef<RegistryCalls> calls)
    : m_calls(calls), m_root(openKey), m_underWow64(calls->IsUnderWow64()) {}

template <bool Throw>
CReg<Throw>::CReg(RegHklmSubkey subkey, kesto::SeamRef<RegistryCalls> calls)
    : m_calls(calls), m_root(HKEY_LOCAL_MACHINE), m_subkey(subkey.subkey), m_underWow64(calls->IsUnderWow64()) {}

template <bool Throw>
CReg<Throw>::CReg(RegKeyPath path, kesto::SeamRef<RegistryCalls> calls)
    : m_calls(calls), m_underWow64(calls->IsUnderWow64()) {
  const KeyPath parsed = ParseKeyPath(path.path);
  // An unknown root name is not reported here: m_root becomes null, and the failure appears when
  // the key is opened or created.
  m_root = RootKeyHandle(parsed.root);
  m_subkey = parsed.subkey;
}

// When a step throws inside a subclass constructor, this base is already complete, so its
// destructor still runs and closes the key. A handle given away by ReleaseKey has m_open false and
// is left alone.
template <bool Throw>
CReg<Throw>::~CReg() {
  if (m_open) {
    kesto::LastErrorKeeper keep;
    m_calls->CloseKey(m_key);
  }
}

// Called only after a successful open or create, so a failed second attempt keeps the earlier key,
// and a successful one closes it before replacing it.
template <bool Throw>
void CReg<Throw>::TakeKey(HKEY key) {
  if (m_open) m_calls->CloseKey(m_key);
  m_key = key;
  m_open = true;
}

template <bool Throw>
void CReg<Throw>::Open(std::uint32_t view, REGSAM access, HANDLE transaction) {
  if (this->Failed()) return;
  // Under WOW64, view 2 with KEY_QUERY_VALUE gives 0x1 | 0x200 = 0x201; in other processes the
  // mask stays as given.
  access |= RegViewAccessBits(view, m_underWow64);
  HKEY key = nullptr;
  if (transaction != nullptr && transaction != INVALID_HANDLE_VALUE) {
    // The transacted open exists from Windows Vista on. Testing first turns its absence into an
    // ordinary failure that the recording variant can keep, where the lookup itself would raise an
    // exception.
    if (!m_calls->IsWindows6OrLater()) return Fail(ERROR_NOT_SUPPORTED, u"RegOpenKeyTransactedW()");
    const LSTATUS status = m_calls->OpenKeyTransacted(m_root, SubkeyOrNull(m_subkey), access, &key, transaction);
    if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegOpenKeyTransactedW()");
  } else {
    const LSTATUS status = m_calls->OpenKeyEx(m_root, SubkeyOrNull(m_subkey), access, &key);
    if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegOpenKeyExW()");
  }
  TakeKey(key);
}

template <bool Throw>
void CReg<Throw>::OpenForQuery() {
  if (this->Failed()) return;
  HKEY key = nullptr;
  // The same view as in Create, so a value written under a key made there is found again by this
  // open.
  const REGSAM access = KEY_QUERY_VALUE | (m_underWow64 ? KEY_WOW64_32KEY : 0);
  const LSTATUS status = m_calls->OpenKeyEx(m_root, SubkeyOrNull(m_subkey), access, &key);
  if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegOpenKeyExW()");
  TakeKey(key);
}

template <bool Throw>
void CReg<Throw>::OpenForSetting() {
  if (this->Failed()) return;
  HKEY key = nullptr;
  // No view bits are added here, unlike in OpenForQuery and Create.
  const LSTATUS status = m_calls->OpenKeyEx(m_root, SubkeyOrNull(m_subkey), KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegOpenKeyExW()");
  TakeKey(key);
  // An open never creates a key, so IsNewlyCreated() is false afterwards.
  m_typeOrDisposition = REG_OPENED_EXISTING_KEY;
}

template <bool Throw>
void CReg<Throw>::Create() {
  if (this->Failed()) return;
  HKEY key = nullptr;
  DWORD disposition = 0;
  const REGSAM access = KEY_SET_VALUE | (m_underWow64 ? KEY_WOW64_32KEY : 0);
  // RegCreateKeyExW does not accept a null subkey as the open calls do, so an empty one is passed
  // as empty text.
  const LSTATUS status = m_calls->CreateKeyEx(m_root, WinText(m_subkey), access, &key, &disposition);
  if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegCreateKeyExW()");
  TakeKey(key);
  m_typeOrDisposition = disposition;
}

// Reads in two calls: the first, without a buffer, gives the type and the size in bytes, the
// second fetches the data. A caller that accepts a single type passes it twice. An empty name
// means the key's default value.
template <bool Throw>
void CReg<Throw>::QueryValue(std::u16string_view name, DWORD typeA, DWORD typeB, datavect<std::uint8_t>& data) {
  if (this->Failed()) return;
  const ncstring valueName(name);
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = m_calls->QueryValueEx(m_key, WinText(valueName), &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegQueryValueExW()");
  // Stored before the type check, so after a recorded mismatch the caller can still see which type
  // was found.
  m_typeOrDisposition = type;
  if (type != typeA && type != typeB) return Fail(ERROR_INVALID_DATATYPE, u"RegQueryValueExW()");
  datavect<std::uint8_t> buffer(size);
  // On entry size is the buffer's capacity, on return the bytes written. A value that has grown
  // since the first call fails with ERROR_MORE_DATA and is not retried.
  status = m_calls->QueryValueEx(m_key, WinText(valueName), &type, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(status), u"RegQueryKeyEx()");
  m_typeOrDisposition = type;
  // A value that shrank between the calls, say from 20 bytes to 12, must not keep 8 unused bytes
  // at its end.
  if (size < buffer.size()) buffer.resize(size);
  data = std::move(buffer);
}

template <bool Throw>
void CReg<Throw>::ReadString(std::u16string_view name, ncstring& text) {
  datavect<std::uint8_t> data;
  QueryValue(name, REG_SZ, REG_EXPAND_SZ, data);
  // In the recording variant QueryValue returns normally after a failure. Without this test the
  // empty data would decode as an empty text and overwrite the caller's.
  if (this->Failed()) return;
  ncstring stored;
  if (const std::uint32_t error = DecodeRegString(data.data(), data.size(), stored); error != 0) {
    return Fail(error, u"RegQueryValueExW()");
  }
  if (m_typeOrDisposition == REG_EXPAND_SZ && !stored.empty()) {
    // Asks for the length first; the count is in characters and includes the terminating null.
    const DWORD needed = m_calls->ExpandEnvironment(WinText(stored), nullptr, 0);
    if (needed == 0) return Fail(GetLastError(), u"ExpandEnvironmentStringsW()");
    // With needed = 10 the buffer has 12 zero-filled units and the call is told of 11, so the last
    // unit stays null and always ends the text.
    datavect<char16_t> expanded(static_cast<std::size_t>(needed) + 2);
    if (m_calls->ExpandEnvironment(WinText(stored), kesto::WinBuffer(expanded.data()), needed + 1) == 0) {
      return Fail(GetLastError(), u"ExpandEnvironmentStringsW()");
    }
    stored = ncstring(expanded.data());
  }
  text = std::move(stored);
}

template <bool Throw>
void CReg<Throw>::ReadMultiString(std::u16string_view name, ncvector<ncstring>& list) {
  datavect<std::uint8_t> data;
  QueryValue(name, REG_MULTI_SZ, REG_MULTI_SZ, data);
  if (this->Failed()) return;
  // The list can be passed straight in, because the decoder leaves it alone when it refuses the
  // data.
  if (const std::uint32_t error = DecodeMultiString(data.data(), data.size(), list); error != 0) {
    return Fail(error, u"RegQueryValueExW()");
  }
}

// Stores the bytes exactly as given, so size is in bytes and must count any terminator the type
// requires. The key must have been opened with KEY_SET_VALUE.
template <bool Throw>
void CReg<Throw>::SetValue(DWORD type, const void* data, DWORD size, std::u16string_view name) {
  if (this->Failed()) return;
  const ncstring valueName(name);
  const LSTATUS status = m_calls->SetValueEx(m_key, WinText(valueName), type, static_cast<const BYTE*>(data), size);
  if (status != ERROR_SUCCESS) Fail(static_cast<std::uint32_t>(status), u"RegSetValueExW()");
}

template <bool Throw>
void CReg<Throw>::WriteString(std::u16string_view name, std::u16string_view text) {
  if (this->Failed()) return;
  // The view need not end in a null; the copy supplies one. "abc" is then written as (3 + 1) * 2 =
  // 8 bytes.
  const ncstring copy(text);
  SetValue(REG_SZ, copy.c_str(), static_cast<DWORD>((copy.size() + 1) * sizeof(char16_t)), name);
}

template <bool Throw>
void CReg<Throw>::WriteMultiString(const ncvector<ncstring>& list, std::u16string_view name) {
  if (this->Failed()) return;
  const datavect<std::uint8_t> data = EncodeMultiString(list);
  SetValue(REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()), name);
}

template <bool Throw>
void CReg<Throw>::DeleteValueStep(std::u16string_view name) {
  if (this->Failed()) return;
  const ncstring valueName(name);
  const LSTATUS status = m_calls->DeleteValue(m_key, WinText(valueName));
  if (status != ERROR_SUCCESS) Fail(static_cast<std::uint32_t>(status), u"RegDeleteValueW()");
}

// The header declares both variants as extern templates, so the member definitions can stay in
// this source; without these two lines their users would not link.
template class CReg<true>;
template class CReg<false>;

}  // namespace ZARoz
