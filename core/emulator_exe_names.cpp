/*
 * Decides from a file name alone whether a target counts as a known emulator. The name first meets
 * a prefix test, then a scan of a fixed table, in which it is compared both as given and with
 * ".exe" added. The comparisons are exact and case-sensitive, so the caller must pass the name in
 * lower case and without a folder. Nothing here changes at run time, so calls need no order.
 */
#include "core/emulator_exe_names.h"

// The declared count must match the entries: a surplus name fails to compile, while a missing one
// leaves a null pointer at the end, which the scan would compare with a string. An entry holding a
// capital letter could never match a lower-case name.
const std::array<const char*, kEmulatorExeNameCount> EmulatorExeNames = {
    "1964.exe", "1964_ultrafast.exe", "1964mod.exe", "4do.exe", "altirra.exe", "altirra64.exe",
    "batgba.exe", "bgb.exe", "bk.exe", "bkbtl.exe", "bluemsx.exe", "boycottadvance.exe",
    "bsnes.exe", "bsnes_v038.exe", "bsnes_v039.exe", "bsnes_v040.exe", "bsnes_v041.exe",
    "bsnes_v042.exe", "bsnes_v045.exe", "bsnes_v046.exe", "bsnes_v047.exe", "bsnes_v048.exe",
    "bsnes_v049.exe", "bsnes_v050.exe", "bsnes_v051.exe", "bsnes_v052.exe", "bsnes-accurate.exe",
    "bsnesd.exe", "bsnes-debugger.exe", "bzsnes.exe", "canameen.exe", "cemu.exe", "core.dat",
    "dega.exe", "demul.exe", "desmume.exe", "desmume_0.9.10_x64.exe", "desmume_0.9.10_x86.exe",
    "desmume_0.9.10_x86_nosse2.exe", "desmume_0.9.11_x64.exe", "desmume_0.9.11_x86.exe",
    "desmume_0.9.11_x86_nosse2.exe", "desmume_0.9.9_dev.exe", "desmume_0.9.9_x86.exe",
    "desmume_0.9.9_x86_nosse2.exe", "desmume_dev.exe", "desmume_jit.exe", "desmume_jit_test.exe",
    "desmume_nosse2.exe", "desmume_sse2.exe", "desmume_x64.exe", "desmume-0.9.8-jit-2012-04-22.exe",
    "desmume-0.9.9-jit-x64-2013-01-13.exe", "desmume-0.9.9-jit-x64-2013-04-14.exe",
    "desmume-0.9.9-jit-x86-2012-04-30.exe", "desmume-0.9.9-jit-x86-2012-05-09.exe",
    "desmume-0.9.9-jit-x86-2012-07-09.exe", "desmume-0.9.9-jit-x86-2012-09-12.exe",
    "desmume-0.9.9-jit-x86-2012-11-12.exe", "desmume-0.9.9-jit-x86-2013-01-13.exe",
    "desmume-0.9.9-jit-x86-2013-04-14.exe", "desmume2.exe", "dolphin.exe", "dosbox.exe",
    "dosbox_debug.exe", "emu.exe", "emulator.exe", "emulator_multicpu.exe", "emulator_ps2.exe",
    "emuzwin.exe", "epsxe.exe", "fakenesw.exe", "fba.exe", "fba64.exe", "fba-n3o.exe", "fbap.exe",
    "fbarr.exe", "fbas.exe", "fceu.exe", "fceux.exe", "fourdo.exe", "freedo.exe", "fuse.exe",
    "fusion.exe", "gens.exe", "gens_11b.exe", "gens+.exe", "gens100mhz_2mb_ram.exe",
    "gens11svn296.exe", "gens11svn304.exe", "gens15mhz_13mb_rom.exe", "gens32 surreal.exe",
    "gens32surreal.exe", "gensrw.exe", "gest.exe", "higan.exe", "higan-accuracy.exe",
    "higan-balanced.exe", "higan-performance.exe", "hoxs64.exe", "hugo.exe", "ideas.exe",
    "jagulator.exe", "jnes.exe", "mednafen.exe", "mekaw.exe", "moarnes.exe", "mupen64.exe",
    "mupen64plus-ui-console.exe", "nebula.exe", "nemu64.exe", "neopop-win32.exe", "neoraine32.exe",
    "nessie.exe", "nestopia.exe", "nice64.exe", "nintendulator.exe", "no$2k6.exe", "no$gba.exe",
    "no$nes.exe", "no$psx.exe", "no$sns.exe", "nsx2.exe", "nulldc_1.0.3_nommu.exe.exe",
    "nulldc_100b1_6.exe", "nulldc_win32_release.exe", "nulldc_win32_release-notrace.exe",
    "ootake.exe", "oswan.exe", "pcaewin.exe", "pce.exe", "pcejin.exe", "pcsp.exe", "pcsx.exe",
    "pcsxr.exe", "phoenixemuproject-2.3.1.exe", "phoenixemuproject-2.3.4.exe", "ppssppwindows.exe",
    "ppssppwindows64.exe", "project64.exe", "project64k.exe", "project64k7e.exe",
    "project64kve.exe", "prosystem.exe", "psxeven_v0.18.exe", "psxeven_v0.19.exe", "psxfin.exe",
    "psxjin.exe", "psxjine.exe", "psxjin-release.exe", "punes.exe", "punes.ntsc.exe",
    "punes.pal.exe", "punes32.exe", "punes64.exe", "quicknes.exe", "rainbow 2.2.exe", "raine32.exe",
    "regen.exe", "retroarch.exe", "rocknes.exe", "rocknesx.exe", "saint.exe", "sasemulator.exe",
    "sega li.exe", "snes9x.exe", "snes9x-unicode.exe", "snes9x-unicode-x64.exe", "snes9xw.exe",
    "snes9x-x64.exe", "spcbk.exe", "speccy.exe", "spectaculator.exe", "ssf.exe", "supermodel.exe",
    "turboengine.exe", "twombit.exe", "u64emu.exe", "unreal.exe", "unreal-p4.exe", "vba.exe",
    "vba_vs2010_release.exe", "vba23.2.exe", "vba23.4.exe", "vba23.5.exe", "vba23.exe",
    "vba-rr-23.5a.exe", "vba-rr-svn389.exe", "vba-rr-svn420.exe", "vba-rr-svn438.exe",
    "vba-rr-svn479.exe", "vba-rr-svn480.exe", "vba-v24-alpha.exe", "vba-v24-alpha-svn439.exe",
    "vba-v24m-svn390.exe", "vba-v24m-svn422.exe", "vba-v24m-svn440a.exe", "vba-v24m-svn480.exe",
    "vba-v24-vbam.exe", "vbjin.exe", "virtualjaguar.exe", "virtuanes.exe", "visualboyadvance.exe",
    "visualboyadvancece.exe", "visualboyadvance-m.exe", "visualboyadvance-m-mfc-r1101.exe",
    "visualboyadvance-m-wx-mfc-r1101.exe", "visualboyadvance-m-wx-r1101.exe",
    "visualboyadvance-sdl-h.exe", "wcdiemu.exe", "winkawaks.exe", "winuae.exe", "winuae64.exe",
    "winx68k.exe", "winx68khighspeed_eng.exe", "x64.exe", "xebra.exe", "xm6.exe", "xm6g.exe",
    "xm6i.exe", "yabause.exe", "yoshines.exe", "zinc.exe", "zsnesw.exe", "zxspin.exe",
};

// For example, "gens" is found as "gens.exe", while "core.dat" matches as it stands and plain
// "core" does not, since it is tried only as "core" and "core.exe".
bool IsEmulatorExeName(const std::string& exeLower) {
  // Searching back from position 0 tests the start only: "pcx2-qt" passes, "my-pcx2" does not.
  if (exeLower.rfind("pcx2", 0) == 0) return true;
  // The length test must come first: for a shorter name the subtraction would wrap, and compare
  // would throw std::out_of_range.
  const bool hasExe = exeLower.size() >= 4 && exeLower.compare(exeLower.size() - 4, 4, ".exe") == 0;
  // A name that already ends in ".exe" is not extended again. An empty name stays empty and so
  // matches no entry.
  const std::string withExe = hasExe || exeLower.empty() ? exeLower : exeLower + ".exe";
  // The first match ends the scan, so the order of the table has no effect on the answer.
  for (const char* name : EmulatorExeNames)
    if (exeLower == name || withExe == name) return true;
  // Reached by an empty name too, and by a longer variant of a listed name, such as
  // "gens-test.exe", because table entries are not prefixes.
  return false;
}
