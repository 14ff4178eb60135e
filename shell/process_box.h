#pragma once
// The process box of the main window: a drop-down list that tells when it
// opens and when it closes, and the view through which the process list
// fills and reads it.
#include <QComboBox>

#include "core/process_list.h"

class TProcessComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TProcessComboBox(QWidget* parent = nullptr);

  void showPopup() override;
  void hidePopup() override;

 signals:
  // Before the list shows.
  void DropDown();
  // After the list closed, and after a row chosen in it was handled.
  void CloseUp();
};

// The process list's access to the box; its changes raise no events.
class QtProcessBoxView : public ProcessBoxView {
 public:
  explicit QtProcessBoxView(QComboBox* box) : box_(box) {}
  void Clear() override;
  void Add(const std::string& text) override;
  int Count() const override;
  int SelectedRow() const override;
  std::string RowText(int row) const override;
  void SelectRow(int row) override;

 private:
  QComboBox* box_;
};
