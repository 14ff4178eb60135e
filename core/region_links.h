#pragma once
// Hands the region and module lists to the parts of the program that reach
// them through links (target selection). Called once at
// start-up.
void InstallRegionLinks();
