#pragma once

// Starts a Windows program as a child with its standard output and error on a pipe, and collects
// what it writes and its exact exit code.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::testing {

struct ChildResult {
  bool started = false;
  DWORD startError = 0;  // why the child did not start: CreatePipe's or CreateProcess's last error
  bool timedOut = false;
  DWORD exitCode = 0;
  std::string output;  // the bytes written to standard output and standard error
  // The output pipe did not close when the child ended (someone else still held its write end):
  // `output` is what arrived until then.
  bool pipeLeftOpen = false;
};

// commandLine is the whole command line (program and arguments, quoted as needed). The child's
// standard input is an empty pipe that stays open, so a child that waits for input times out.
ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs = 60000,
                     const wchar_t* currentDirectory = nullptr);

// As above; while the child runs, whileRunning(processId) runs on a second thread (to answer the
// child's message boxes, for example). The child is waited for after whileRunning returns too.
ChildResult RunChild(const std::wstring& commandLine, const std::function<void(DWORD processId)>& whileRunning,
                     DWORD timeoutMs = 60000);

// As above; whileRunning also gets a function that returns what the child has written so far, to
// wait for a line of its output.
using OutputSoFar = std::function<std::string()>;
ChildResult RunChildWatching(const std::wstring& commandLine,
                             const std::function<void(DWORD processId, const OutputSoFar& output)>& whileRunning,
                             DWORD timeoutMs = 60000);

// The ids of the running processes whose program file has the name ("explorer.exe").
std::vector<DWORD> ProcessIdsOf(const std::wstring& exeName);

// The full path of a program built next to the test program ("KestoInstaller.exe").
std::wstring BuiltProgramPath(const wchar_t* fileName);

// Quotes one argument for a Windows command line when it contains blanks or quotes.
std::wstring QuoteArgument(const std::wstring& argument);

// Text as a console program writes it: every "\n" preceded by "\r".
std::string Crlf(std::string_view text);

}  // namespace kesto::testing
