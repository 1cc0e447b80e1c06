/*
 * Checks how the call objects keep a failed call's name and code, turn them into text and, in the
 * throwing variant, raise an exception with the same content. Small derived classes make the
 * recording functions reachable, so a test can set a failure without making a system call. Record
 * stores the failure, and the texts are then built from the code, the error kind and the call
 * name. Expected system messages come from DescribeError, so their wording is not fixed here.
 */
#include "support/call_object.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "support/base_exception.h"
#include "support/error_text.h"

namespace ZARoz {
namespace {

using kesto::DescribeError;
using kesto::kErrorKindCom;
using kesto::kErrorKindWindows;

// A call object whose failure the test sets.
template <bool Throw>
class TestCall : public CWinApiBase<Throw> {
 public:
  // Throw decides what follows: the failure is only recorded, or a RegException is raised as well.
  // The word "template" is needed because the base class depends on Throw; without it the compiler
  // would read the < as a comparison.
  void Record(std::uint32_t code, std::u16string_view callName) {
    this->template Fail<RegException>(code, callName);
  }
  void Extend(std::u16string_view info) { this->SetExtendedInfo(info); }
};

class TestComCall : public CComBase<false> {
 public:
  // The code is signed, as an HRESULT is: its sign tells failure from success.
  void Record(std::int32_t code, std::u16string_view callName) { SetError(code, callName); }
};

// A bare CBase: no kind, no description.
class PlainCall : public CBase<std::uint32_t, false> {
 public:
  void Record(std::uint32_t code, std::u16string_view callName) { SetError(code, callName); }
};

TEST(CallObject, FreshObjectSucceeded) {
  const TestCall<false> call;
  EXPECT_TRUE(call.Succeeded());
  EXPECT_FALSE(call.Failed());
  EXPECT_TRUE(call.CallName().empty());
  EXPECT_EQ(call.ErrorCode(), 0u);
}

// The full text is put together as call name, kind, code and description.
TEST(CallObject, FailureTextOfAWindowsCall) {
  TestCall<false> call;
  call.Record(2, u"RegOpenKeyExW()");
  EXPECT_TRUE(call.Failed());
  EXPECT_EQ(call.ErrorKind(), u"Windows");
  EXPECT_EQ(call.ErrorDescription(), DescribeError(kErrorKindWindows, 2));
  EXPECT_EQ(call.FailureText(), u"RegOpenKeyExW() failed: Windows error 2: " + DescribeError(kErrorKindWindows, 2));
  // Asking for the success text does not depend on the state: it is given here although the call
  // failed.
  EXPECT_EQ(call.SuccessText(), u"RegOpenKeyExW() succeeded.");

  // The failure text has been read already, so adding the information must make it be built anew.
  call.Extend(u"key HKLM\\X");
  EXPECT_EQ(call.FailureText(), u"RegOpenKeyExW() failed: Windows error 2: " + DescribeError(kErrorKindWindows, 2) +
                                    u" Extended info: key HKLM\\X");
}

TEST(CallObject, PlainBaseHasNoKindNorDescription) {
  PlainCall call;
  call.Record(123456, u"Something()");
  // With no kind the text says just "error code", and with no description it ends after the
  // number. 123456 is 0x1E240, padded to eight digits.
  EXPECT_EQ(call.FailureText(), u"Something() failed: error code 0x0001E240.");
  call.Record(99999, u"Something()");
  EXPECT_EQ(call.FailureText(), u"Something() failed: error code 99999.");
}

TEST(CallObject, ErrorCodeFormats) {
  struct Case {
    std::uint32_t code;
    std::u16string_view text;
  };
  // The change from decimal to hex lies between 99999 and 100000 (0x186A0); large codes are easier
  // to recognise in hex.
  for (const Case& c : {Case{0, u"0"}, Case{5, u"5"}, Case{99999, u"99999"}, Case{100000, u"0x000186A0"},
                        Case{0xC0000005, u"0xC0000005"}, Case{0xFFFFFFFF, u"0xFFFFFFFF"}}) {
    PlainCall call;
    call.Record(c.code, u"X()");
    EXPECT_EQ(call.FormatErrorCode(), c.text) << c.code;
  }
}

TEST(CallObject, CopyErrorKeepsAnExistingCallName) {
  TestCall<false> source;
  source.Record(5, u"SetFilePointer()");
  TestCall<false> unnamed;
  // With no name of its own, the object takes over both name and code.
  unnamed.CopyError(source);
  EXPECT_EQ(unnamed.CallName(), u"SetFilePointer()");
  EXPECT_EQ(unnamed.ErrorCode(), 5u);

  TestCall<false> named;
  named.Record(2, u"WriteFile()");
  const kesto::ncstring before = named.FailureText();  // cached, must be recomputed
  // Only the code is taken over: the error 5 of SetFilePointer() is now reported under
  // WriteFile(), the name this object already had.
  named.CopyError(source);
  EXPECT_EQ(named.CallName(), u"WriteFile()");
  EXPECT_EQ(named.ErrorCode(), 5u);
  EXPECT_NE(named.FailureText(), before);
  EXPECT_EQ(named.FailureText(), u"WriteFile() failed: Windows error 5: " + DescribeError(kErrorKindWindows, 5));
}

TEST(CallObject, ThrowingVariantRaisesTheWrappersException) {
  TestCall<true> call;
  try {
    call.Record(1804, u"RegQueryValueExW()");
    FAIL() << "no exception";
  } catch (const RegException& e) {
    EXPECT_EQ(e.ErrorCode(), 1804u);
    EXPECT_EQ(e.CallName(), u"RegQueryValueExW()");
    EXPECT_EQ(e.ErrorDescription(), DescribeError(kErrorKindWindows, 1804));
    // The failure is recorded in the object before the throw, so the object can still be asked
    // afterwards and gives the same text as the exception.
    EXPECT_EQ(e.Description(), call.FailureText());
    // One family: a BaseExceptionEx, a BaseException, a WStrException.
    const kesto::WException& asBase = e;
    EXPECT_NE(dynamic_cast<const BaseExceptionEx*>(&asBase), nullptr);
    EXPECT_NE(dynamic_cast<const kesto::WStrException*>(&asBase), nullptr);
  }
}

TEST(CallObject, RecordingVariantOnlyRecords) {
  TestCall<false> call;
  EXPECT_NO_THROW(call.Record(2, u"RegOpenKeyExW()"));
  EXPECT_TRUE(call.Failed());
}

TEST(CallObject, ComCallsSucceedWhenNotNegative) {
  TestComCall call;
  // 1 would be a failure for a Windows call object but is a success here, since only negative
  // codes fail.
  call.Record(1, u"CoInitializeEx()");  // S_FALSE
  EXPECT_TRUE(call.Succeeded());
  // The cast makes the value negative, because its top bit is set.
  call.Record(static_cast<std::int32_t>(0x80010106), u"CoInitializeEx()");
  EXPECT_TRUE(call.Failed());
  EXPECT_EQ(call.FormatErrorCode(), u"0x80010106");
  EXPECT_EQ(call.FailureText(),
            u"CoInitializeEx() failed: COM error 0x80010106: " + DescribeError(kErrorKindCom, 0x80010106));
  // COM codes are written in hex whatever their size; the plain base would give "5".
  call.Record(5, u"X()");
  EXPECT_EQ(call.FormatErrorCode(), u"0x00000005");
}

TEST(CallExceptions, FixedTexts) {
  EXPECT_EQ(MutexAcquireTimeout().Description(), u"Unable to acquire exclusive access.");
  EXPECT_EQ(TransactionAborted().Description(), u"Unable to complete the transaction.");
  const BaseException& timeout = MutexAcquireTimeout();
  // It comes from no failed call, so a handler for BaseExceptionEx does not catch it; one for
  // BaseException does.
  EXPECT_EQ(dynamic_cast<const BaseExceptionEx*>(&timeout), nullptr);
}

TEST(CallExceptions, EachWrapperExceptionIsItsOwnType) {
  TestCall<false> call;
  call.Record(6704, u"CommitTransaction()");
  // Four exceptions from one recorded failure: they share its text and differ only in type, which
  // is what a handler chooses by.
  const TransactionException transaction(call);
  const MutexException mutex(call);
  const WaitException wait(call);
  const FileException file(call);
  for (const BaseExceptionEx* e : {static_cast<const BaseExceptionEx*>(&transaction),
                                   static_cast<const BaseExceptionEx*>(&mutex), static_cast<const BaseExceptionEx*>(&wait),
                                   static_cast<const BaseExceptionEx*>(&file)}) {
    EXPECT_EQ(e->Description(), call.FailureText());
    // A handler for registry errors must not catch the others.
    EXPECT_EQ(dynamic_cast<const RegException*>(e), nullptr);
  }
  // A copy keeps everything.
  const TransactionException copy(transaction);
  // Exceptions are copied when thrown or stored, so code and text have to come along.
  EXPECT_EQ(copy.ErrorCode(), 6704u);
  EXPECT_EQ(copy.Description(), transaction.Description());
}

}  // namespace
}  // namespace ZARoz
