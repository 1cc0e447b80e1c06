#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "support/abort_message_win.h"
#include "support/call_stack_win.h"
#include "support/crash_dump_win.h"
#include "support/crash_text.h"
#include "support/library_version.h"
#include "support/scoped_handle_win.h"

// The translated exception is thrown by a function that the faulting thread is made to call, as if
// the faulting instruction had called it: the unwinder then walks from there through the program's
// own frames (compiled with -fnon-call-exceptions, so every instruction that can trap has unwind
// information) and never through the system's exception dispatch, which it could not read. The
// same works for every unwinding scheme of the compilers (table-based x64 and DWARF-2 x86).
extern "C" [[noreturn]] void KestoThrowPendingStructuredException();

#if defined(__x86_64__)
// x64: the stub realigns the stack for the call (at the faulting instruction the stack may have
// any alignment) and keeps a frame pointer, whose unwind code restores the stack pointer.
asm(R"(
  .text
  .p2align 4
  .globl kesto_se_throw_stub
  .def kesto_se_throw_stub; .scl 2; .type 32; .endef
  .seh_proc kesto_se_throw_stub
kesto_se_throw_stub:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  andq $-16, %rsp
  subq $32, %rsp
  call KestoThrowPendingStructuredException
  int3
  .seh_endproc
)");
extern "C" void kesto_se_throw_stub();
#endif

