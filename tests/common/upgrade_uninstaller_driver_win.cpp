/*
 * Plays the installer towards an uninstaller process, talking through shared memory and events
 * whose handle values are passed on the command line. The constructor makes the objects, Options
 * names them, and Run starts the process, answers questions from the query block and picks up the
 * result. A separate thread owns the query mutex for the driver's whole life or until
 * AbandonQueryMutex. Check Ready before Run, which uses the mapped views without testing them.
 */
#include "common/upgrade_uninstaller_driver_win.h"

#include <cstring>
#include <cwchar>

namespace kesto::testing {
namespace {

constexpr DWORD kQueryBlockSize = 4096;
// The query block holds the answer at byte 0, the error at byte 4 and the path from byte 8, each
// of the first two being 4 bytes.
constexpr std::size_t kPathOffset = 8;

std::wstring HandleText(HANDLE handle) {
  wchar_t text[32];
  // Upper-case hexadecimal without a prefix: handle 0x1a4 becomes 1A4.
  std::swprintf(text, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

}  // namespace

UpgradeUninstallerDriver::UpgradeUninstallerDriver() {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  m_resultBlock.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, 4, nullptr));
  if (m_resultBlock) m_resultView.Reset(MapViewOfFile(m_resultBlock.Get(), FILE_MAP_READ, 0, 0, 4));
  m_doneEvent.Reset(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  // The installer's thread owns the mutex from its creation to its end; here a thread of its own,
  // so that a test can end it while the uninstaller waits.
  m_releaseOwner.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const UniqueHandle created(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE mutex = nullptr;
  // The thread writes the constructor's local through a reference, so it must do that before
  // setting the event and not touch it afterwards; the wait below makes the value visible here.
  m_owner = std::thread([&mutex, inherit, made = created.Get(), release = m_releaseOwner.Get()]() mutable {
    mutex = CreateMutexW(&inherit, TRUE, nullptr);
    SetEvent(made);
    WaitForSingleObject(release, INFINITE);
  });
  WaitForSingleObject(created.Get(), INFINITE);
  m_queryMutex.Reset(mutex);
  m_queryBlock.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, kQueryBlockSize, nullptr));
  if (m_queryBlock) {
    m_queryView.Reset(MapViewOfFile(m_queryBlock.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kQueryBlockSize));
  }
  m_queryEvent.Reset(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  m_answerEvent.Reset(CreateEventW(&inherit, TRUE, FALSE, nullptr));
}

// The thread must be joined before the members go: it waits on one of their handles, and
// destroying a joinable std::thread terminates the program.
UpgradeUninstallerDriver::~UpgradeUninstallerDriver() { AbandonQueryMutex(); }

bool UpgradeUninstallerDriver::Ready() const {
  // The two blocks need no test of their own, since a view exists only where its block was made.
  return m_resultView && m_doneEvent && m_queryMutex && m_queryView && m_queryEvent && m_answerEvent &&
         m_releaseOwner;
}

std::wstring UpgradeUninstallerDriver::Options() const {
  return L" -unat -mode=upgrade -result=" + HandleText(m_resultBlock.Get()) + L" -done=" +
         HandleText(m_doneEvent.Get()) + L" -reinstall -moveQuery=" + HandleText(m_queryMutex.Get()) + L"," +
         HandleText(m_queryBlock.Get()) + L"," + HandleText(m_queryEvent.Get()) + L"," +
         HandleText(m_answerEvent.Get());
}

void UpgradeUninstallerDriver::AbandonQueryMutex() {
  if (m_releaseOwner) SetEvent(m_releaseOwner.Get());
  // The thread ends without releasing the mutex, which makes Windows mark it abandoned. A second
  // call finds nothing to join, so the destructor may follow an explicit call.
  if (m_owner.joinable()) m_owner.join();
}

bool UpgradeUninstallerDriver::DoneSignalled() const { return WaitForSingleObject(m_doneEvent.Get(), 0) == WAIT_OBJECT_0; }

UpgradeRunResult UpgradeUninstallerDriver::Run(const std::wstring& commandLine, const Answerer& answerer,
                                               DWORD timeoutMs) {
  UpgradeRunResult run;
  auto* const block = static_cast<unsigned char*>(m_queryView.Get());
  run.child = RunChild(
      commandLine,
      [&](DWORD processId) {
        // An own handle keeps the exit code readable after the process has ended.
        const UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        if (!process) {
          run.timedOut = true;
          return;
        }
        const DWORD start = GetTickCount();
        bool onDoneEvent = false;
        for (;;) {
          // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
          // 32 ms.
          const DWORD elapsed = GetTickCount() - start;
          if (elapsed >= timeoutMs) break;
          // Slot 0 is whatever brings the result, slot 1 a question. When both are signalled, the
          // lower slot is reported.
          const HANDLE waits[] = {onDoneEvent ? m_doneEvent.Get() : process.Get(), m_queryEvent.Get()};
          const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, timeoutMs - elapsed);
          if (waited == WAIT_OBJECT_0 + 1) {
            // The event is manual-reset: left set, it would report the same question again. It is
            // reset before the answer, so that the next question's signal is not wiped out.
            ResetEvent(m_queryEvent.Get());
            MoveQuestion question;
            std::memcpy(&question.error, block + 4, sizeof(question.error));
            const auto* path = reinterpret_cast<const wchar_t*>(block + kPathOffset);
            // The length is bounded by the block, (4096 - 8) / 2 = 2044 characters, in case no
            // terminator is there.
            question.path.assign(path, wcsnlen(path, (kQueryBlockSize - kPathOffset) / sizeof(wchar_t)));
            run.questions.push_back(question);
            const std::optional<std::uint32_t> answer = answerer(question, run.questions.size() - 1);
            if (answer) {
              // The answer must be in the block before the event lets the other side read it.
              std::memcpy(block, &*answer, sizeof(*answer));
              SetEvent(m_answerEvent.Get());
            }
            continue;
          }
          if (waited != WAIT_OBJECT_0) break;
          if (onDoneEvent) {
            std::memcpy(&run.result, m_resultView.Get(), sizeof(run.result));
            return;
          }
          DWORD exitCode = 0;
          if (!GetExitCodeProcess(process.Get(), &exitCode)) break;
          // An even exit code, such as 0 or 2, is the result itself; an odd one says that the
          // result comes later.
          if ((exitCode & 1) == 0) {
            run.result = exitCode;
            return;
          }
          // The work goes on in another process, which reports through the result block.
          run.fromResultBlock = true;
          // The ended process stays signalled and would satisfy each further wait, so the done
          // event takes its slot.
          onDoneEvent = true;
        }
        // Reached by running out of time, but also by a failed wait or an unreadable exit code.
        run.timedOut = true;
      },
      timeoutMs + 10000);
  return run;
}

}  // namespace kesto::testing
