/*
 * Checks how the program's folder and base name are derived from its path, and how an environment
 * variable replaces the folder.
 */
#include "core/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ProgramFolder, BaseNameKeepsNamesWithoutExtension) {
  EXPECT_EQ(BaseNameOf("korvanta"), "korvanta");
  EXPECT_EQ(BaseNameOf("korvanta.exe"), "korvanta");
  EXPECT_EQ(BaseNameOf("my.game.exe"), "my.game");
  EXPECT_EQ(BaseNameOf(".hidden"), ".hidden");
}

TEST(ProgramFolder, FolderEndsInSlashAndCanBeOverridden) {
  // A value inherited from the environment would win over the path and fail the first check.
  unsetenv("KORVANTA_PROGRAM_DIR");
  InitProgramPaths("/opt/korvanta/bin/korvanta");
  EXPECT_EQ(ProgramDir, "/opt/korvanta/bin/");
  EXPECT_EQ(ExeBaseName, "korvanta");
  setenv("KORVANTA_PROGRAM_DIR", "/tmp/kv", 1);
  InitProgramPaths("/opt/korvanta/bin/korvanta");
  EXPECT_EQ(ProgramDir, "/tmp/kv/");
  unsetenv("KORVANTA_PROGRAM_DIR");
}
