#include "core/file_target.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/build_width.h"
#include "core/file_md5.h"
#include "core/info_lines.h"
#include "core/module_list.h"
#include "core/os_error.h"
#include "core/pass_gate.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/program_title.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "core/version_info.h"

bool FileTargetReady = false;

namespace {

// The file TargetMd5 was computed for: the digest is reused only for it.
std::string g_md5Path;
// The file the last region was built for while it is the target; empty
// when none is.
std::string g_chosenFile;

enum class BoxNames { File, Folder, NoFile, Nothing };

// Asked without opening anything: a named pipe's open waits for a writer.
BoxNames WhatTheBoxNames(const std::string& text) {
  struct stat st{};
  if (text.empty() || ::stat(text.c_str(), &st) != 0) return BoxNames::Nothing;
  if (S_ISDIR(st.st_mode)) return BoxNames::Folder;
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? BoxNames::File : BoxNames::NoFile;
}

// The message of a box that names no file to search; none for an empty box.
void sayNoFile(BoxNames names, const std::string& box) {
  switch (names) {
    case BoxNames::File: break;
    case BoxNames::Folder: ShowMessageForm(ProgramTitle(), LanText(326), true); break;
    case BoxNames::NoFile: ShowMessageForm(ProgramTitle(), NotATargetFileText(box) + box, true); break;
    case BoxNames::Nothing:
      if (!box.empty()) ShowMessageForm(ProgramTitle(), LanText(271) + box, false);
      break;
  }
}

std::string WithoutFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The table header takes the target's names when the table counts as made
// here: a file's short name and version, or for anything else the box text
// and no version. Names already set stay while the table holds entries.
void NameTheTable(const std::string& name, const std::string& version, bool isFile) {
  TableSide& table = TablePort();
  TTableNames names;
  if (!table.TableNames(names) || !names.Write) return;
  const bool empty = names.ElemCount == 0;
  if (names.GameName.empty() || empty) names.GameName = name;
  if (names.Filename.empty() || empty) names.Filename = name;
  if (isFile) {
    if (names.ProcessVersion.empty() || empty) names.ProcessVersion = version;
  } else if (empty) {
    names.ProcessVersion.clear();
  }
  if (empty) names.ProcessMD5.clear();
  table.SetTableNames(names);
}

void NameTheLastSearch(const std::string& name, const std::string& version) {
  if (!TLastSearch.FileName.empty()) return;
  TLastSearch.GameName = name;
  TLastSearch.FileName = name;
  TLastSearch.ProcessVersion = version;
  TLastSearch.ProcessMD5.clear();
  TLastSearch.Target = Settings.TargetObject;
  TLastSearch.is64bit = false;
}

}  // namespace

void AddFileRegion(const std::string& Name, std::uint64_t Size, bool SingleFile) {
  (void)Name, (void)SingleFile;
  constexpr std::uint64_t k4GiB = 4294967295u;
  if (Size > k4GiB) {
    if (kBuild64) Target64Bit = true;
    else Size = k4GiB;
  }
  std::uint64_t start = 0, length = Size;
  if (Settings.AddressRange == 1) {
    const std::uint64_t from = Settings.RangeFrom, to = Settings.RangeTo;
    if (Size < from) {
      start = Size;
      length = 0;
    } else {
      start = from;
      // A range that ends before it starts holds nothing, rather than
      // reading far past the file.
      const std::uint64_t end = std::min(to, Size);
      length = end > start ? end - start : 0;
    }
  }
  TypeMapProcess node;
  node.Addr = start;
  node.Size = length;
  node.Num = ++RegionCount;
  ScanRegions.push_back(node);
  RegionTotal += length;
}

