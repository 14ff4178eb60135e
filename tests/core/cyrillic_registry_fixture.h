#pragma once
// Base fixture of the encoding tests: the user registry is a file in a private
// temporary folder and the code pages are the Cyrillic pair (ANSI 1251, OEM
// 866); both are put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

class CyrillicRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetRegistryFile(plat::RegScope::User, UserIni());
    oldAnsi = plat::AnsiCodePage();
    oldOem = plat::OemCodePage();
    plat::SetCodePages("CP1251", "CP866");
  }
  void TearDown() override {
    plat::SetCodePages(oldAnsi, oldOem);
    plat::SetRegistryFile(plat::RegScope::User, "");
  }
  // The file that stands for the user registry.
  std::string UserIni() const { return temp.file("user.ini"); }

  testsupport::TempDir temp{"enc"};
  std::string oldAnsi, oldOem;
};
