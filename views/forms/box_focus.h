#pragma once
// A box the program hands the focus to (a dialog opening on it, a refusal
// sending the user back to it) holds its whole text selected, so that what
// the user types next replaces the text instead of joining it: after a
// search for 100, a filter for 93 typed as the user types it must not read
// "10093". Qt selects a box's text only when the focus comes by Tab.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

// The box's text line: the box itself, an editable list's line or a spin
// box's line; null for a box without one.
inline QLineEdit* BoxTextLine(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line;
  if (auto* list = qobject_cast<QComboBox*>(box)) return list->lineEdit();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) return spin->findChild<QLineEdit*>();
  return nullptr;
}

inline void FocusWholeText(QWidget* box) {
  box->setFocus();
  if (QLineEdit* line = BoxTextLine(box)) line->selectAll();
}
