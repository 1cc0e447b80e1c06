#pragma once

// The upgrade run: a newer installer removes this installation before it writes its own files.
// The installer starts the uninstaller with the uninstall key's name and
//
//   -unat -mode=upgrade -result=R -done=D -reinstall -moveQuery=M,Q,E,A
//
// where R..A are the values (upper-case hexadecimal) of handles it inherits: the result block (4
// bytes of shared memory), the done event, the query mutex (owned by the installer for its whole
// life), the query block (4096 bytes), the query event and the answer event. "-usingLogUtility",
// "-usingHvUpdateLauncher", "-reinstallFsDriver", "-keepFileAssoc" and "-skipUnregSvc" may come
// too; this product has nothing they apply to.
//
// The run moves the installed files out of the installation directory into a hidden folder beside
// it, one at a time. A file that cannot be moved is put to the installer as a question (the
// Windows error at offset 4 of the query block, the path at offset 8), answered at offset 0: 0
// leave the file and go on, 1 try again, 2 abort. On abort everything moved goes back; otherwise
// the moved files, the directories and the uninstall entry are deleted.
//
// The result is the exit code, or, when the exit code has bit 0 set, the 32-bit value that a second
// process writes into the result block before it sets the done event. The tests' build of the
// program (uninst_testable.exe, never shipped) has the switch "-testHandOff", which takes that
// second route: the program starts itself again with the same arguments and "-handedOff", and the
// second process, which inherits the installer's objects, does the work.

#include <windows.h>

#include <string>
#include <string_view>

namespace kesto::product {

// Result bits.
inline constexpr unsigned kHandedOff = 0x1;          // only as exit code: another process reports
inline constexpr unsigned kRestartInPlace = 0x2;     // something goes only at the next restart
inline constexpr unsigned kExceptionCaught = 0x20000;
inline constexpr unsigned kUsageError = 0x40000;
inline constexpr unsigned kLoadingFailed = 0x80000;

// The answers to a question about a file that cannot be moved, as the query block carries them.
enum class MoveAnswer : unsigned { kIgnore = 0, kRetry = 1, kAbort = 2 };

// The installer's side of the questions: the inherited mutex, query block and events.
class MoveQuery {
 public:
  MoveQuery(HANDLE mutex, void* block, HANDLE queryEvent, HANDLE answerEvent) noexcept
      : m_mutex(mutex), m_block(static_cast<unsigned char*>(block)), m_queryEvent(queryEvent),
        m_answerEvent(answerEvent) {}

  // Asks about the file and waits for the answer. An installer that has ended (its mutex is
  // abandoned), an answer out of range or a failed call count as abort.
  MoveAnswer Ask(DWORD error, std::wstring_view path) const;

 private:
  HANDLE m_mutex;
  unsigned char* m_block;
  HANDLE m_queryEvent;
  HANDLE m_answerEvent;
};

// The upgrade run for the command line argv[1] (the key name) and the options after it; returns
// the exit code.
unsigned Upgrade(int argc, wchar_t** argv);

}  // namespace kesto::product
