#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QScreen>

#include "core/encodings.h"
#include "core/os_info.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "scan/work_dir.h"
#include "shell/application.h"
#include "shell/font_record.h"
#include "shell/take_back.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/unix_signals.h"

QStringList CommandLine;

const char* const kApplicationTitle = "Kor*va*nta";

namespace {

// Name of the language plugin loaded last; "<>" until the first activation.
std::string LoadedPlugin = "<>";

}  // namespace

void InitProgram(TForm1* form) {
  int dpi = form->logicalDpiX();
  DpiScale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
  EditFontObject = FontObjectOf(form->font(), dpi);
  FaceFontObject = FontObjectOf(form->font(), dpi);
  TableFontObject = FontObjectOf(form->font(), dpi);
  // The defaults copy the fonts of the main window's controls.
  FontObjectsMade = true;

  InitProgramPaths(QCoreApplication::applicationFilePath().toStdString());
  DetectOs();
  LoadNtdllFunctions();
  DetectOs();

  SetDefaultOptions();
  if (LoadConfig()) {
    FontFromRecord(TableFontObject, Settings.TableFont);
    FontFromRecord(FaceFontObject, Settings.FaceFont);
    FontFromRecord(EditFontObject, Settings.EditFont);
    JoinFormulaHistory();
  } else if (!TerminationRequested()) {
    FirstRunSetup();
  }
  DetectOs();

  form->resize(Settings.MainWidth, Settings.MainHeight);
  EnableDebugPrivilege();
}

void ActivateMainWindow(TForm1* form) {
  std::string wanted(Settings.LanguagePlugin.bytes());
  if (LoadedPlugin != wanted) {
    // An invalid plugin ends the program; nothing else is set up.
    if (!LoadPluginIntoForms()) return;
    if (LoadedPlugin == "<>") InitMainWindow(form);
    LoadedPlugin = wanted;
  }
}

void InitMainWindow(TForm1* /*form*/) {
  if (!ScanBuffersAllocated()) AllocScanBuffers();
  CreateResultBuffers();
  Settings.WorkDir.set(ClaimWorkDir(ProgramDir + "Temp/"));
  LoadEncodings();
}

void ShutdownMain(TForm1* /*form*/) {
  ScanStopped = true;
  FreeResultBuffers();
  SaveConfig();
  DeleteTempFiles(0);
  ReleaseWorkDir();
}

int RunProgram(int argc, char** argv) {
  KorvantaApplication app(argc, argv);
  app.setApplicationName(kApplicationTitle);
  CommandLine = app.arguments().mid(1);
  std::unique_ptr<TForm1> form1 = CreateMainWindow();
  if (!form1) return 0;
  // The ports are installed by the composition root (the pass view once the
  // main window made its windows); a program left with a headless one would
  // run without that part of its GUI.
  if (const std::vector<std::string> left = PortsLeftHeadless(); !left.empty()) {
    std::string names;
    for (const std::string& name : left) names += " " + name;
    std::fprintf(stderr, "korvanta: ports not installed:%s\n", names.c_str());
    return 70;
  }
  CloseMainWindowOnTermSignal(form1.get());
  form1->show();
  int rc = app.exec();
  Form1 = nullptr;
  return rc;
}

std::unique_ptr<TForm1> CreateMainWindow() {
  auto form1 = std::make_unique<TForm1>();
  form1->setWindowTitle(kApplicationTitle);
  form1->CreatePassWindows();
  // A damaged settings file ends the program before its window shows.
  if (TerminationRequested()) {
    Form1 = nullptr;
    return nullptr;
  }
  return form1;
}
