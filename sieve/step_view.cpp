#include "sieve/step_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/pass_gate.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "platform/file_util.h"
#include "scan/pass_display.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/results_target.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"

namespace {

bool readAt(int fd, std::uint64_t offset, std::uint8_t* p, std::size_t n) { return plat::ReadAllAt(fd, offset, p, n); }
std::int64_t sizeOf(int fd) { return plat::FdSize(fd); }

int openRead(const std::string& path) { return plat::OpenNoFollow(path, O_RDONLY); }

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

// First line of a list file (UTF-16LE with a byte order mark), lower-case
// ASCII; empty when unreadable.
std::string listKind(const std::string& path) {
  const int fd = openRead(path);
  if (fd < 0) return {};
  std::uint8_t b[2 + 2 * 8] = {};
  const ssize_t got = ::pread(fd, b, sizeof b, 0);
  ::close(fd);
  std::string kind;
  for (ssize_t k = 2; k + 1 < got; k += 2) {
    const char16_t c = static_cast<char16_t>(b[k] | b[k + 1] << 8);
    if (c == u'\r' || c == u'\n') break;
    kind += c < 0x80 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '?';
  }
  return kind;
}

TStepRows g_shown;

}  // namespace

std::uint64_t StepTextSize(std::uint8_t id, std::uint8_t encoding, std::uint16_t chars) {
  const std::uint64_t c = chars, b = EncodingCharSize(encoding);
  switch (id) {
    case 10: case 21: return c * b;
    case 12: case 23: return c * b + 1;
    case 11: case 22: return (c + 1) * b;
    default: return 0;
  }
}

void TStepRows::closeFile(File& f) {
  if (f.fd >= 0) ::close(f.fd);
  f = File{};
}

void TStepRows::close() {
  for (File* f : {&m_adr, &m_typ, &m_num, &m_off}) closeFile(*f);
  m_layout = Layout{};
  m_shown = 0;
  m_moduleNames.clear();
  m_fileNames.clear();
}

bool TStepRows::open(const std::string& folder, std::uint16_t step, std::uint64_t shown, bool target64) {
  close();
  m_target64 = target64;
  auto path = [&](char letter) { return join(folder, ResultFileName(letter, step)); };
  m_adr.fd = openRead(path('a'));
  if (m_adr.fd < 0) return false;
  m_adr.record = AddressRecordSize;
  const std::int64_t adrSize = sizeOf(m_adr.fd);
  const std::uint64_t count = adrSize > 0 ? static_cast<std::uint64_t>(adrSize) / AddressRecordSize : 0;
  m_layout.Addresses = count;
  // Optional files must hold exactly one record per address after their
  // header; anything else is read as missing.
  auto fits = [count](std::int64_t size, std::uint64_t header, std::uint64_t record) {
    return size >= 0 && static_cast<std::uint64_t>(size) == header + count * record;
  };

  // Types. A file shorter than its 2-byte header (but not empty) carries no
  // character count and no types.
  if (int fd = openRead(path('t')); fd >= 0) {
    const std::int64_t size = sizeOf(fd);
    std::uint8_t h[2];
    if (size == 0) {
      m_layout.Snapshot = true;
      ::close(fd);
    } else if (size >= 2 && fits(size, 2, 2) && readAt(fd, 0, h, 2)) {
      m_layout.HasTypes = true;
      m_layout.TextChars = static_cast<std::uint16_t>(h[0] | h[1] << 8);
      m_typ.fd = fd;
      m_typ.header = 2;
      m_typ.record = 2;
    } else {
      ::close(fd);
    }
  }

  // Module or file names: the list file says which, the number file says
  // which item each row belongs to.
  if (exists(path('l'))) {
    if (int fd = openRead(path('n')); fd >= 0) {
      if (fits(sizeOf(fd), 0, 4)) {
        const std::string kind = listKind(path('l'));
        try {
          if (kind == "mod") {
            std::vector<StepModule> modules;
            ReadModuleList(path('l'), modules);
            for (const StepModule& m : modules) m_moduleNames.push_back(m.Name);
            m_layout.NameKind = Names::Modules;
          } else if (kind == "fol") {
            std::vector<StepRegion> files;
            std::uint32_t regions = 0;
            std::uint64_t total = 0;
            ReadFolderList(path('l'), files, regions, total);
            for (const StepRegion& r : files) m_fileNames.emplace(r.Num, r.FileName);
            m_layout.NameKind = Names::Files;
          }
        } catch (const std::exception&) {
          // An unreadable list shows no name column.
          m_layout.NameKind = Names::None;
          m_moduleNames.clear();
          m_fileNames.clear();
        }
      }
      if (m_layout.NameKind != Names::None) {
        m_num.fd = fd;
        m_num.record = 4;
      } else {
        ::close(fd);
      }
    }
  }

  // Pointer chains: an empty file is one level of offset 0 per row.
  if (int fd = openRead(path('o')); fd >= 0) {
    m_layout.HasChains = true;
    const std::int64_t size = sizeOf(fd);
    std::uint8_t h[4];
    if (size <= 0) {
      m_layout.Levels = 1;
      m_layout.Width = 0;
      ::close(fd);
    } else if (size >= 4 && readAt(fd, 0, h, 4)) {
      m_layout.Levels = static_cast<std::uint16_t>(h[0] | h[1] << 8);
      m_layout.Width = static_cast<std::uint16_t>(h[2] | h[3] << 8);
      const std::uint64_t record =
          (m_layout.Width == 2 || m_layout.Width == 4) ? std::uint64_t{m_layout.Width} * (1u + m_layout.Levels) : 0;
      if (record > 0 && m_layout.Levels <= 6 && fits(size, 4, record)) {
        m_off.fd = fd;
        m_off.header = 4;
        m_off.record = static_cast<std::uint32_t>(record);
      } else {
        // Unusable records: read as the empty file.
        m_layout.Levels = 1;
        m_layout.Width = 0;
        ::close(fd);
      }
    } else {
      m_layout.Levels = 1;
      m_layout.Width = 0;
      ::close(fd);
    }
  }

  if (int fd = openRead(path('v')); fd >= 0) {
    const std::int64_t size = sizeOf(fd);
    m_layout.HasValues = true;
    m_layout.ValueBytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    ::close(fd);
  }
  m_shown = m_layout.Snapshot ? 0 : std::min(count, shown);
  return true;
}

