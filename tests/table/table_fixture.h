#pragma once
// A fresh, empty table for every test, with a view that counts what the grid
// was asked to do and a shell whose questions answer from a queue.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/memory_source.h"
#include "core/ports.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "table/table_view.h"
#include "tests/support/port_check.h"

class CountingView : public TableView {
 public:
  int rebuilds = 0;
  int swaps = 0;
  int infoForms = 0;
  int treeShows = 0;
  std::vector<int> dialogRows;
  void RowsChanged() override { ++rebuilds; }
  void SwapTableRows(int, int) override { ++swaps; }
  void OpenAddressDialog(int row) override { dialogRows.push_back(row); }
  void ShowTableInfoForm() override { ++infoForms; }
  void ShowGroupTree() override { ++treeShows; }
  bool IsDeveloperWord(const std::string& text) override { return text == "devword"; }
};

class QueuedShell : public ShellSide {
 public:
  std::deque<bool> answers;
  std::vector<std::string> questions;
  bool AskQuestion(const std::string& /*caption*/, const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void PauseTimers() override { ++pauses; }
  void ResumeTimers() override { ++resumes; }
  int pauses = 0;
  int resumes = 0;
};

class TableTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    ResetTable();
    InstallTableView(&view);
    InstallShellSide(&shell);
  }
  void TearDown() override {
    ResetTable();
    InstallTableView(nullptr);
    InstallShellSide(nullptr);
    InstallMemorySource(nullptr);
  }
  static void ResetTable() {
    testing_hooks::ResetTableState();
    Settings.TargetObject = 0;
  }
  // An entry at an address with the defaults a result row gets.
  static void AddAt(std::uint64_t addr, GroupElem group = nullptr, bool scanList = false) {
    AddElem(false, addr, "", "", 4, false, 1, 0, true, scanList, "", "", group, false, 0, false, 0, false, "");
  }
  static std::vector<std::uint64_t> Addresses() {
    std::vector<std::uint64_t> out;
    for (const auto& node : ElemList) out.push_back(node->item.Addr);
    return out;
  }
  CountingView view;
  QueuedShell shell;
};