namespace kesto {
namespace {

enum class TranslatorMode : int { kNone = 0, kQuiet = 1, kWithAbortMessage = 2 };

struct ThreadTranslator {
  TranslatorMode mode = TranslatorMode::kNone;
  bool busy = false;  // inside the translator: a fault there is left alone
  SeTranslation pending;
};

thread_local ThreadTranslator t_translator;

// The calling thread's record, through a TLS slot that the handler reads without allocating.
DWORD g_translatorSlot = TLS_OUT_OF_INDEXES;
// 0 not set up, 1 being set up, 2 set up, 3 could not be set up.
volatile LONG g_translatorSetUp = 0;
HMODULE g_programModule = nullptr;

bool IsInProgram(const void* address) noexcept {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) &&
         module == g_programModule;
}

// Faults and errors that the processor or the system raised at an instruction of this program.
// Informational codes (debug output, thread names), codes of other software (C++ throws of the
// runtime) and faults inside system libraries (whose own handlers may expect them) go on as usual.
bool IsTranslatable(const EXCEPTION_RECORD& record) noexcept {
  const std::uint32_t code = record.ExceptionCode;
  const bool errorOrWarning = (code & 0x80000000u) != 0;
  const bool customerCode = (code & 0x20000000u) != 0;
  if (!errorOrWarning || customerCode) return false;
  if (IsInProgram(record.ExceptionAddress)) return true;
  // A jump to where no code is (a call through a null or stray function pointer): the fault's
  // address is the jump's target. Such a fault is never raised, only reported with a dump.
  return code == kExceptionAccessViolation && record.NumberParameters >= 2 && record.ExceptionInformation[0] == 8;
}

// The abort message's work area: the program's path and the text, shared by all threads inside
// its critical section.
struct SeAbortArea {
  char module[300];
  char text[1025];
};
SeAbortArea g_abortArea;
CRITICAL_SECTION g_abortSection;
volatile LONG g_abortSectionState = 0;

void EnterAbortSection() noexcept {
  for (;;) {
    const LONG was = InterlockedCompareExchange(&g_abortSectionState, 1, 0);
    if (was == 0) {
      InitializeCriticalSection(&g_abortSection);
      InterlockedExchange(&g_abortSectionState, 2);
      break;
    }
    if (was == 2) break;
    SwitchToThread();
  }
  EnterCriticalSection(&g_abortSection);
}

// The text for the exception code of the thread threadId. Without a fault context the stack is
// captured here, on the failing thread; with one (a stack overflow, described by a helper thread)
// it is the faulting instruction's frame.
void FormatSeAbortText(std::uint32_t code, DWORD threadId, const CONTEXT* faultContext) noexcept {
  SeAbortArea& area = g_abortArea;
  const DWORD moduleLength = GetModuleFileNameA(nullptr, area.module, 299);
  area.module[moduleLength < 300 ? moduleLength : 299] = '\0';
  // wsprintfA writes at most 1024 characters, the size of the text area.
  const int headerLength =
      wsprintfA(area.text, "\r\nStructured exception in module '%s', version %s,\r\nexception code: 0x%08X, PID %u, TID %u, call stack:\r\n",
                area.module, kSupportLibraryVersion, static_cast<unsigned>(code),
                static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(threadId));
  if (headerLength <= 0 || headerLength >= 1024) {
    area.text[0] = '\0';
    return;
  }
  char* stack = area.text + headerLength;
  const std::size_t stackSize = sizeof(area.text) - static_cast<std::size_t>(headerLength);
  if (faultContext != nullptr) {
#if defined(__x86_64__)
    void* const faultAddress = reinterpret_cast<void*>(faultContext->Rip);
#else
    void* const faultAddress = reinterpret_cast<void*>(faultContext->Eip);
#endif
    FramesIntoArea(stack, stackSize, &faultAddress, 1);
    return;
  }
  // From here on; the frames of the handling and of the system's dispatch before the faulting
  // function are then cut off (how many there are depends on the build's inlining).
  const std::size_t stackLength = CaptureCallStackIntoArea(stack, stackSize, 0, 21);
  const char* slash = std::strrchr(area.module, '\\');
  const char* moduleName = slash != nullptr ? slash + 1 : area.module;
  const std::size_t start = SeStackTextStart(std::string_view(stack, stackLength), moduleName);
  if (start > 0) std::memmove(stack, stack + start, stackLength - start + 1);
}

void ShowSeAbortMessage(std::uint32_t code, DWORD threadId, const CONTEXT* faultContext) noexcept {
  EnterAbortSection();
  FormatSeAbortText(code, threadId, faultContext);
  ShowAbortText(g_abortArea.text, "Structured exception");
  LeaveCriticalSection(&g_abortSection);
}

// A stack overflow leaves the failing thread no room to describe it or to ask for its dump; a
// thread of its own does both while the failing one waits.
struct StackOverflowReport {
  EXCEPTION_POINTERS* exceptionPointers;
  DWORD failingThread;
  bool withAbortMessage;
};

DWORD WINAPI ReportStackOverflow(void* parameter) noexcept {
  const auto& report = *static_cast<const StackOverflowReport*>(parameter);
  if (report.withAbortMessage) {
    ShowSeAbortMessage(kExceptionStackOverflow, report.failingThread, report.exceptionPointers->ContextRecord);
  }
  RequestCrashDumpFor(report.failingThread, kCrashReasonStackOverflow, report.exceptionPointers);
  return 0;
}

void ReportStackOverflowFromAnotherThread(EXCEPTION_POINTERS* exceptionPointers, bool withAbortMessage) noexcept {
  StackOverflowReport report{exceptionPointers, GetCurrentThreadId(), withAbortMessage};
  const UniqueHandle helper(
      CreateThread(nullptr, 65536, &ReportStackOverflow, &report, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (helper) WaitForSingleObject(helper.Get(), INFINITE);
}

// Makes the faulting thread call the throwing function from the faulting instruction. The return
// address is one byte into that instruction, so that it lies inside it when the unwinder looks up
// the instruction before a return address.
void RedirectToThrow(CONTEXT& context) noexcept {
#if defined(__x86_64__)
  context.Rsp -= sizeof(DWORD64);
  *reinterpret_cast<DWORD64*>(context.Rsp) = context.Rip + 1;
  context.Rip = reinterpret_cast<DWORD64>(&kesto_se_throw_stub);
#elif defined(__i386__)
  context.Esp -= sizeof(DWORD);
  *reinterpret_cast<DWORD*>(context.Esp) = context.Eip + 1;
  context.Eip = reinterpret_cast<DWORD>(&KestoThrowPendingStructuredException);
#else
#error "Unknown processor"
#endif
}

LONG CALLBACK TranslatorHandler(EXCEPTION_POINTERS* exceptionPointers) {
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return EXCEPTION_CONTINUE_SEARCH;
  auto* translator = static_cast<ThreadTranslator*>(TlsGetValue(g_translatorSlot));
  if (translator == nullptr || translator->mode == TranslatorMode::kNone || translator->busy) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const EXCEPTION_RECORD& record = *exceptionPointers->ExceptionRecord;
  if (!IsTranslatable(record)) return EXCEPTION_CONTINUE_SEARCH;
  translator->busy = true;
  if (record.ExceptionCode == kExceptionStackOverflow) {
    ReportStackOverflowFromAnotherThread(exceptionPointers, translator->mode == TranslatorMode::kWithAbortMessage);
    translator->busy = false;
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (translator->mode == TranslatorMode::kWithAbortMessage) {
    ShowSeAbortMessage(record.ExceptionCode, GetCurrentThreadId(), nullptr);
  }
  const SeTranslation translation = TranslateStructuredException(record.ExceptionCode, exceptionPointers);
  translator->busy = false;
  if (translation.raise == SeTranslation::Raise::kNothing) return EXCEPTION_CONTINUE_SEARCH;
  translator->pending = translation;
  RedirectToThrow(*exceptionPointers->ContextRecord);
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool SetUpTranslator() noexcept {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&TranslatorHandler), &g_programModule)) {
    return false;
  }
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return false;
  g_translatorSlot = slot;
  // First in line: the translation must happen before any handler of a library sees the fault.
  return AddVectoredExceptionHandler(1, &TranslatorHandler) != nullptr;
}

// Sets the translator up once for the process (Windows XP has no one-time initialisation).
bool TranslatorIsSetUp() noexcept {
  for (;;) {
    const LONG was = InterlockedCompareExchange(&g_translatorSetUp, 1, 0);
    if (was == 0) {
      const bool done = SetUpTranslator();
      InterlockedExchange(&g_translatorSetUp, done ? 2 : 3);
      return done;
    }
    if (was != 1) return was == 2;
    SwitchToThread();
  }
}

// Room on the stack for describing a stack overflow (Windows Vista and later; without it the
// description may itself overflow, and the process ends as it would anyway).
void GuaranteeStackForHandlers() noexcept {
  using SetGuarantee = BOOL(WINAPI*)(ULONG*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto setGuarantee = reinterpret_cast<SetGuarantee>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadStackGuarantee")));
  ULONG bytes = 32768;
  if (setGuarantee != nullptr) setGuarantee(&bytes);
}

void __cdecl EndOnTerminate() {
  RequestCrashDump(kCrashReasonTerminate, nullptr);
  std::abort();
}

volatile LONG g_pureCallHandlerInstalled = 0;

}  // namespace

SeTranslation TranslateStructuredException(std::uint32_t code, EXCEPTION_POINTERS* exceptionPointers) noexcept {
  std::uintptr_t parameters[2] = {};
  std::size_t parameterCount = 0;
  if (exceptionPointers != nullptr && exceptionPointers->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD& record = *exceptionPointers->ExceptionRecord;
    parameterCount = record.NumberParameters;
    for (std::size_t i = 0; i < 2 && i < parameterCount; ++i) parameters[i] = record.ExceptionInformation[i];
  }
  const SeTranslation translation = TranslationOf(code, parameterCount, parameters);
  if (translation.dumpReason != 0) RequestCrashDump(translation.dumpReason, exceptionPointers);
  return translation;
}

void InstallStructuredExceptionTranslator(bool withAbortMessage) {
  if (!TranslatorIsSetUp()) return;
  ThreadTranslator& translator = t_translator;
  translator.mode = withAbortMessage ? TranslatorMode::kWithAbortMessage : TranslatorMode::kQuiet;
  TlsSetValue(g_translatorSlot, &translator);
  GuaranteeStackForHandlers();
}

void InstallPureCallHandler() noexcept { InterlockedExchange(&g_pureCallHandlerInstalled, 1); }

void InstallTerminateHandler() noexcept { std::set_terminate(&EndOnTerminate); }

}  // namespace kesto

#if defined(__i386__)
// The 32-bit ABI promises only 4-byte alignment, and the call comes from any instruction.
#define KESTO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KESTO_REALIGN_STACK
#endif
extern "C" [[noreturn]] KESTO_REALIGN_STACK void KestoThrowPendingStructuredException() {
  auto* translator = static_cast<kesto::ThreadTranslator*>(TlsGetValue(kesto::g_translatorSlot));
  const kesto::SeTranslation translation = translator->pending;
  translator->pending = {};
  kesto::ThrowTranslated(translation);
  std::abort();
}

// The compiler's entry for a call of a pure virtual function (and of a deleted one): with the
// handler installed, a dump is asked for; the process then ends as the runtime's own would.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  static constexpr char kText[] = "\r\nPure virtual function call\r\n";
  if (InterlockedCompareExchange(&kesto::g_pureCallHandlerInstalled, 0, 0) != 0) {
    kesto::RequestCrashDump(kesto::kCrashReasonPureVirtualCall, nullptr);
  }
  kesto::ShowAbortText(kText, "Pure virtual function call");
  std::abort();
}

extern "C" [[noreturn]] void __cxa_deleted_virtual() { __cxa_pure_virtual(); }
