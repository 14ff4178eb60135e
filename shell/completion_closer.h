#pragma once
// A completion list belongs to the box it completes. Qt shows the list as a
// window of its own and keeps it when the box's window closes by other means
// than the list's own keys (the window manager's close button or Alt+F4
// while a file dialog's list is open): the list would stay on the screen.
class QApplication;

// Installed once on the application: whenever a window is hidden, the open
// completion lists of its boxes are hidden with it, and a list that opens
// while its box's window is hidden closes again.
void CloseCompletionsWithTheirWindow(QApplication& app);
