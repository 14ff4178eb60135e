#pragma once
// The hand-over of the target to an outside process picker: the block it
// answers in (PickerTransfer, its layout fixed for both protocols), where the
// picker is registered and how it is started (a program and its arguments,
// never one command string), and the answer taken only from the picker this
// program started, only while its pick is pending, with its extra rights
// cut to those the program knows. The picker answers on its standard output
// with the block's bytes; a whole answer lands in PickerTransfer and message
// 2051 makes the chosen process the target (TakePickedProcess).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "core/pstring.h"

#pragma pack(push, 1)
struct TPickerTransfer {
  std::uint8_t Ready;
  std::uint8_t Reserved1[3];
  std::uint32_t ProcessID;
  std::uint32_t Reserved2;
  PStr<255> FilePath;
  PStr<255> WindowText;
  std::uint32_t ExtraRights;  // protocol 2 only
};
#pragma pack(pop)
static_assert(offsetof(TPickerTransfer, Ready) == 0);
static_assert(offsetof(TPickerTransfer, ProcessID) == 4);
static_assert(offsetof(TPickerTransfer, Reserved2) == 8);
static_assert(offsetof(TPickerTransfer, FilePath) == 12);
static_assert(offsetof(TPickerTransfer, WindowText) == 268);
static_assert(offsetof(TPickerTransfer, ExtraRights) == 524);
static_assert(sizeof(TPickerTransfer) == 528);

extern TPickerTransfer PickerTransfer;

// Block sizes of the two protocols.
inline constexpr std::size_t kPickerBlock1 = 524;
inline constexpr std::size_t kPickerBlock2 = 528;
// The process rights a picker may ask for beyond the program's own: reading,
// writing and querying, suspending and ending, waiting. Anything else is dropped.
inline constexpr std::uint32_t kPickerRightsMask = 0x0001 | 0x0008 | 0x0010 | 0x0020 | 0x0400 | 0x0800 |
                                                   0x1000 | 0x00100000;

// Start-up: the block empty.
void ClearPickerTransfer();

// How to start the picker: the registered program, its arguments and folder.
struct TPickerLaunch {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string Folder;
  int Protocol = 1;
};

// The registered picker (machine scope "Software\Quellspire", the 64-bit
// build also "Software\Wow6432Node\Quellspire" when the first key is
// missing): false when none is registered or its path is not the absolute
// path of a regular file that, with its folder, belongs to root and nobody
// else may write, so the offer window shows instead. That exact file is run. The arguments: "KORVANTA", the protocol, the
// process id, the main thread, the block's address and size in upper-case
// hex, "2051".
bool PlanPickerLaunch(std::uint32_t OwnPid, std::uint32_t MainThread, std::uint64_t BlockAddress,
                      TPickerLaunch& Launch);

// One started picker at a time. Begin clears Ready and ExtraRights and makes
// Child the one whose answer counts (a picker started again replaces it);
// Feed collects its output and copies a whole block into PickerTransfer,
// true then (post 2051). Anything from another child, and whatever follows
// the first block, is refused; End drops a child that stopped.
class TPickerSession {
 public:
  void Begin(std::uint64_t Child, int Protocol);
  bool Feed(std::uint64_t Child, const void* Data, std::size_t Size);
  // The child ended: whatever it sent short of a block is dropped.
  void End(std::uint64_t Child);
  bool Pending() const { return m_pending; }
  std::uint64_t Child() const { return m_child; }

 private:
  bool m_pending = false;
  std::uint64_t m_child = 0;
  std::size_t m_size = 0;
  std::vector<std::uint8_t> m_bytes;
};

TPickerSession& PickerSession();

// Message 2051: with Ready = 1 the chosen process becomes the only row of the
// process list and the target (with the masked extra rights); Ready goes
// back to 0. True when it did.
bool TakePickedProcess();