bool TStepRows::row(std::uint64_t i, Row& out) {
  out = Row{};
  if (m_adr.fd < 0 || i >= m_layout.Addresses) return false;
  const std::uint8_t* p = nullptr;
  if (!records(m_adr, i, p)) return false;
  std::memcpy(&out.Addr, p, AddressRecordSize);
  if (m_num.fd >= 0) {
    if (!records(m_num, i, p)) return false;
    std::memcpy(&out.Num, p, 4);
  }
  if (m_typ.fd >= 0) {
    if (!records(m_typ, i, p)) return false;
    out.IDtype = p[0];
    out.Encoding = p[1];
  }
  if (m_layout.HasChains && m_off.fd < 0) {
    out.Level = 1;  // the empty chain file
  } else if (m_off.fd >= 0) {
    if (!records(m_off, i, p)) return false;
    auto field = [&](int k) -> std::int32_t {
      if (m_layout.Width == 2) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * k, 2);
        return v;
      }
      std::int32_t v;
      std::memcpy(&v, p + 4 * k, 4);
      return v;
    };
    out.Level = static_cast<std::uint16_t>(field(0) & 0xFFFF);
    for (int k = 0; k < m_layout.Levels; ++k) out.Offsets[k] = field(k + 1);
  }
  return true;
}

bool TStepRows::rowTexts(std::uint64_t i, ResultRowTexts& out) {
  out = ResultRowTexts{};
  Row r;
  if (i >= m_shown || !row(i, r)) return false;
  out.Address = ResultAddressText(r.Addr, m_target64);
  if (r.Num != 0) {
    if (m_layout.NameKind == Names::Modules && r.Num <= m_moduleNames.size()) {
      out.Name = m_moduleNames[r.Num - 1];
    } else if (m_layout.NameKind == Names::Files) {
      if (auto it = m_fileNames.find(r.Num); it != m_fileNames.end()) out.Name = it->second;
    }
  }
  const std::uint64_t size = StepTextSize(r.IDtype, r.Encoding, m_layout.TextChars);
  out.Type = TypeDescription(r.Offsets, r.IDtype, r.Encoding, size, 1, m_layout.HasChains,
                             static_cast<std::uint8_t>(r.Level));
  return true;
}

TStepRows& ShownStepRows() { return g_shown; }

