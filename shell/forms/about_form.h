#pragma once
// The small windows of the main window: the about window, the set-filter and
// name prompt, the number window that nothing shows, the offer window of the
// process picker; and the manual.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

class TForm10 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm10(QWidget* parent = nullptr);
  ~TForm10() override;
  QTabWidget* PageControl1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Ltitle = nullptr;
  QLabel* translation1 = nullptr;
  QLabel* translation2 = nullptr;
  QPushButton* OK = nullptr;
  void FormActivate();
  void OKClick();
  void translation2Click();
  // The translator's credit of the loaded plugin.
  void ShowTranslatorCredit();
  // The title with the build date in the plugin's date form.
  void ShowTitle();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TForm15 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm15(QWidget* parent = nullptr);
  ~TForm15() override;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  void FormActivate();
  void BitBtn1Click();
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
};

class TForm22 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm22(QWidget* parent = nullptr);
  ~TForm22() override;
  QLabel* Label1 = nullptr;
  QSpinBox* NUM = nullptr;
  QPushButton* OK = nullptr;
  void OKClick();
};

class TForm23 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm23(QWidget* parent = nullptr);
  ~TForm23() override;
  QWidget* Lmessage = nullptr;
  QPushButton* OK = nullptr;
  void FormActivate();
  void LmessagePaint();
  void OKClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm10* Form10;
extern TForm15* Form15;
extern TForm22* Form22;
extern TForm23* Form23;

// Set while the set-filter window serves as a name prompt.
extern bool GroupNamePrompt;

// The document the manual descriptor of TSettings.ManualLanguage names
// (ProgramDir + "Help/" + name + ".mnl", its first line): a file of the Help
// folder with a plain name. Empty when there is no descriptor, its first line
// is empty, the language or the line is no plain name (paths, "..", URLs), or
// it names a program or a desktop entry (a data file must not start
// programs). A descriptor or document that another user could have placed
// or changed is refused too, and *refusal (when given) says which and why.
std::string ManualToOpen(std::string* refusal = nullptr);
// The program's build date as "mm/dd/yyyy".
std::string BuildDateText(const char* compilerDate = __DATE__);
// Opens it with the desktop's opener (ShellSide::OpenDocument).
void OpenManual();
// The about window, not modal.
void ShowAboutWindow();
