#include "shell/process_box.h"

#include <QMetaObject>

#include "core/pass_gate.h"

TProcessComboBox::TProcessComboBox(QWidget* parent) : QComboBox(parent) {
  setMaxVisibleItems(10);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(40);
}

void TProcessComboBox::showPopup() {
  // Opening the list makes it again, which forgets the target's entry.
  if (RefusedWhilePassRuns()) return;
  emit DropDown();
  QComboBox::showPopup();
}

void TProcessComboBox::hidePopup() {
  QComboBox::hidePopup();
  // The box reports a chosen row only after it has closed; the close is
  // handled after that, as the handlers expect.
  QMetaObject::invokeMethod(this, [this] { emit CloseUp(); }, Qt::QueuedConnection);
}
