#pragma once
// Searches that start from a table entry: in its memory block, for pointers
// to it or to its block, and for a structure of entries.

// The search dialog limited to the memory block that holds the current entry.
bool SearchInBlock();
// kind 9: pointers to the current entry; 10: pointers to the start of its
// memory block; 11: pointers to pointers.
bool PrepareSearchFromElement(int kind);
// 0: every entry, 1: the current entry's group, 2: the marked entries.
void StructureFromElements(int mode);
