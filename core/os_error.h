#pragma once
// The system error of the GUI library: a failed call to the system that ends
// the operation which made it. The application's event filter shows the text
// in the plain error box.
#include <cstring>
#include <stdexcept>
#include <string>

class EOSError : public std::runtime_error {
 public:
  // With the errno value of the failed call.
  explicit EOSError(int code) : std::runtime_error(Text(code)), m_code(code) {}
  // A failure that leaves no error code.
  EOSError() : std::runtime_error("A call to an OS function failed"), m_code(0) {}
  int code() const { return m_code; }

 private:
  static std::string Text(int code) {
    return "System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code);
  }
  int m_code;
};
