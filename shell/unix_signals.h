#pragma once
class QWidget;

// SIGTERM and SIGINT close the given window the ordinary way, so shut-down
// (table question, settings, temporary files) runs as on a user's close.
void CloseMainWindowOnTermSignal(QWidget* window);
