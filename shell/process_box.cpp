#include "shell/process_box.h"

#include <QSignalBlocker>

TProcessComboBox::TProcessComboBox(QWidget* parent) : QComboBox(parent) {
  setMaxVisibleItems(10);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(40);
}

void TProcessComboBox::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

void TProcessComboBox::hidePopup() {
  QComboBox::hidePopup();
  // The box reports a chosen row only after it has closed; the close is
  // handled after that, as the handlers expect.
  QMetaObject::invokeMethod(this, [this] { emit CloseUp(); }, Qt::QueuedConnection);
}

void QtProcessBoxView::Clear() {
  const QSignalBlocker block(box_);
  box_->clear();
}

void QtProcessBoxView::Add(const std::string& text) {
  const QSignalBlocker block(box_);
  box_->addItem(QString::fromStdString(text));
}

int QtProcessBoxView::Count() const { return box_->count(); }

int QtProcessBoxView::SelectedRow() const { return box_->currentIndex(); }

std::string QtProcessBoxView::RowText(int row) const { return box_->itemText(row).toStdString(); }

void QtProcessBoxView::SelectRow(int row) {
  const QSignalBlocker block(box_);
  box_->setCurrentIndex(row >= 0 && row < box_->count() ? row : -1);
}
