#pragma once
// Points the program folder at a private temporary folder under the given
// executable base name; puts the old folder and name back when it goes.
#include <string>

#include "core/program_folder.h"
#include "tests/support/temp_dir.h"

class TempProgramDir {
 public:
  TempProgramDir(const std::string& tag, const std::string& exeBaseName)
      : temp_(tag), savedDir_(ProgramDir), savedBase_(ExeBaseName) {
    ProgramDir = temp_.dir();
    ExeBaseName = exeBaseName;
  }
  ~TempProgramDir() {
    ProgramDir = savedDir_;
    ExeBaseName = savedBase_;
  }
  TempProgramDir(const TempProgramDir&) = delete;
  TempProgramDir& operator=(const TempProgramDir&) = delete;

  // The folder without a trailing "/".
  std::string path() const { return temp_.path().string(); }

 private:
  testsupport::TempDir temp_;
  std::string savedDir_, savedBase_;
};
