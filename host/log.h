// What the stand-in host saw during an import: messages, status texts, progress, settings,
// error states, the texts shown to the user, and every call or parameter it does not know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenovar {

struct LoggedMessage {
  bool hasInfo = false;    // a message-info record came with it
  intptr_t kind = 0;       // its kind (2, 3), 0 without a record
  intptr_t parent = 0;     // its parent message handle
  intptr_t handle = 0;     // the handle Message answered
  int number = -1;         // the host text used as the format, -1 for none
  std::wstring text;       // formatted
};

struct LoggedProgress {
  int64_t done = 0;
  int64_t total = 0;
  int kind = 0;
};

struct LoggedSetting {
  int section = 0;
  std::wstring key;
  int value = 0;
};

struct HostLog {
  std::vector<LoggedMessage> messages;
  std::vector<std::wstring> status;        // every status text set, in order ("" clears)
  std::vector<LoggedProgress> progress;
  std::vector<LoggedSetting> settings;
  std::vector<int> errorStates;            // codes set on scenes, in order
  std::vector<int> apiErrors;              // API SetError codes
  std::vector<int> contextStates;          // context SetState values
  std::vector<std::wstring> shown;         // ShowMessage texts
  std::vector<std::string> unknown;        // calls and parameter ids the host does not know
  std::vector<std::string> notes;          // what the host refused, and why (pictures, sizes)
  std::vector<std::string> optionsAsked;   // the option keys asked for, in order
  // Host operations that answered failure because their body threw (see host/guard.h). Kept
  // without allocating, since memory is what has usually run out; the texts are static.
  unsigned failedCalls = 0;
  const char* firstFailedObject = nullptr;
  const char* firstFailedCall = nullptr;
  const char* firstFailure = nullptr;

  // Neither throws: a record that cannot be kept is counted as a failed call.
  void Unknown(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  void Note(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  void Failed(const char* object, const char* call, const char* why) noexcept;
  // The failed calls as one note, once the memory is back (after the import).
  void NoteFailures();
  void Clear() { *this = HostLog(); }
};

// Wide text as UTF-8; characters that are not Unicode scalar values become U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::string ToUtf8(const wchar_t* text);

}  // namespace scenovar
