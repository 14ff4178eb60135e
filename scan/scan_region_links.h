#pragma once
// Gives the scan engine the target's module and region lists (step lists),
// the process commands around a pass, and clears the region-end cursor at the
// start of every pass; tells the emulator maps when a translation may rebuild
// the region lists. Called once at start-up.
void InstallScanRegionLinks();
