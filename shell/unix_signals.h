#pragma once
#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP call `end` with the signal's number on the GUI
// thread, from whichever event loop runs, a modal window's as well: the
// handler only writes the number into a socket that the loop watches. The
// watch lives as long as `owner`.
void OnTermSignal(QObject* owner, std::function<void(int)> end);
