#include "table/entry_searches.h"

bool SearchInBlock() { return false; }
bool PrepareSearchFromElement(int) { return false; }
void StructureFromElements(int) {}
