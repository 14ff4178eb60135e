/*
 * Stores the region, module and version functions in TargetLinks(), so it must run before target
 * selection uses them.
 */
#include "core/region_links.h"

#include "core/module_list.h"
#include "core/region_list.h"
#include "core/target_state.h"
#include "core/version_info.h"

void InstallRegionLinks() {
  TargetSelectionLinks& t = TargetLinks();
  t.BuildTargetRegions = BuildTargetRegionLists;
  t.ForgetTargetModules = ForgetTargetModules;
  t.FileVersionText = FileVersionText;
}