void ShowFilterPass(std::uint16_t N) {
  SetResultFileNames(N, N);
  ResultsGrid& grid = CurrentResultsGrid();
  ScanUi& ui = CurrentScanUi();
  // The grid may be reading the shown step: it lets go of its rows before
  // they are replaced, and only when there is something to replace them with.
  const std::string adr = WorkPath(CurrentStepFiles.Adr);
  if (!exists(adr)) {
    ui.setStatusText(LanText(N < StepCount ? 193 : N > StepCount ? 194 : 195));
    return;
  }
  grid.clearCells();
  TStepRows& rows = ShownStepRows();
  if (!rows.open(Settings.WorkDir.str(), N, Settings.ResultsShown, Target64Bit)) {
    ui.setStatusText(LanText(N < StepCount ? 193 : N > StepCount ? 194 : 195));
    return;
  }
  const TStepRows::Layout& l = rows.layout();
  FoundCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(l.Addresses, UINT32_MAX));

  if (Settings.TargetObject == 0) {
    Settings.ModuleAddressing = l.NameKind != TStepRows::Names::None;
    if (Settings.ModuleAddressing && Settings.AddressRange == 2) Settings.AddressRange = 0;
  }

  OffsetLevels = 0;
  if (l.HasChains) {
    KeepOffsets = true;
    OffsetLevels = l.Levels;
    OffsetWidth = l.Width;
  }

  LastWasDump = false;
  if (!l.Snapshot) {
    if (rows.rowCount() > 0) {
      grid.setRowCount(static_cast<std::uint32_t>(rows.rowCount() + 1));
      LayoutResultsGrid();
      grid.showRows(&rows);
    } else {
      ClearResultsGrid();
    }
    if (l.HasValues) ValueWidth = l.Addresses == 0 ? 0 : static_cast<std::uint16_t>(l.ValueBytes / l.Addresses);
  } else {
    ClearResultsGrid();
    const std::uint64_t bytes = l.Addresses * (Target64Bit ? 8u : 4u);
    FoundCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
    LastWasDump = true;
    N = 1;
  }

  ShowFoundCount();
  StepCount = N;

  if (Settings.AddressRange == 2 && !TLastSearch.Emul.FirstAdress) {
    TLastSearch.Emul.UseEmulator = true;
    TLastSearch.Emul.SystemName = Settings.GameSystemName.str();
    TLastSearch.Emul.EmulatorName = Settings.EmulatorName.str();
    LoadEmulSystem(TLastSearch.Emul, false);
  }
  ui.setStatusText(LanText(192) + " " + std::to_string(StepCount));
}

std::string ResultsFollowChosenTarget() {
  const TTargetIdentity was = ResultsTarget;
  switch (PlaceResults(true)) {
    case ResultsPlace::Returning:
      ShowFilterPass(TakeBackResults());
      break;
    case ResultsPlace::Here:
      break;
    case ResultsPlace::PutAway:
    case ResultsPlace::Away:
      return {};
  }
  const bool held = StepCount > 0 || FoundCount > 0;
  const bool moved = was.Kind == TTargetIdentity::Kinds::Process && !was.Same(ResultsTarget);
  return held && moved ? was.Name : std::string();
}

void UndoFilterPass() {
  // The steps on disk may be those of results put away for another target.
  if (!ResultsFollowTarget()) return;
  if (StepCount >= 2)
    ShowFilterPass(static_cast<std::uint16_t>(StepCount - 1));
  else
    CurrentScanUi().setStatusText(LanText(193));
}

void RedoFilterPass() {
  if (!ResultsFollowTarget()) return;
  ShowFilterPass(static_cast<std::uint16_t>(StepCount + 1));
}

GridKeyCommand Grid1KeyCommand(std::uint16_t key, bool ctrl, bool alt) {
  using C = GridKeyCommand;
  struct Entry {
    std::uint16_t key;
    bool ctrl, alt;
    C command;
  };
  static constexpr Entry kKeys[] = {
      {'A', true, true, C::SetPointerToAll},
      {'G', true, true, C::SetPointerToGroup},
      {'A', false, true, C::AutoApplyOffsetToAll},
      {'G', false, true, C::AutoApplyOffsetToGroup},
      {'C', false, true, C::AutoApplyOffsetAndCopy},
      {'M', true, false, C::OpenEditorAtResult},
      {'S', true, false, C::SaveThisAddress},
      {kVkLeft, true, false, C::PanelNarrower},
      {kVkRight, true, false, C::PanelWider},
      {kVkUp, false, true, C::RowHigher},
      {kVkDown, false, true, C::RowLower},
      {kVkLeft, false, true, C::ColumnNarrower},
      {kVkRight, false, true, C::ColumnWider},
      {kVkReturn, false, false, C::AddResults},
  };
  for (const Entry& e : kKeys)
    if (e.key == key && (!e.ctrl || ctrl) && (!e.alt || alt)) return e.command;
  return C::None;
}

bool GridKeyClears(GridKeyCommand c) {
  return c == GridKeyCommand::RowHigher || c == GridKeyCommand::RowLower || c == GridKeyCommand::ColumnNarrower ||
         c == GridKeyCommand::ColumnWider;
}

int GridRowHeightAfter(GridKeyCommand c, int h) {
  if (c == GridKeyCommand::RowHigher && h > 0 && h < 250) return h + 1;
  if (c == GridKeyCommand::RowLower && h > 10) return h - 1;
  return h;
}

int GridColumnWidthAfter(GridKeyCommand c, int w) {
  if (c == GridKeyCommand::ColumnNarrower && w > 5) return w - 1;
  if (c == GridKeyCommand::ColumnWider && w < 1024) return w + 1;
  return w;
}
