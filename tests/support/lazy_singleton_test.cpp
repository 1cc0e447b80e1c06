#include "support/lazy_singleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "installer/installer_state.h"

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

// Destroyed at exit: the destructor says so on the standard error, which the exit test reads.
class ExitWidget : public LazySingleton<ExitWidget, SingletonLifetime::kDestroyedAtExit> {
 public:
  ~ExitWidget() { std::fputs("ExitWidget destroyed\n", stderr); }

 private:
  friend class LazySingleton<ExitWidget, SingletonLifetime::kDestroyedAtExit>;
  ExitWidget() = default;
};

// Each exit test runs in a process of its own, started afresh: in a copy of this one the objects
// would exist already.
class SingletonAtExit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SingletonAtExit, IsDestroyedWhenTheProcessExits) {
  EXPECT_EXIT(
      {
        EXPECT_EQ(ExitWidget::Existing(), nullptr);
        ExitWidget& widget = ExitWidget::Get();
        EXPECT_EQ(ExitWidget::Existing(), &widget);
        std::fputs("exiting\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "exiting\nExitWidget destroyed\n");
}

// An exit function registered before the state's first use runs after everything made later is
// gone: the state must be gone by then.
void ReportInstallerStateAtExit() {
  std::fputs(InstallerState::Existing() == nullptr ? "state gone\n" : "state alive\n", stderr);
}

TEST_F(SingletonAtExit, InstallerStateIsDestroyedAtExit) {
  EXPECT_EXIT(
      {
        std::atexit(ReportInstallerStateAtExit);
        InstallerState::Get().m_installDir = u"C:\\Program Files\\Halvern Kesto-9.67";
        InstallerState::Get().m_uninstallParams = u"-delFile=C:\\Program Files\\Halvern Kesto-9.67\\Kesto.exe";
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "state gone");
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
  EXPECT_TRUE(state.m_continueOnErrorCodes.empty());
  state.ResetForTesting();
}

}  // namespace
}  // namespace kesto
