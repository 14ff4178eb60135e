#include "shell/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "core/encodings.h"
#include "core/os_info.h"
#include "core/process_commands.h"
#include "core/program_folder.h"
#include "core/region_links.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_region_links.h"
#include "scan/search_state.h"
#include "scan/work_dir.h"
#include "shell/application.h"
#include "shell/font_record.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/unix_signals.h"
#include "shell/x11_window_control.h"

QStringList CommandLine;

const char* const kApplicationTitle = "Kor*va*nta";

namespace {

// Name of the language plugin loaded last; "<>" until the first activation.
std::string LoadedPlugin = "<>";

TFontObject EditFontObject, FaceFontObject, TableFontObject;


// The login name of the user running the program.
std::string CurrentUserName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return {};
}

void TakeWindowState() {
  if (!Form1) return;
  Settings.MainHeight = Form1->height();
  Settings.MainWidth = Form1->width();
  Settings.MainFullScreen = (Form1->x() > 0 || Form1->y() > 0) ? 0 : 1;
}

}  // namespace

void InstallGuiHandlers() {
  UiHandlers h;
  h.plainMessageBox = [](const std::string& text) {
    QMessageBox::information(nullptr, QCoreApplication::applicationName(), QString::fromStdString(text));
  };
  h.terminateApplication = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
  // The program's own message windows come with the message-dialog form;
  // until then the plain box serves.
  h.showMessage = [](const std::string& caption, const std::string& text, bool modal) {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(caption),
                                QString::fromStdString(text), QMessageBox::Ok, Form1);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A message without Modal returns at once: a pass that reports an error
    // must not stop until the user answers.
    if (modal) box->exec();
    else box->show();
  };
  h.askQuestion = [](const std::string& caption, const std::string& text) {
    return QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text)) ==
           QMessageBox::Yes;
  };
  InstallUiHandlers(std::move(h));
}

void InitProgram(TForm1* form) {
  int dpi = form->logicalDpiX();
  DpiScale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
  EditFontObject = FontObjectOf(form->font(), dpi);
  FaceFontObject = FontObjectOf(form->font(), dpi);
  TableFontObject = FontObjectOf(form->font(), dpi);
  // The defaults copy the fonts of the main window's controls.
  SetDefaultFontsHook([](TFontRec& edit, TFontRec& table, TFontRec& face) {
    FontToRecord(edit, EditFontObject);
    FontToRecord(table, TableFontObject);
    FontToRecord(face, FaceFontObject);
  });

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

void FirstRunSetup() {
  std::string user = CurrentUserName();
  Settings.UserName.set(user.empty() ? "Unknown" : user.substr(0, 100));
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
  TargetLinks().ShowTargetChosen = [] {
    if (Form1) Form1->StatusBar2Panel0->setText(QString::fromStdString(LanText(13)));
    StatusPanelText = 5;
  };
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
  InstallGuiHandlers();
  InstallRegionLinks();
  InstallScanRegionLinks();
  plat::InstallWindowControl(X11WindowControl());
  // Executables have no extension here: every file is offered, and one that
  // may not be run is not taken.
  ChooseExecutableDialog = [](const std::string& last) {
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(last),
                                                      QStringLiteral("Executable files (*)"));
    return !path.isEmpty() && QFileInfo(path).isExecutable() ? path.toStdString() : std::string();
  };
  std::unique_ptr<TForm1> form1 = CreateMainWindow();
  if (!form1) return 0;
  CloseMainWindowOnTermSignal(form1.get());
  form1->show();
  int rc = app.exec();
  Form1 = nullptr;
  return rc;
}

std::unique_ptr<TForm1> CreateMainWindow() {
  SetSaveWindowStateHook(TakeWindowState);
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
