#pragma once
// Start-up and shut-down of the program (GUI thread).
#include <memory>

#include <QString>
#include <QStringList>

class TForm1;

// The application title, shown as the main window's caption.
extern const char* const kApplicationTitle;

// The command line, without the program name.
extern QStringList CommandLine;

// The start-up body of the main window's creation: runs before any other form exists.
void InitProgram(TForm1* form);
// Every activation of the main window.
void ActivateMainWindow(TForm1* form);
// The one-time set-up inside the first activation.
void InitMainWindow(TForm1* form);
// The shut-down body of the main window's close.
void ShutdownMain(TForm1* form);

// The program block's forms: creates the main window (running InitProgram)
// and sets its title. Returns null when start-up asked the program to end.
std::unique_ptr<TForm1> CreateMainWindow();

// Runs the program block: application, forms, message loop. Returns the exit
// code; the ports must be installed first (shell/wiring.h).
int RunProgram(int argc, char** argv);
