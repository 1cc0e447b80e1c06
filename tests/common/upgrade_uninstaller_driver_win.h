#pragma once

// The installer's side of an upgrade run of the product's uninstaller, for end-to-end tests: the
// six inheritable objects (result block, done event, query mutex owned by a thread of its own,
// query block, query event, answer event), the options that name them, the answers to the
// uninstaller's questions about files it cannot move, and the result (the exit code, or the result
// block after the done event when the exit code has bit 0 set).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process_win.h"
#include "support/scoped_handle_win.h"

namespace kesto::testing {

// A question in the query block: the Windows error and the file's path.
struct MoveQuestion {
  DWORD error = 0;
  std::wstring path;
};

struct UpgradeRunResult {
  ChildResult child;                 // the started process: its output and exit code
  bool fromResultBlock = false;      // the exit code had bit 0 set: the result came through the block
  bool timedOut = false;             // no result within the time
  std::uint32_t result = 0;          // the uninstaller's result
  std::vector<MoveQuestion> questions;
};

class UpgradeUninstallerDriver {
 public:
  // The answer to the question with the given index (0, 1 or 2, or anything else to test the
  // uninstaller's check); nothing: no answer is given.
  using Answerer = std::function<std::optional<std::uint32_t>(const MoveQuestion& question, std::size_t index)>;

  // Creates the objects; Ready() tells whether every one was made.
  UpgradeUninstallerDriver();
  ~UpgradeUninstallerDriver();
  UpgradeUninstallerDriver(const UpgradeUninstallerDriver&) = delete;
  UpgradeUninstallerDriver& operator=(const UpgradeUninstallerDriver&) = delete;

  bool Ready() const;

  // " -unat -mode=upgrade -result=R -done=D -reinstall -moveQuery=M,Q,E,A".
  std::wstring Options() const;

  // Starts the command line (the uninstaller, its key name, the options), answers its questions and
  // waits for its result.
  UpgradeRunResult Run(const std::wstring& commandLine, const Answerer& answerer, DWORD timeoutMs = 60000);

  // Ends the thread that owns the query mutex, as an installer that dies leaves it abandoned.
  void AbandonQueryMutex();

  // Whether the done event is set.
  bool DoneSignalled() const;

 private:
  UniqueHandle m_resultBlock;
  UniqueMappedView m_resultView;
  UniqueHandle m_doneEvent;
  UniqueHandle m_queryMutex;
  UniqueHandle m_queryBlock;
  UniqueMappedView m_queryView;
  UniqueHandle m_queryEvent;
  UniqueHandle m_answerEvent;
  UniqueHandle m_releaseOwner;  // tells the mutex's owner thread to end
  std::thread m_owner;
};

}  // namespace kesto::testing
