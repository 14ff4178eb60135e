#pragma once
// Gives the scan engine the target's module and region lists (step lists).
// Called once at start-up.
void InstallScanRegionLinks();
