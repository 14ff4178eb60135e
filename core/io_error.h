#pragma once
// The I/O error that the result-file buffers and the pass drivers raise on a
// failed file operation. Nothing below the GUI catches it: it ends the
// operation, and the application's event filter shows the text for its code.
#include <stdexcept>
#include <string>

// Error codes of the runtime library whose texts the error box knows.
enum IoErrorCode : int {
  ioTooManyOpenFiles = 4,
  ioAccessDenied = 5,
  ioReadBeyondEnd = 100,
  ioDiskFull = 101,
  ioInvalidNumericInput = 106,
};

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code) : std::runtime_error(IoErrorText(code)), m_code(code) {}
  // The same error told in the caller's words (what failed, and what became
  // of the user's data).
  EInOutError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
  int code() const { return m_code; }

  static std::string IoErrorText(int code) {
    switch (code) {
      case ioTooManyOpenFiles: return "Too many open files";
      case ioAccessDenied: return "File access denied";
      case ioReadBeyondEnd: return "Read beyond end of file";
      case ioDiskFull: return "Disk full";
      case ioInvalidNumericInput: return "Invalid numeric input";
      default: return "I/O error " + std::to_string(code);
    }
  }
  // Maps an errno value to the runtime library's code.
  static int FromErrno(int err);

 private:
  int m_code;
};
