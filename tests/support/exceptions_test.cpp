/*
 * Checks the texts that the exception classes give, wide through Description and narrow through
 * what, and how the classes relate to each other.
 */
#include "support/exceptions.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(Exceptions, FamilyAndTexts) {
  const WStrException str(u"copied text");
  EXPECT_EQ(str.Description(), u"copied text");
  EXPECT_STREQ(str.what(), "copied text");

  const WLitException lit(u"literal text");
  EXPECT_EQ(lit.Description(), u"literal text");

  EXPECT_EQ(N2WException().Description(), u"Narrow-to-wide conversion failed");
  EXPECT_EQ(W2NException().Description(), u"Wide-to-narrow conversion failed");

  // An ensure failure is both an EnsureFailed and a WStrException, and one WException.
  try {
    // The handler for WException matches only if that base is present once. With two copies, one
    // through each parent, the conversion would be ambiguous and the exception would pass the
    // handler by.
    throw StrEnsureFailed(u"check");
  } catch (const WException& e) {
    EXPECT_NE(dynamic_cast<const EnsureFailed*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const WStrException*>(&e), nullptr);
    EXPECT_EQ(e.Description(), u"check");
  }
}

TEST(Exceptions, OpExListsItsContext) {
  OpEx e(u"Failed to initialize random generator, call stack:");
  e.AddContext(u"NoCrtRandom::Init: CryptAcquireContext() failed: Access is denied.");
  e.AddContext(u"second");
  // Each context goes on a new line after "- ", in the order added, and no line break follows the
  // last one.
  EXPECT_EQ(e.Description(),
            u"Failed to initialize random generator, call stack:\n"
            u"- NoCrtRandom::Init: CryptAcquireContext() failed: Access is denied.\n- second");
}

}  // namespace
}  // namespace kesto
