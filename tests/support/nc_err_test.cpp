/*
 * Checks an error record made of a kind, a code and a location: its mapping to a Windows error,
 * the exception raised for it, and the repair of a record that reports failure with a success
 * code. As the tests use them, kind 2 is a Windows error, 15 an NTSTATUS and 16 an HRESULT.
 */
#include "support/nc_err.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(NcErrToWin32, MapsEachKind) {
  struct Case {
    std::uint32_t kind;
    std::uint32_t code;
    std::uint32_t win32;
  };
  // Code 0 maps to 0 whatever the kind. For kinds 15 and 16 the low 16 bits count only under
  // facility 7: 0x80070005 gives 5. Another facility, or low bits of 0, gives the fallback 1627,
  // so a nonzero code never maps to 0.
  for (const Case& c : {
           Case{2, 0, 0}, Case{2, 5, 5}, Case{2, 1627, 1627},
           Case{15, 0, 0}, Case{15, 0xC0070005, 5}, Case{15, 0xC0070000, 1627}, Case{15, 0xC0000022, 1627},
           Case{15, 0x00000103, 1627},
           Case{16, 0, 0}, Case{16, 0x80070005, 5}, Case{16, 0x80040154, 1627}, Case{16, 1, 1627},
           Case{16, 0x80070000, 1627}, Case{16, 0xC0070005, 5},  // facility 7 with the severity bits set
           Case{16, 0x90070005, 1627},                           // facility 0x1007
           Case{7, 0, 0}, Case{7, 5, 1627},
       }) {
    EXPECT_EQ(NcErrToWin32(NcErr{c.kind, c.code, nullptr}), c.win32) << c.kind << " " << std::hex << c.code;
  }
}

// Each kind raises its own exception; a call that raises nothing (or another kind) fails the test.
TEST(ThrowNcErr, RaisesTheExceptionOfTheKind) {
  try {
    ThrowNcErr(NcErr{2, 5, u"SpawnChildAndWait, line 103: CreateProcessW"});
    ADD_FAILURE() << "nothing raised for a Windows error";
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), 5u);
    EXPECT_EQ(e.CallName(), u"SpawnChildAndWait, line 103: CreateProcessW");
  }
  try {
    ThrowNcErr(NcErr{15, 0xC0000022, u"here"});
    ADD_FAILURE() << "nothing raised for an NTSTATUS";
  } catch (const NtStatusError& e) {
    EXPECT_EQ(e.Code(), 0xC0000022u);
  }
  try {
    // A null location must arrive as an empty call name.
    ThrowNcErr(NcErr{16, 0x80004005, nullptr});
    ADD_FAILURE() << "nothing raised for an HRESULT";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Code(), 0x80004005u);
    EXPECT_TRUE(e.CallName().empty());
  }
  try {
    // For an unknown kind, neither the code 5 nor the location "here" reaches the exception.
    ThrowNcErr(NcErr{9, 5, u"here"});
    ADD_FAILURE() << "nothing raised for an unknown kind";
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), 1627u);
    EXPECT_EQ(e.CallName(), u"ThrowNcErr");
  }
}

TEST(NormalizeNcErrFailure, AFailureNeverReadsAsSuccess) {
  struct Case {
    NcErr in;
    std::uint32_t kind;
    std::uint32_t code;
  };
  // 0x103 as an NTSTATUS and 1 as an HRESULT are nonzero but still mean success, so they are
  // replaced like 0. An unknown kind with code 0 also has its kind changed to 2.
  for (const Case& c : {
           Case{{2, 0, nullptr}, 2, 1627}, Case{{2, 5, nullptr}, 2, 5},
           Case{{15, 0, nullptr}, 15, 0xC0000001}, Case{{15, 0x103, nullptr}, 15, 0xC0000001},
           Case{{15, 0xC0000022, nullptr}, 15, 0xC0000022},
           Case{{16, 1, nullptr}, 16, 0x80004005}, Case{{16, 0x80070005, nullptr}, 16, 0x80070005},
           Case{{9, 0, nullptr}, 2, 1627}, Case{{9, 4, nullptr}, 9, 4},
       }) {
    NcErr e = c.in;
    NormalizeNcErrFailure(e, u"place");
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(std::u16string_view(e.location), u"place");
  }
  // The code is replaced here too, but a location that is already set survives.
  NcErr located{2, 0, u"earlier"};
  NormalizeNcErrFailure(located, u"place");
  EXPECT_EQ(std::u16string_view(located.location), u"earlier");
}

}  // namespace
}  // namespace kesto
