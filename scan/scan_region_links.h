#pragma once
// Clears the region-end cursor at the start of every pass; tells the emulator
// maps when a translation may rebuild the region lists. Called once at
// start-up.
void InstallScanRegionLinks();
