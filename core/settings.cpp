#include "core/settings.h"

#include <utility>

#include "core/program_folder.h"

TSettings Settings{};
std::string FormulaHistory[10];

namespace {
bool g_saveBlocked = false;
SaveWindowStateHook g_saveHook;
DefaultFontsHook g_fontsHook;
}  // namespace

const char* SettingsVersionTag() { return kBuild64 ? "KORVCFG 8070" : "KORVCFG 8060"; }

std::string ConfigFileName() { return ProgramDir + ExeBaseName + ".cfg"; }
bool ConfigSaveBlocked() { return g_saveBlocked; }
void ResetConfigSaveBlock() { g_saveBlocked = false; }
void SetSaveWindowStateHook(SaveWindowStateHook hook) { g_saveHook = std::move(hook); }
void SetDefaultFontsHook(DefaultFontsHook hook) { g_fontsHook = std::move(hook); }

std::uint32_t ConfigChecksumOf(const TSettings&) { return 0; }
std::uint32_t ConfigChecksum() { return ConfigChecksumOf(Settings); }
void SetDefaultOptions() {}
bool LoadConfig() { return false; }
bool SaveConfig() { return false; }
void PushFileHistory(const std::string&) {}
void PushValue1History(const std::string&) {}
void PushValue2History(const std::string&) {}
void PushPointerHistory(const std::string&) {}
void PushFormulaHistory(const std::string&) {}
void SplitFormulaHistory() {}
void JoinFormulaHistory() {}
void ClampSettings(TSettings&) {}
