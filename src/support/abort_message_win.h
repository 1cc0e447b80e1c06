#pragma once

#include <windows.h>

namespace kesto {

// Shows an abort text: to the debugger, then to standard output, else to the console, else in a
// message box with the title when the window station is visible. Allocates no memory.
void ShowAbortText(const char* text, const char* title) noexcept;

// A message shown when the process is about to end without an exception: written to the debugger,
// to standard output (or the console), and shown in a message box only when there is no console.
class NoCrtAbortMessage {
 public:
  virtual ~NoCrtAbortMessage() = default;
  void Show() const;
  virtual const char* Title() const = 0;
  // Formats the text into the buffer (at most size - 1 characters and a terminator).
  virtual void Format(char* buffer, int size) const = 0;
};

class EnsureAbortMessage : public NoCrtAbortMessage {
 public:
  EnsureAbortMessage(const char* conditionText, const char* functionName, unsigned line)
      : m_condition(conditionText), m_function(functionName), m_line(line) {}
  const char* Title() const override { return "Ensure check failed"; }
  void Format(char* buffer, int size) const override;

 private:
  const char* m_condition;
  const char* m_function;
  unsigned m_line;
};

}  // namespace kesto
