/*
 * Checks that CComInit enters a COM apartment, leaves it again and throws on failure, with each
 * test on a fresh thread because the apartment is chosen per thread.
 */
#include "support/com_init_win.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(CComInit, InitialisesAndUninitialises) {
  std::thread([] {
    {
      ZARoz::CComInit com(COINIT_APARTMENTTHREADED);
      EXPECT_TRUE(com.Succeeded());
    }
    // Uninitialised again: the thread can now enter the other apartment kind.
    const HRESULT other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE would mean that the thread was still initialised, and a left-over apartment of the
    // other kind would make the call fail.
    EXPECT_EQ(other, S_OK);
    if (SUCCEEDED(other)) CoUninitialize();
  }).join();
}

TEST(CComInit, AFailureCarriesTheCallAndTheCode) {
  std::thread([] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    try {
      ZARoz::CComInit com(COINIT_APARTMENTTHREADED);
      ADD_FAILURE() << "no exception";
    } catch (const ZARoz::ComBaseExceptionEx& e) {
      EXPECT_EQ(static_cast<std::uint32_t>(e.ErrorCode()), 0x80010106u);  // RPC_E_CHANGED_MODE
      EXPECT_TRUE(ncstring(e.Description()).starts_with(u"CoInitializeEx() failed: COM error 0x80010106:"))
          << ToUtf8ForTest(e.Description());
    }
    // Balances the one successful call above; the refused one needs no counterpart.
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace kesto
