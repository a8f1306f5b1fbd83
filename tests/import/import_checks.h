// What the reader tests look at in an import through the plug-in: the messages of one host
// text, the message that says why an import stopped, and the stand-in host's nodes by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/objects.h"

namespace importcheck {

// How many messages used host text `number` as their format.
inline int Count(const scenovar::ImportResult& r, int number) {
  int n = 0;
  for (const scenovar::LoggedMessage& m : r.log->messages) n += m.number == number;
  return n;
}

// The texts of the messages of host text `number`, in order.
inline std::vector<std::wstring> Texts(const scenovar::ImportResult& r, int number) {
  std::vector<std::wstring> texts;
  for (const scenovar::LoggedMessage& m : r.log->messages)
    if (m.number == number) texts.push_back(m.text);
  return texts;
}

// How many messages hold `part` anywhere in their text.
inline int Saying(const scenovar::ImportResult& r, const std::wstring& part) {
  int n = 0;
  for (const scenovar::LoggedMessage& m : r.log->messages) n += m.text.find(part) != std::wstring::npos;
  return n;
}

// The last message when it says why the import stopped; empty otherwise.
inline std::wstring StopMessage(const scenovar::ImportResult& r) {
  if (r.log->messages.empty()) return L"";
  const std::wstring& last = r.log->messages.back().text;
  return last.rfind(L"U3D import stopped", 0) == 0 ? last : L"";
}

// The message that says an import stopped at byte `at` of a file of `of` bytes, in the block
// `in`, and why.
inline std::wstring StopText(uint64_t at, uint64_t of, const std::wstring& in, const wchar_t* why) {
  return L"U3D import stopped at byte " + std::to_wstring(at) + L" of " + std::to_wstring(of) + L", in " + in + L": " +
         why;
}

// Why a block of a modifier chain stopped an import: it has no name, its metadata is bad, or it
// failed.
inline constexpr wchar_t kNamedBlockFailed[] = L"a block has no name, bad metadata, or failed inside a modifier chain";

// The first node of the scene with that name, or null.
inline scenovar::HostNode* Node(scenovar::HostScene* scene, const std::wstring& name) {
  if (scene == nullptr) return nullptr;
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    auto* node = dynamic_cast<scenovar::HostNode*>(scene->GetNode(i));
    if (node != nullptr && node->m_name == name.c_str()) return node;
  }
  return nullptr;
}

}  // namespace importcheck
