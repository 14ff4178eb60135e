// The text table loader on a file: the first byte picks the mode (load,
// merge into a table with one entry, language merge) and whether damaged
// files are applied too (the developer word); the rest is the file.
// No target is chosen and the process list is empty, so a table naming an
// executable selects nothing and no stored value is written anywhere.
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_view.h"
#include "tools/fuzz/fuzz_support.h"

namespace {

class DeveloperView : public TableView {
 public:
  bool developer = false;
  bool IsDeveloperWord(const std::string&) override { return developer; }
};

DeveloperView& view() {
  static DeveloperView* v = [] {
    auto* made = new DeveloperView;
    InstallTableView(made);
    testing_hooks::InstallProcessLister([] { return std::vector<plat::ProcessInfo>{}; });
    return made;
  }();
  return *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  DeveloperView& v = view();
  ResetFuzzTable();
  if (TargetHandle.IsOpen()) __builtin_trap();
  const int mode = data[0] % 3;  // 0 load, 1 merge, 2 language merge
  v.developer = (data[0] & 4) != 0;
  Settings.SaveValuesInFileTable = (data[0] & 8) ? 1 : 0;
  const bool merge = mode == 1, langMerge = mode == 2;
  if (mode != 0)
    AddElem(false, 0x1234, "", "", 4, false, 1, 0, false, false, "", "kept", nullptr, false, 0, false, 0, false, "");
  const std::string path = WriteFuzzFile("t.kvq", data + 1, size - 1);
  LoadTableFile(path, merge, langMerge);
  // Nothing may choose a target, and a language merge adds no entries.
  if (TargetHandle.IsOpen()) __builtin_trap();
  if (langMerge && ElemCount() != 1) __builtin_trap();
  if (ElemCount() > size + 1) __builtin_trap();
  return 0;
}
