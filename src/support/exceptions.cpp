/*
 * Builds the texts of failures on first request and keeps them in mutable members, so the returned
 * views and pointers refer to storage owned by the exception. what() narrows whatever the derived
 * class's Description() returns.
 */
#include "support/exceptions.h"

#include "support/error_text.h"
#include "support/text_convert.h"

namespace kesto {

const char* WException::what() const noexcept {
  static constexpr const char* kFailed =
      "[WException: conversion of exception description to ANSI code page failed]";
  if (!m_whatConverted) {
    // Set before the attempt, so a failed conversion is not repeated and later calls return the
    // fixed text.
    m_whatConverted = true;
    try {
      auto narrow = TryWideToNarrow(Description(), kCodePageAnsi);
      if (narrow) {
        m_what = std::move(*narrow);
      } else {
        m_whatFailed = true;
      }
    } catch (...) {
      // An exception leaving a noexcept function would end the process.
      m_whatFailed = true;
    }
  }
  return m_whatFailed ? kFailed : m_what.c_str();
}

std::u16string_view SystemError::Description() const {
  if (!m_described) {
    ncstring text = DescribeErrorWithCode(m_kind, m_code, m_callName.view());
    if (!m_extendedInfo.empty()) {
      text += u" Extended info: ";
      text += m_extendedInfo;
    }
    m_description = std::move(text);
    m_described = true;
  }
  return m_description.view();
}

std::u16string_view OpEx::Description() const {
  // An empty text marks "not built yet"; context added after a text was built does not appear in
  // it.
  if (m_description.empty()) {
    ncstring text = m_message;
    for (const ncstring& entry : Entries()) {
      text += u"\n- ";
      text += entry;
    }
    m_description = std::move(text);
  }
  return m_description.view();
}

}  // namespace kesto
