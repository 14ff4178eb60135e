#pragma once
// Opening the search dialog: for a new search (a first pass) or for a
// further pass over the results of the current step. The dialog is shown
// through the pass view (core/pass_view.h). GUI thread.

// Prepares a first pass and, unless NoShow, shows the dialog; true when a
// new search may start. A target process that ended (and could not be found
// again) is reported instead. Callers that preset the dialog call it first
// with NoShow and then without.
bool OpenSearchDialog(bool NoShow);
// Shows the dialog for a further pass; nothing before a step has results.
void OpenFilterDialog();

// The search dialog's stored texts (TSettings.Value1Text, Value2Text,
// PointerText) outlive the target they were typed for: the settings keep
// them across targets and sessions. The dialog offers one again only while
// the target it was entered for (the same process, by pid and start time, or
// the same file) is the one searched, and Value2Text only in the role it was
// entered in (a range bound is no amount of change).
enum class StoredSearchText { Value1, Value2, Pointer };
// The text was entered (or chosen from the table) for the current target in
// `role` (any number the caller gives its roles).
void NoteStoredSearchText(StoredSearchText text, int role = 0);
// The role the text was entered in for the current target; -1 when it was
// entered for another target, or not in this session.
int StoredSearchTextRole(StoredSearchText text);
// Forgets every note (a new session; tests).
void ForgetStoredSearchTexts();
