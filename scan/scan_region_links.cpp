/*
 * Installs callbacks that read ModuleList and ScanRegions at each call rather than at
 * installation, so the step lists see them as they stand then.
 */
#include "scan/scan_region_links.h"

#include "core/module_list.h"
#include "core/region_list.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"

void InstallScanRegionLinks() {
  StepListLinks links;
  links.Modules = [] {
    std::vector<StepModule> out;
    out.reserve(ModuleList.Count());
    for (const auto& m : ModuleList.Items)
      out.push_back({m->FileName, m->Addr, m->Size, m->FileNameLOWER, m->Name, m->NameLOWER});
    return out;
  };
  links.ScanRegions = [] {
    std::vector<StepRegion> out;
    out.reserve(ScanRegions.size());
    for (const TypeMapProcess& r : ScanRegions) out.push_back({r.FileName, r.Addr, r.AddrModule, r.Size, r.Num});
    return out;
  };
  links.FindModuleBase = [](const std::string& nameLower, std::uint64_t& base) {
    // Only the base goes back to the caller; the address that FindModuleBase also takes is
    // dropped.
    std::uint64_t address = 0;
    return FindModuleBase(0, nameLower, base, address);
  };
  InstallStepListLinks(links);
}
