/*
 * Checks that LoadResourceBytes hands out a resource's bytes in place and turns the failure of any
 * of its four Windows calls into an error with that call's name and code. The first tests use
 * resources linked into the test program. The last one passes a table of static fakes, chooses
 * which call fails, and compares both the error text and the number of calls made. The fakes share
 * static state, so each round sets it before loading.
 */
#include "payload/resource_bytes_win.h"

#include <gtest/gtest.h>

#include <string>

#include "payload_test_support.h"
#include "support/error_text.h"

namespace kesto {
namespace {

using testing::FailureOf;

// Resources of this test program (test_resources.rc).
constexpr unsigned kTextResource = 7001;
constexpr unsigned kEmptyResource = 7002;

std::u16string Expected(std::u16string_view call, DWORD code) {
  return std::u16string(call) + u" failed: " + std::u16string(DescribeErrorWithCode(kErrorKindWindows, code, {}).view());
}

TEST(ResourceBytes, LoadsInPlace) {
  const std::span<const std::uint8_t> bytes = LoadResourceBytes(nullptr, kTextResource, L"BINARY");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Kesto test resource");
  // Used in place: the same bytes on a second load.
  EXPECT_EQ(LoadResourceBytes(nullptr, kTextResource, L"BINARY").data(), bytes.data());
}

TEST(ResourceBytes, RealFailures) {
  // The type BINARY exists but number 7999 does not, hence the name error; the next check reverses
  // this with a valid number under an unknown type.
  EXPECT_EQ(FailureOf([] { LoadResourceBytes(nullptr, 7999, L"BINARY"); }),
            Expected(u"FindResourceW()", ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FailureOf([] { LoadResourceBytes(nullptr, kTextResource, L"NOSUCHTYPE"); }),
            Expected(u"FindResourceW()", ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A resource of 0 bytes is refused like a failed SizeofResource.
  EXPECT_TRUE(FailureOf([] { LoadResourceBytes(nullptr, kEmptyResource, L"BINARY"); })
                  .starts_with(u"SizeofResource() failed: Windows error "));
}

// Each of the four calls failing in turn, with the last error it leaves.
struct FakeResources {
  // Position of the call that fails, counted from 1 in the order Find, Load, Lock, Size; 0 lets
  // all four succeed.
  static inline int failing = 0;
  static inline int calls = 0;
  static inline std::uint8_t data[4] = {1, 2, 3, 4};

  static HRSRC WINAPI Find(HMODULE, LPCWSTR, LPCWSTR) {
    ++calls;
    // Each fake leaves its own code even on success, so an error read after a later call would
    // show the wrong one.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return failing == 1 ? nullptr : reinterpret_cast<HRSRC>(0x10);
  }
  static HGLOBAL WINAPI Load(HMODULE, HRSRC) {
    ++calls;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failing == 2 ? nullptr : reinterpret_cast<HGLOBAL>(0x20);
  }
  static LPVOID WINAPI Lock(HGLOBAL) {
    ++calls;
    SetLastError(ERROR_INVALID_HANDLE);
    return failing == 3 ? nullptr : data;
  }
  static DWORD WINAPI Size(HMODULE, HRSRC) {
    ++calls;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return failing == 4 ? 0 : sizeof(data);
  }
};

TEST(ResourceBytes, EachCallsFailure) {
  const ResourceCalls fake{&FakeResources::Find, &FakeResources::Load, &FakeResources::Lock, &FakeResources::Size};
  const std::u16string expected[] = {
      Expected(u"FindResourceW()", ERROR_RESOURCE_NAME_NOT_FOUND),
      Expected(u"LoadResource()", ERROR_NOT_ENOUGH_MEMORY),
      Expected(u"LockResource()", ERROR_INVALID_HANDLE),
      Expected(u"SizeofResource()", ERROR_RESOURCE_DATA_NOT_FOUND),
  };
  for (int failing = 1; failing <= 4; ++failing) {
    FakeResources::failing = failing;
    FakeResources::calls = 0;
    EXPECT_EQ(FailureOf([&] { LoadResourceBytes(nullptr, 130, L"BINARY", fake); }), expected[failing - 1]);
    // With failing = 2, Find and Load have run and the count must stay at 2.
    EXPECT_EQ(FakeResources::calls, failing) << "calls after the failing one";
  }
  FakeResources::failing = 0;
  const std::span<const std::uint8_t> bytes = LoadResourceBytes(nullptr, 130, L"BINARY", fake);
  EXPECT_EQ(bytes.data(), FakeResources::data);
  EXPECT_EQ(bytes.size(), 4u);
}

}  // namespace
}  // namespace kesto