bool BuildFileList() {
  if (RefusedWhilePassRuns()) return false;
  FreeRegionList(ScanRegions);
  const std::string& box = FileTargetPath;
  bool ok = false;
  const BoxNames names = WhatTheBoxNames(box);
  switch (names) {
    case BoxNames::File: {
      const std::string name = WithoutFolder(box);
      const std::string version = FileVersionText(box);
      NameTheTable(name, version, true);
      NameTheLastSearch(name, version);
      Target64Bit = false;
      const std::uint64_t size = FileSizeByName(box);
      AddFileRegion(box, size, true);
      CurrentPassView().setStatusText(LanText(294) + std::to_string(RegionTotal));
      ok = true;
      break;
    }
    case BoxNames::Folder:
    case BoxNames::NoFile:
      NameTheTable(box, std::string(), false);
      NameTheLastSearch(box, std::string());
      Target64Bit = false;
      sayNoFile(names, box);
      break;
    case BoxNames::Nothing:
      NameTheTable(box, std::string(), false);
      NameTheLastSearch(box, std::string());
      sayNoFile(names, box);
      break;
  }
  FileTargetReady = ok;
  g_chosenFile = ok ? box : std::string();
  TargetFilesKind = ok ? 1 : 0;
  // The signatures are searched again on their next use.
  TableSide& table = TablePort();
  if (!table.Signatures().empty()) {
    table.ResetSignatures();
    table.ClearModuleBases();
    SignatureScanTimes[0] = 0;
    SignatureScanTimes[1] = 0;
    SignatureScanTimes[2] = 60000;
  }
  return ok;
}

void SelectTargetFile() {
  if (RefusedWhilePassRuns()) return;
  // A name that is no file to search, picked while a file is the target,
  // is refused and changes nothing: the file stays the target and the box
  // is to name it again (a folder or a name mistyped would otherwise leave
  // every entry without its file). An emptied box chooses no file.
  if (FileTargetReady && !g_chosenFile.empty() && FileTargetPath != g_chosenFile && !FileTargetPath.empty()) {
    if (const BoxNames names = WhatTheBoxNames(FileTargetPath); names != BoxNames::File) {
      sayNoFile(names, FileTargetPath);
      FileTargetPath = g_chosenFile;
      return;
    }
  }
  TargetMd5.clear();
  g_md5Path.clear();
  if (BuildFileList()) PushFileHistory(FileTargetPath);
  TablePort().RefreshTableValues();
}

const std::string& TargetFileMd5() {
  if (ScanRegions.size() != 1) return TargetMd5;
  const std::string path = TargetFilePath(FileTargetPath, ScanRegions.front().FileName);
  if (!TargetMd5.empty() && g_md5Path == path) return TargetMd5;
  TargetMd5.clear();
  g_md5Path = path;
  TargetMd5 = FileMd5(path);
  return TargetMd5;
}

std::string KnownTargetFileMd5() {
  if (ScanRegions.size() != 1 || TargetMd5.empty()) return {};
  return g_md5Path == TargetFilePath(FileTargetPath, ScanRegions.front().FileName) ? TargetMd5 : std::string();
}

std::vector<std::string> FileInformationLines() {
  std::vector<std::string> lines;
  lines.push_back(LanText(293) + std::to_string(RegionCount));
  lines.push_back(LanText(294) + std::to_string(RegionTotal));
  for (const TypeMapProcess& r : ScanRegions) lines.push_back(FileTargetPath + r.FileName);
  if (ScanRegions.size() == 1) {
    // A file that opens but cannot be read: the error is shown and the
    // other lines still come.
    try {
      TargetFileMd5();
    } catch (const EOSError& e) {
      ShowPlainMessage(e.what());
    }
    lines.push_back("MD5: " + TargetMd5);
  }
  return lines;
}

void ShowFileInformation() { ShowInfoWindow(LanText(290), FileInformationLines()); }

std::string NoTargetText() { return Settings.TargetObject == 0 ? LanText(12) : "No file selected"; }

std::string NoTargetFileText() {
  const std::string how = "Type the file's name into the file box, or choose it with the button beside the box, "
                          "then search again.";
  if (TrimBlanks(FileTargetPath).empty()) return "No file selected: nothing was searched. " + how;
  return "\"" + FileTargetPath + "\" is not a file that can be searched: nothing was searched. " + how;
}
