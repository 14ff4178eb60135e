#pragma once
// The "..." button beside the process box: the outside picker chooses the
// target (core/process_picker.h), or the offer window TForm23 shows when
// none is registered.
class TForm1;
class QPushButton;

// The button BSelectProcess right of the process box.
void CreatePickerButton(TForm1* form);
QPushButton* PickerButton(TForm1* form);
void BSelectProcessClick();
// Starts the registered picker with its arguments (never through a shell);
// its standard output carries the answer, which posts message 2051.
void PickProcessExternally();
