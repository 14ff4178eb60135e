#include "core/region_links.h"

#include "core/emulator_map.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/target_state.h"
#include "core/version_info.h"

void InstallRegionLinks() {
  TargetSelectionLinks& t = TargetLinks();
  t.BuildTargetRegions = BuildTargetRegionLists;
  t.ForgetTargetModules = ForgetTargetModules;
  t.FileVersionText = FileVersionText;

  EmulMapLinks& e = EmulLinks();
  e.RebuildRegions = BuildTargetRegionLists;
  e.FindModuleBase = [](std::uint64_t offset, const std::string& nameLower, std::uint64_t& base) {
    std::uint64_t address = 0;
    return FindModuleBase(offset, nameLower, base, address);
  };
  e.FindSizedBlock = [](std::uint64_t& address, std::uint64_t size, std::uint8_t count, const tOffset& values,
                        bool checkValues, bool numbered) {
    const std::uint32_t v[3] = {static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
                                static_cast<std::uint32_t>(values[2])};
    return FindSizedBlock(address, size, count, v, checkValues, numbered);
  };
}
