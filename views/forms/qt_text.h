#pragma once
// The Qt edge of the program's texts: inside they are UTF-8 std::string,
// controls take QString. Forms bring the two in with `using` in their
// anonymous namespace, which keeps the short names at their many call sites.
#include <QString>
#include <string>

namespace qt_text {

inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline std::string s(const QString& t) { return t.toStdString(); }

}  // namespace qt_text
