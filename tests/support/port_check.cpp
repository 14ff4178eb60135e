#include "tests/support/port_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/process_list.h"
#include "core/testing.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/platform_testing.h"
#include "scan/results_away.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "table/entry_list.h"
#include "table/groups.h"
#include "table/table_header.h"
#include "table/table_testing.h"

extern char** environ;

namespace testsupport {

// The program's own state that tests set as their scene and that a later
// test would take for its own: the chosen target and file, the process list
// and box, the table and the search. Compared by value where that is cheap,
// by identity (entry serials, pointers) where it is not.
struct ProgramScene {
  bool handleOpen = false;
  std::uint32_t handlePid = 0;
  std::uint32_t pid = 0;
  const void* current = nullptr;
  std::string md5, lastPath, filePath;
  std::uint8_t filesKind = 0;
  TLastSearchInfo last;
  TTargetIdentity results;
  std::size_t processes = 0;
  TProcessRows box;
  std::vector<std::uint64_t> entries;
  std::uint32_t groups = 0;
  TTableInfoRecord header;
  std::uint16_t step = 0;
  std::uint32_t found = 0;
  bool firstPass = false;
  bool away = false;
};

namespace {

ProgramScene lookAtScene() {
  ProgramScene s;
  s.handleOpen = TargetHandle.IsOpen();
  s.handlePid = TargetHandle.Pid();
  s.pid = TargetPid;
  s.current = CurrentProcess;
  s.md5 = TargetMd5;
  s.lastPath = LastTargetPath;
  s.filePath = FileTargetPath;
  s.filesKind = TargetFilesKind;
  s.last = TLastSearch;
  s.results = ResultsTarget;
  s.processes = ProcessList.size();
  s.box = ProcessBox();
  s.entries.reserve(ElemList.size());
  for (const auto& e : ElemList) s.entries.push_back(e->item.Serial.value());
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) ++s.groups;
  s.header = TTableInfo;
  s.step = StepCount;
  s.found = FoundCount;
  s.firstPass = FirstPass;
  s.away = ResultsAreAway();
  return s;
}

bool sameRows(const TProcessRows& a, const TProcessRows& b) {
  if (a.Count() != b.Count() || a.SelectedRow() != b.SelectedRow()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.RowText(i) != b.RowText(i) || a.ShownText(i) != b.ShownText(i)) return false;
  return true;
}

bool sameLastSearch(const TLastSearchInfo& a, const TLastSearchInfo& b) {
  return a.GameName == b.GameName && a.FileName == b.FileName && a.ProcessMD5 == b.ProcessMD5 &&
         a.ProcessVersion == b.ProcessVersion && a.Target == b.Target && a.is64bit == b.is64bit;
}

bool sameIdentity(const TTargetIdentity& a, const TTargetIdentity& b) {
  return a.Kind == b.Kind && a.Pid == b.Pid && a.StartTime == b.StartTime && a.Path == b.Path && a.Name == b.Name;
}

// The header's fields a test may leave changed, each with its name; a new
// field is one more row. The signatures are the test's objects: their number
// is compared.
template <auto Field>
bool sameField(const TTableInfoRecord& a, const TTableInfoRecord& b) {
  return a.*Field == b.*Field;
}
bool sameSignatureCount(const TTableInfoRecord& a, const TTableInfoRecord& b) {
  return a.SignatureList.size() == b.SignatureList.size();
}
struct HeaderField {
  const char* name;
  bool (*same)(const TTableInfoRecord&, const TTableInfoRecord&);
};
constexpr HeaderField kHeaderFields[] = {
    {"UserName", sameField<&TTableInfoRecord::UserName>},
    {"Location", sameField<&TTableInfoRecord::Location>},
    {"Filename", sameField<&TTableInfoRecord::Filename>},
    {"LoadFileName", sameField<&TTableInfoRecord::LoadFileName>},
    {"Email", sameField<&TTableInfoRecord::Email>},
    {"ProcessMD5", sameField<&TTableInfoRecord::ProcessMD5>},
    {"ProcessVersion", sameField<&TTableInfoRecord::ProcessVersion>},
    {"TableCode", sameField<&TTableInfoRecord::TableCode>},
    {"VisibleGroup", sameField<&TTableInfoRecord::VisibleGroup>},
    {"Language", sameField<&TTableInfoRecord::Language>},
    {"is64bit", sameField<&TTableInfoRecord::is64bit>},
    {"WasChanged", sameField<&TTableInfoRecord::WasChanged>},
    {"TargetObject", sameField<&TTableInfoRecord::TargetObject>},
    {"SignatureList", sameSignatureCount},
};

// The header's fields that differ, by name; empty when none.
std::string headerChanges(const TTableInfoRecord& a, const TTableInfoRecord& b) {
  std::string out;
  for (const HeaderField& f : kHeaderFields)
    if (!f.same(a, b)) out += (out.empty() ? "" : ", ") + std::string(f.name);
  return out;
}

// What differs, one name per part, and the parts put back as they were.
// A part that holds an object of the test's (an open process, entries,
// groups) cannot be copied back: it goes back to the state a test program
// starts with, which is what every test finds when the tests before it
// kept to the rule.
std::vector<std::string> putBackScene(const ProgramScene& was) {
  const ProgramScene now = lookAtScene();
  std::vector<std::string> left;
  std::string target;
  const auto note = [&target](bool differs, const char* name) {
    if (differs) target += (target.empty() ? "" : ", ") + std::string(name);
  };
  note(now.handleOpen != was.handleOpen || now.handlePid != was.handlePid, "TargetHandle");
  note(now.pid != was.pid, "TargetPid");
  note(now.current != was.current, "CurrentProcess");
  note(now.md5 != was.md5, "TargetMd5");
  note(now.lastPath != was.lastPath, "LastTargetPath");
  note(now.filesKind != was.filesKind, "TargetFilesKind");
  note(!sameLastSearch(now.last, was.last), "TLastSearch");
  note(!sameIdentity(now.results, was.results), "ResultsTarget");
  if (!target.empty()) {
    left.push_back("the chosen target (" + target + ")");
    if (now.handleOpen && !was.handleOpen) TargetHandle.Close();
    TargetPid = was.pid;
    CurrentProcess = static_cast<p_AProcess>(const_cast<void*>(was.current));
    TargetMd5 = was.md5;
    LastTargetPath = was.lastPath;
    TargetFilesKind = was.filesKind;
    TLastSearch = was.last;
    ResultsTarget = was.results;
    if (!was.away) ForgetPutAwayResults();
  }
  if (now.filePath != was.filePath) {
    left.push_back("the target file (FileTargetPath \"" + now.filePath + "\")");
    FileTargetPath = was.filePath;
  }
  if (now.processes != was.processes) {
    left.push_back("the process list (" + std::to_string(now.processes) + " entries)");
    if (!was.processes) {
      if (CurrentProcess && !was.current) CurrentProcess = nullptr;
      FreeProcessList();
    }
  }
  if (!sameRows(now.box, was.box)) {
    left.push_back("the process box (" + std::to_string(now.box.Count()) + " rows, row " +
                   std::to_string(now.box.SelectedRow()) + " chosen)");
    ProcessBox() = was.box;
  }
  const std::string header = headerChanges(now.header, was.header);
  if (now.entries != was.entries || now.groups != was.groups || !header.empty()) {
    left.push_back("the table (" + std::to_string(now.entries.size()) + " entries, " + std::to_string(now.groups) +
                   " groups" + (header.empty() ? "" : ", header " + header) + ")");
    if (was.entries.empty() && !was.groups) {
      const auto plugin = Settings.LanguagePlugin;  // the reset sets it; the settings are the test's
      testing_hooks::ResetTableState();
      Settings.LanguagePlugin = plugin;
      TTableInfo = was.header;
    }
  }
  if (now.step != was.step || now.found != was.found || now.firstPass != was.firstPass || now.away != was.away) {
    left.push_back("the search (StepCount " + std::to_string(now.step) + ", FoundCount " +
                   std::to_string(now.found) + (now.away ? ", results put away" : "") + ")");
    StepCount = was.step;
    FoundCount = was.found;
    FirstPass = was.firstPass;
    if (!was.away) ForgetPutAwayResults();
  }
  return left;
}


struct Left {
  std::map<std::string, const void*> ports;
  std::uint64_t (*regionClock)() = nullptr;
  bool mapQueriesRefused = false;
  bool mappedFilesRefused = false;
  bool mountTableReplaced = false;
  std::int64_t (*windowClock)() = nullptr;
  const char* locksFile = nullptr;
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string settings;
  bool target64 = false;
  std::uint32_t blockSize = 0, areaSize = 0;
  ProgramScene scene;
};

Left look() {
  Left s;
  for (const TInstalledPort& p : InstalledPorts()) s.ports[p.name] = p.side;
  s.regionClock = testing_hooks::RegionClock;
  s.mapQueriesRefused = testing_hooks::MapQueriesRefused();
  s.mappedFilesRefused = testing_hooks::MappedFilesRefused();
  s.mountTableReplaced = testing_hooks::MountTableReplaced();
  s.windowClock = testing_hooks::WindowClock;
  s.locksFile = testing_hooks::LocksFile;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) s.env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) s.cwd = buf;
  s.settings.assign(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  s.target64 = Target64Bit;
  s.blockSize = ScanBlockSize;
  s.areaSize = ScanAreaSize;
  s.scene = lookAtScene();
  return s;
}

