#pragma once
// The program's own message and yes/no window. One window, made at start-up
// and reused: a new message or question replaces the one shown. It sizes
// itself to the text, scaled by DpiScale.
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <string>

#include "core/answer.h"

class QLabel;
class QPushButton;

// Round(scale * n), halves to the even neighbour.
int ScaledMeasure(float scale, int n);
// The window width for a text of textWidth pixels: text + 40, at most 800,
// at least 370 (each scaled).
int MessageWindowWidth(int textWidth, float scale);
// The lines of a message for a text area maxWidth pixels wide: the text's own
// line breaks kept; a longer line broken at its last blank that fits, and a
// word wider than the whole area where it reaches the edge.
QStringList MessageLines(const QString& text, int maxWidth, const std::function<int(const QString&)>& width);

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  QLabel* Label1 = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  // The third button of a question that may be left unanswered.
  QPushButton* cancel = nullptr;
  // The answer of the last question.
  bool AskResult = false;

  void ShowMessageForm(const std::string& caption, const std::string& text, bool modal);
  bool AskQuestion(const std::string& caption, const std::string& text);
  // Yes, No and Cancel; Escape and the close box answer Cancel.
  TAnswer AskQuestionOrCancel(const std::string& caption, const std::string& text);

  void FormActivate();
  void OKClick();
  void yesClick();
  void noClick();
  void cancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape presses OK in a message and closes a question unanswered.
  void reject() override;

 private:
  // Size, caption and text: the window grows by the lines beyond the first
  // and the buttons move down with them. Returns the window width.
  int layoutText(const std::string& caption, const std::string& text);
  // The buttons on show centred in a window of that width.
  void placeButtons(int width);
  // Shows as a modal window (waiting) or not.
  void showAs(bool modal);
  // Asks in this window, or, while it waits for an answer of its own, in a
  // second window, so that each question gets its own answer.
  TAnswer ask(const std::string& caption, const std::string& text, bool withCancel);
  // A message for the main window before the window manager mapped it shows
  // once it is mapped: centred on it, above it. The watch on that window,
  // until then; a newer showing drops it.
  void showWhenExposed(QWidget* owner);
  QObject* m_exposeWatch = nullptr;
  // The window this one is shown above. When it goes while this one shows
  // (the progress window's OK, a dialog closed after its note), this one
  // moves above the window the user is in then: a window above one that is
  // gone is nobody's, and the window manager lets the next one cover it.
  void ownBy(QWidget* owner);
  void followOwner();
  QPointer<QWidget> m_owner;
  // What waits so; a modal showing meanwhile shows it once answered.
  std::string m_waitingCaption, m_waitingText;
  unsigned m_showings = 0;
  // A modal showing waits for its answer.
  bool m_waiting = false;
  TAnswer m_answer = TAnswer::No;
  // The text shown, laid out again when the fonts change while it shows.
  std::string m_caption, m_text;
};

extern TForm6* Form6;
// The window a message or question shown now belongs to: the progress window
// while a pass runs, else the program's window in front (the one that
// asked), else the message window's parent.
QWidget* MessageOwner(const QWidget* message);
// Form6, made on first use when start-up has not made it (tests, early messages).
TForm6* MessageForm();
