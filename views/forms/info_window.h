#pragma once
// The information window: the program's text window (the problems of a pass,
// process facts, the files of files mode, the problems of a table load). An
// opener fills its lines, sets its caption and shows it modeless. Its size
// comes from the settings at creation and every activation, wider where its
// lines need it (up to the screen; longer lines wrap), and is stored only by
// OK (or Escape), the width only where the user gave it; closing it from
// its title bar stores nothing.
#include <QDialog>
#include <string>
#include <vector>

class QFrame;
class QPlainTextEdit;
class QPushButton;

class TForm17 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm17(QWidget* parent = nullptr);
  ~TForm17() override;

  QPlainTextEdit* Memo1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* OK = nullptr;

  void SetLines(const std::vector<std::string>& lines);
  // Lines, caption, shown without waiting.
  void Open(const std::string& caption, const std::vector<std::string>& lines);

  void OKClick();
  void FormActivate();
  void FormCreate();
  void FormResize();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Escape works the OK button (the window's cancel button).
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void takeStoredSize();
  // The width the memo needs to show its widest line whole.
  int linesWidth() const;
  bool m_systemClose = false;
  // The width the window took for its lines (-1: the stored one).
  int m_fittedWidth = -1;
};

extern TForm17* Form17;
