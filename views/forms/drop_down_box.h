#pragma once
// A combo box that says when its list is about to drop down, so that its
// owner can make or refresh the list first.
#include <QComboBox>
#include <functional>

class TDropDownBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onDropDown;
  void showPopup() override {
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};
