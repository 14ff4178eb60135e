#pragma once
// The kind of the target's executable. It sits below the region list, which
// asks it for the main module, and below target selection, which builds that
// list.
#include <string>

// "64BIT", "32BIT", "16BIT" or "DOS": the kind of the target's executable.
std::string ProcessBinaryType();
