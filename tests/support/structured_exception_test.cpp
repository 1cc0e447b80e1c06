/*
 * Checks how a structured exception's code and parameters become a dump reason and a C++
 * exception. TranslationOf only decides, returning a value, and ThrowTranslated acts on it, so no
 * test has to cause a real fault. A table drives most checks; a second test looks at the class
 * hierarchy through its handlers.
 */
#include "support/structured_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kesto {
namespace {

// One row: the code and parameters go in, the other fields are what must come out. An access
// violation's parameters are the kind of access (0 read, 1 write, 8 execute) and then the address.
struct TranslationCase {
  const char* name;
  std::uint32_t code;
  std::vector<std::uintptr_t> parameters;
  std::uint32_t dumpReason;
  const char* raised;  // what() of the raised exception; null: nothing raised
};

class Translation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(Translation, DumpsAndRaisesAsTheTableSays) {
  const TranslationCase& c = GetParam();
  // Rows with {} pass a count of 0, and data() of an empty vector may be null, so the count has to
  // be looked at before the parameters.
  const SeTranslation translation = TranslationOf(c.code, c.parameters.size(), c.parameters.data());
  EXPECT_EQ(translation.dumpReason, c.dumpReason);
  if (c.raised == nullptr) {
    EXPECT_EQ(translation.raise, SeTranslation::Raise::kNothing);
    EXPECT_NO_THROW(ThrowTranslated(translation));
    return;
  }
  try {
    ThrowTranslated(translation);
    ADD_FAILURE() << "nothing was raised";
  } catch (const StructuredException& e) {
    EXPECT_STREQ(e.what(), c.raised);
    EXPECT_EQ(e.Code(), c.code);
  }
}

// The NullRead rows pin the boundary: address 0x3FFF still counts as null and raises, while 0x4000
// gives reason 102 and raises nothing. Names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Translation,
    ::testing::ValuesIn(std::vector<TranslationCase>{
        {"NullRead", 0xC0000005, {0, 0x10}, 201, "Null pointer read"},
        {"NullReadAtTheLastNullAddress", 0xC0000005, {0, 0x3FFF}, 201, "Null pointer read"},
        {"ReadAboveTheNullArea", 0xC0000005, {0, 0x4000}, 102, nullptr},
        {"NullWrite", 0xC0000005, {1, 0}, 202, "Null pointer write"},
        {"ExecutionAtZero", 0xC0000005, {8, 0}, 102, nullptr},
        {"AccessViolationWithoutDetails", 0xC0000005, {}, 102, nullptr},
        {"AccessViolationWithOneParameter", 0xC0000005, {0}, 102, nullptr},
        {"StackOverflow", 0xC00000FD, {}, 103, nullptr},
        {"GuardPage", 0x80000001, {}, 104, nullptr},
        {"IntegerDivisionByZero", 0xC0000094, {}, 0, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {"Breakpoint", 0x80000003, {}, 0, "EXCEPTION_BREAKPOINT"},
        {"IllegalInstruction", 0xC000001D, {}, 0, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {"FloatingPointUnderflow", 0xC0000093, {}, 0, "EXCEPTION_FLT_UNDERFLOW"},
        {"PrivilegedInstruction", 0xC0000096, {}, 0, "EXCEPTION_PRIV_INSTRUCTION"},
        {"UnknownCode", 0xC0000409, {}, 0, "unrecognized structured exception"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The classes as handlers catch them: the null-pointer ones as access violations, every other one
// as its own class and as a StructuredException.
TEST(StructuredExceptionClasses, AreCaughtThroughTheirBases) {
  // A write at 0x8, inside the null area. Catching it by reference to the middle class keeps the
  // object whole, so the dynamic_casts can see the class really thrown and its other base.
  const std::uintptr_t write[] = {1, 0x8};
  try {
    ThrowTranslated(TranslationOf(0xC0000005, 2, write));
    ADD_FAILURE() << "nothing was raised";
  } catch (const SE_NullPointerAccess& e) {
    EXPECT_NE(dynamic_cast<const SE_NullPointerWrite*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const SE_AccessViolation*>(&e), nullptr);
  }
  try {
    ThrowTranslated(TranslationOf(0xC0000094, 0, nullptr));
    ADD_FAILURE() << "nothing was raised";
  } catch (const SE_IntDivideByZero& e) {
    EXPECT_EQ(e.Code(), 0xC0000094u);
  }
  // EXPECT_THROW also accepts classes derived from the named one.
  EXPECT_THROW(ThrowTranslated(TranslationOf(0xC000008E, 0, nullptr)), SE_FltDivideByZero);
  EXPECT_THROW(ThrowTranslated(TranslationOf(0x80000002, 0, nullptr)), SE_DatatypeMisalignment);
  EXPECT_STREQ(SE_AccessViolation().what(), "EXCEPTION_ACCESS_VIOLATION");
}

}  // namespace
}  // namespace kesto
