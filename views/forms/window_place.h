#pragma once
// Where the program's windows open. A window manager places a new window as
// it likes, keeps no promise about a window shown again, and may leave a
// frame partly off the screen; these put each window where the user can
// reach it: its whole frame on the work area of its screen.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner of a window of size `own` placed against `main`: centred
// where the main window is larger, else at its edge (per axis).
QPoint PlaceAgainst(const QRect& main, const QSize& own);

// The top-left corner of a frame of size `own` beside the frame `other`,
// kBesideGap pixels from it, within `area`: to its right where the area has room, else to
// its left, else below it, else above it (tops, or lefts, aligned as far as
// the area allows); where no side has room, against it as PlaceAgainst puts
// it. A window opened for another one that stays open (the structure window
// for the search dialog) so hides none of it.
inline constexpr int kBesideGap = 8;
QPoint PlaceBesideIn(const QRect& other, const QSize& own, const QRect& area);

// The frame moved (and, where larger than the area, made smaller) so that it
// lies wholly inside `area`.
QRect FitFrameInArea(const QRect& frame, const QRect& area);

// The decoration around a window's client area: its own once the window
// manager framed it, else that of another framed window of the program (one
// manager frames a program's windows alike), else none.
QMargins FrameMarginsOf(const QWidget* window);

// Moves a top-level window so that its frame starts at frameTopLeft, kept
// wholly on the work area of the screen there (made smaller where it does
// not fit).
void PlaceOnScreen(QWidget* window, const QPoint& frameTopLeft);
// A shown window whose size the program changed: its frame, as the window
// system has it, brought wholly onto the work area of its screen from where
// it is (made smaller where it does not fit). The widget's own idea of its
// frame may be stale (it is brought up to date only at a move or resize
// the window system reports), so it is not taken for the frame's place.
void FitOnScreen(QWidget* window);
// Centred against another window (see PlaceAgainst), kept on the screen.
void PlaceOver(QWidget* window, const QWidget* over);
// Beside another window (see PlaceBesideIn), on the work area of its screen.
void PlaceBeside(QWidget* window, const QWidget* beside);

// Windows that are shown again and again: the first showing is centred
// against the parent's window (when it is shown), every later one at the
// place and size the window had when it was hidden; always on the screen,
// also once the window manager's frame is known, and never smaller than
// its layout needs at the running fonts. naturalSize: it comes back at the
// size its layout asks for now (smaller after the fonts shrank), unless
// the user sized it by hand.
// The keeper is a child of the window and goes with it.
void KeepPlaceOnScreen(QWidget* window, bool naturalSize = false);

// A window the window manager places itself: once its frame is known after
// each showing, the frame is brought wholly onto the screen (the window
// made smaller where it does not fit).
void KeepOnScreenOnceFramed(QWidget* window);
