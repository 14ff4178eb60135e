#pragma once
// Hooks that only tests and fuzz harnesses use.

namespace testing_hooks {

// An empty table as after start-up: no entries, groups or comment, a fresh
// header with one language (the plugin's, "english") current, nothing frozen.
void ResetTableState();

}  // namespace testing_hooks
