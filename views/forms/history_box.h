#pragma once
// Editable history boxes take exactly what the user typed: Qt's editable
// combo box completes inline from its items by default, so "100" typed over
// a history holding "1000" would come back as "1000" on Enter, and its
// case-insensitive match would swap "abc" for a listed "ABC". Without a
// completer the box matches its items only exactly.
#include <QComboBox>

inline void KeepTypedText(QComboBox* box) {
  // Must follow setEditable(true): making the box editable installs a new
  // completer.
  box->setCompleter(nullptr);
}
