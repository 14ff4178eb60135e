#pragma once
// The table's commands beyond editing single entries: sorting the visible
// entries, keeping only those that show a given value, clearing the table.
// The menus and dialogs only forward here. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/value_parser.h"

// Sorts the visible entries by a key: 'd' description, 'g' group name,
// 'a' address (all three ascending), 'v' value, 't' value as text (both
// descending, unreadable entries last); equal keys keep their order. Values
// are read afresh for the order only: a frozen entry keeps its held value.
// Entries exchange their contents; the list's nodes stay where they are.
// Other keys leave the order alone.
void SortTable(char key);
// The menu's sort: the timers stop around the sort and the grid's rebuild.
void SortTableCommand(char key);

// Deletes the visible entries whose value, read afresh as the grid would show
// it, differs from the text (an unreadable entry shows the error text). Integer entries compare with the text cut before a "." that only
// zeros follow ("5.000" matches "5"). With unsaved changes in the table the
// user is asked first (RemoveEntriesQuestion); "no" changes nothing.
void FilterTableByValue(const std::string& filter);
// The question before entries of a table with unsaved changes are removed:
// "Remove 5 of 7 entries?".
std::string RemoveEntriesQuestion(std::size_t removed, std::size_t total);
// The filter text integer entries compare with.
std::string TrimZeroFraction(const std::string& text);

// Writes the value into the entries in scope (first < 1: the marked rows),
// in table order; with a step (not empty, not "0") each next entry gets the
// value plus one more step. Texts take a stepped value as a whole number, or
// with Settings.DecimalDigits decimals when the step has a ".". Returns the
// refusal, and writes nothing, when the value is empty or does not read as a
// value of some entry's type in scope, when the step is no number, or when
// a step would take an integer entry past its type; empty when the values
// were written. Unmarked numbers are read in base (the dialog's: the user's).
std::string SetSelectedValues(int first, int last, const std::string& valueText, const std::string& stepText,
                              TInputBase base);

// Releases the address dialog, then deletes every entry; a table with
// unsaved changes asks first, as the filter does.
void ClearTable();

// The nearest integer, a half away from zero; values beyond the 32-bit range
// are clamped to it.
std::int32_t RoundToInt(double x);

// Orders two UTF-8 texts by their UTF-16 code units (case-sensitive): -1, 0, 1.
int CompareUtf16(const std::string& a, const std::string& b);
