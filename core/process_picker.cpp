/*
 * Starts an outside process picker's hand-over and takes in its answer. PlanPickerLaunch turns the
 * registry entry into a command, TPickerSession gathers the output bytes of the pending child into
 * PickerTransfer, and TakePickedProcess makes that block the target. Begin has to come before
 * Feed, and TakePickedProcess acts only while Ready is 1.
 */
#include "core/process_picker.h"

#include <cstdio>
#include <cstring>

#include "core/pass_gate.h"
#include "core/process_list.h"
#include "core/target_access.h"
#include "core/target_select.h"
#include "platform/registry.h"
#include "platform/trusted_file.h"

TPickerTransfer PickerTransfer{};

void ClearPickerTransfer() { std::memset(&PickerTransfer, 0, sizeof PickerTransfer); }

namespace {

bool ReadPickerKey(const char* key, std::string& path, int& protocol) {
  plat::RegistryKey reg;
  if (!reg.open(plat::RegScope::Machine, key)) return false;
  std::string transfer;
  // A missing value, or anything but "2", means protocol 1.
  protocol = reg.readString("Transfer", transfer) && transfer == "2" ? 2 : 1;
  // A key without a path still counts as found, so the caller does not go on to the second key.
  if (!reg.readString("Path", path)) path.clear();
  return true;
}

std::string UpperHex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

bool PlanPickerLaunch(std::uint32_t OwnPid, std::uint32_t MainThread, std::uint64_t BlockAddress,
                      TPickerLaunch& Launch) {
  Launch = TPickerLaunch{};
  std::string path;
  int protocol = 1;
  if (!ReadPickerKey("Software\\Quellspire", path, protocol) && kBuild64)
    ReadPickerKey("Software\\Wow6432Node\\Quellspire", path, protocol);
  // Exactly the file named, run with this program's rights: an absolute path
  // to a program only root could have placed, never one looked up in the
  // working folder or through PATH.
  if (path.empty() || path[0] != '/' || !plat::UntrustedReason(path, plat::TrustedOwner::RootOnly).empty())
    return false;
  Launch.Program = path;
  Launch.Folder = path.substr(0, path.rfind('/') + 1);
  Launch.Protocol = protocol;
  Launch.Arguments = {"KORVANTA",
                      std::to_string(protocol),
                      std::to_string(OwnPid),
                      std::to_string(MainThread),
                      UpperHex(BlockAddress),
                      protocol == 2 ? "210" : "20C",
                      "2051"};
  return true;
}

void TPickerSession::Begin(std::uint64_t Child, int Protocol) {
  PickerTransfer.Ready = 0;
  PickerTransfer.ExtraRights = 0;
  m_pending = true;
  m_child = Child;
  m_size = Protocol == 2 ? kPickerBlock2 : kPickerBlock1;
  m_bytes.clear();
}

bool TPickerSession::Feed(std::uint64_t Child, const void* Data, std::size_t Size) {
  if (!m_pending || Child != m_child) return false;
  const auto* p = static_cast<const std::uint8_t*>(Data);
  m_bytes.insert(m_bytes.end(), p, p + Size);
  // Output may come in pieces: for protocol 1, 300 bytes return false and 224 more complete the
  // block.
  if (m_bytes.size() < m_size) return false;
  // One answer per pick: the first block counts, whatever follows it not.
  m_pending = false;
  // Zeroed first, because a protocol 1 block ends at offset 524, just where ExtraRights begins;
  // the field then stays 0.
  TPickerTransfer block{};
  std::memcpy(&block, m_bytes.data(), m_size);
  m_bytes.clear();
  block.FilePath.clampLength();
  block.WindowText.clampLength();
  block.ExtraRights &= kPickerRightsMask;
  PickerTransfer = block;
  return true;
}

void TPickerSession::End(std::uint64_t Child) {
  // The late end of a replaced child must not stop the current one.
  if (Child != m_child) return;
  m_pending = false;
  m_bytes.clear();
}

TPickerSession& PickerSession() {
  static TPickerSession session;
  return session;
}

bool TakePickedProcess() {
  if (PickerTransfer.Ready != 1) return false;
  if (RefusedWhilePassRuns()) {
    // The answer is dropped, not kept for later: the user picks again.
    PickerTransfer.Ready = 0;
    return false;
  }
  // The list is rebuilt first, so the entry exists when the target is selected.
  SetSingleProcess(PickerTransfer.ProcessID, PickerTransfer.WindowText.str(), PickerTransfer.FilePath.str());
  SelectTargetProcess(true, true, PickerTransfer.ExtraRights & kPickerRightsMask);
  PickerTransfer.Ready = 0;
  return true;
}
