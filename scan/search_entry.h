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
