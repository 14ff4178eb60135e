#pragma once
// A private program folder with the program's subfolders, handed to start-up
// through $KORVANTA_PROGRAM_DIR; the variable is cleared when it goes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/source_dir.h"

class ProgramFolderEnv {
 public:
  explicit ProgramFolderEnv(const std::string& tag) : temp_(tag) {
    for (const char* sub : {"Temp", "Tables", "Data", "Save", "Plugin", "Help", "Structure"})
      std::filesystem::create_directories(temp_.path() / sub);
    // The shipped language plugin, which the default settings name.
    std::filesystem::copy_file(std::filesystem::path(testsupport::SourceDir()) / "data/Plugin/english.lng",
                               temp_.path() / "Plugin/english.lng");
    setenv("KORVANTA_PROGRAM_DIR", temp_.path().c_str(), 1);
  }
  ~ProgramFolderEnv() { unsetenv("KORVANTA_PROGRAM_DIR"); }
  ProgramFolderEnv(const ProgramFolderEnv&) = delete;
  ProgramFolderEnv& operator=(const ProgramFolderEnv&) = delete;

  const std::filesystem::path& path() const { return temp_.path(); }

 private:
  testsupport::TempDir temp_;
};
