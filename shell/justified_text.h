#pragma once
// A message laid out as fully justified lines: every full line reaches both
// edges of the box, the last line and every line ended by a carriage return
// stay left-aligned. Long words break only after a hyphen of their own.
// Blanks and carriage returns separate words; widths come from the caller
// (the box's font), so the layout is tested with a fixed-pitch measure.
#include <functional>
#include <string>
#include <utility>
#include <vector>

using TextWidthFn = std::function<int(const std::u16string&)>;

// One mark per character: 'c' for a hyphen (a break may follow it), 'a' else.
std::string HyphenMarks(const std::u16string& word);

// What of word fits into room (with a blank before it when leadingBlank),
// broken after a hyphen: the text to place and the characters of word used.
std::pair<std::u16string, std::size_t> FitHyphenated(const TextWidthFn& width, const std::u16string& word,
                                                     int room, bool leadingBlank);

// The lines of text for a box width; a line ended by a carriage return keeps it.
std::vector<std::u16string> WrapText(int boxWidth, const TextWidthFn& width, const std::u16string& text);

struct TJustifiedPiece {
  std::u16string text;
  int x;
  int y;
};
// The pieces to draw, line height lineHeight.
std::vector<TJustifiedPiece> LayoutJustifiedText(int boxWidth, int lineHeight, const TextWidthFn& width,
                                                 const std::u16string& text);
