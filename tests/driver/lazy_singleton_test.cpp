/*
 * Checks that Get() hands out one shared object, that building a singleton directly is refused,
 * and that InstallerState moves between its reset and product values.
 */
#include "driver/lazy_singleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "driver/installer_state.h"

namespace kesto {
namespace {

class Widget : public LazySingleton<Widget> {
 public:
  int value = 7;

 private:
  friend class LazySingleton<Widget>;
  friend class Intruder;
  Widget() = default;
};

class Intruder {
 public:
  // Intruder is a friend, so this compiles despite the private constructor and the refusal has to
  // come at run time.
  static void Construct() { Widget extra; }
};

TEST(LazySingleton, GetCreatesOneObject) {
  Widget& a = Widget::Get();
  a.value = 8;
  Widget* fromThread = nullptr;
  std::thread([&] { fromThread = &Widget::Get(); }).join();
  EXPECT_EQ(&a, fromThread);
  EXPECT_EQ(Widget::Get().value, 8);
}

TEST(LazySingleton, DirectConstructionIsRefused) {
  try {
    Intruder::Construct();
    FAIL() << "constructed outside Get()";
  } catch (const Widget::IncorrectInstantiation& e) {
    EXPECT_STREQ(e.what(), "LazySingleton can only be instantiated indirectly through LazySingleton::Get()");
  }
}

TEST(InstallerState, ProductInitialisation) {
  InstallerState& state = InstallerState::Get();
  state.ResetForTesting();
  EXPECT_EQ(state.m_productTitle, u"Halvern");
  EXPECT_TRUE(state.m_quietRollback);
  state.m_continueOnErrorCodes.insert(105);
  state.InitializeProduct(u"9.67-69");
  EXPECT_EQ(state.m_productTitle, u"Halvern Kesto 9.67-69");
  EXPECT_EQ(state.m_flatPrefix, u"K");
  EXPECT_TRUE(state.m_installDirRequired);
  // The 105 inserted above is gone, so product initialisation has to run before codes are added.
  EXPECT_TRUE(state.m_continueOnErrorCodes.empty());
  // The object is process-wide, so the product values are cleared for later tests.
  state.ResetForTesting();
}

}  // namespace
}  // namespace kesto