void resetPort(const std::string& name) {
  for (const TInstalledPort& p : InstalledPorts())
    if (name == p.name && p.reset) p.reset();
}

class LeaveCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { before_ = look(); }

  // Called before the result printer's own OnTestEnd (end events run in the
  // reverse order of the listeners), so a failure added here is the test's.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const Left after = look();
    for (const auto& [name, side] : after.ports) {
      const auto it = before_.ports.find(name);
      const void* was = it == before_.ports.end() ? nullptr : it->second;
      if (side == was) continue;
      ADD_FAILURE() << "The test left the port " << name << " "
                    << (side ? "installed with an object of its own" : "on its headless side")
                    << ": install it through a scoped guard (tests/support/scoped_ports.h)";
      if (!was) resetPort(name);
    }
    if (after.regionClock != before_.regionClock) {
      ADD_FAILURE() << "The test left testing_hooks::RegionClock changed: set it through testsupport::ScopedValue";
      testing_hooks::RegionClock = before_.regionClock;
    }
    if (after.mapQueriesRefused != before_.mapQueriesRefused) {
      ADD_FAILURE() << "The test left testing_hooks::RefuseMapQueries changed: set it through "
                       "testsupport::ScopedMapQueriesRefused";
      testing_hooks::RefuseMapQueries(before_.mapQueriesRefused);
    }
    if (after.mappedFilesRefused != before_.mappedFilesRefused) {
      ADD_FAILURE() << "The test left testing_hooks::RefuseMappedFiles changed: set it through "
                       "testsupport::ScopedMappedFilesRefused";
      testing_hooks::RefuseMappedFiles(before_.mappedFilesRefused);
    }
    if (after.mountTableReplaced && !before_.mountTableReplaced) {
      ADD_FAILURE() << "The test left testing_hooks::UseMountTable's table in place: put the process's own back";
      testing_hooks::UseMountTable({});
    }
    if (after.windowClock != before_.windowClock) {
      ADD_FAILURE() << "The test left testing_hooks::WindowClock changed: set it through testsupport::ScopedValue";
      testing_hooks::WindowClock = before_.windowClock;
    }
    if (after.locksFile != before_.locksFile) {
      ADD_FAILURE() << "The test left testing_hooks::LocksFile changed: set it through testsupport::ScopedValue";
      testing_hooks::LocksFile = before_.locksFile;
    }
    for (const auto& [name, value] : before_.env) {
      const auto it = after.env.find(name);
      if (it != after.env.end() && it->second == value) continue;
      ADD_FAILURE() << "The test left the environment variable " << name
                    << (it == after.env.end() ? " unset" : " changed")
                    << ": set it through testsupport::ScopedEnv";
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const auto& [name, value] : after.env) {
      if (before_.env.count(name)) continue;
      ADD_FAILURE() << "The test left the environment variable " << name
                    << " set: set it through testsupport::ScopedEnv";
      ::unsetenv(name.c_str());
    }
    for (const std::string& what : putBackScene(before_.scene))
      ADD_FAILURE() << "The test left " << what
                    << " changed: put back what it set (testsupport::ProgramStateBack first in its fixture)";
    // The settings record is the scene most tests set for themselves; it
    // holds values, never an object of the test's, so it is put back without
    // a word and the next test starts from the same record.
    if (std::memcmp(&Settings, before_.settings.data(), sizeof Settings) != 0) std::memcpy(&Settings, before_.settings.data(), sizeof Settings);
    // So is the target's width, which a live target sets: left behind, a later
    // test's file pass would read 8-byte pointers where it planted 4-byte ones.
    Target64Bit = before_.target64;
    // And the block sizes (the command line's b1 and b2), which tests set
    // for small blocks: left behind, a later pointer search caps its offset
    // at a 4 KiB area and writes 2-byte chain offsets. The buffers follow
    // them at the next pass.
    ScanBlockSize = before_.blockSize;
    ScanAreaSize = before_.areaSize;
    if (after.cwd != before_.cwd) {
      ADD_FAILURE() << "The test left the working folder at " << after.cwd << " (it was " << before_.cwd << ")";
      if (::chdir(before_.cwd.c_str()) != 0) std::abort();
    }
  }

 private:
  Left before_;
};

}  // namespace

ProgramStateBack::ProgramStateBack() : was_(std::make_unique<ProgramScene>(lookAtScene())) {}
ProgramStateBack::~ProgramStateBack() { putBackScene(*was_); }

void WatchWhatTestsLeave() { ::testing::UnitTest::GetInstance()->listeners().Append(new LeaveCheck); }

}  // namespace testsupport
