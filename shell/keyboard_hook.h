#pragma once
// The global keyboard hook that delivers hot keys while another program has
// the focus.

// Installs the hook once per run when hot keys are switched on; a failure is
// shown to the user and switches hot keys off.
void InstallKeyboardHook();
