#include "shell/justified_text.h"

#include <cmath>

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kCr = u'\r';

bool isSeparator(char16_t c) { return c == kBlank || c == kCr; }

// The word starting at p (0-based): up to the next separator searched from
// p + 1, so a separator at p belongs to the word. Returns its end (the
// separator's index or the text's length).
std::size_t wordEnd(const std::u16string& text, std::size_t p) {
  std::size_t e = p + 1;
  while (e < text.size() && !isSeparator(text[e])) ++e;
  return e < text.size() ? e : text.size();
}

}  // namespace

std::string HyphenMarks(const std::u16string& word) {
  std::string marks;
  for (char16_t c : word) marks += c == u'-' ? 'c' : 'a';
  return marks;
}

std::pair<std::u16string, std::size_t> FitHyphenated(const TextWidthFn& width, const std::u16string& word,
                                                     int room, bool leadingBlank) {
  const std::string marks = HyphenMarks(word);
  const std::u16string prefix = leadingBlank ? u" " : u"";
  for (std::size_t i = word.size(); i >= 1; --i) {
    if (marks[i - 1] == 'c' && width(prefix + word.substr(0, i)) <= room) return {prefix + word.substr(0, i), i};
  }
  if (leadingBlank) return {u"", 0};
  // The word starts a line: up to its first hyphen, or whole (it overflows).
  const std::size_t hyphen = marks.find('c');
  const std::size_t n = hyphen == std::string::npos ? word.size() : hyphen + 1;
  return {word.substr(0, n), n};
}

std::vector<std::u16string> WrapText(int boxWidth, const TextWidthFn& width, const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    std::u16string line;
    bool ended = false;
    std::size_t e = wordEnd(text, p);
    std::u16string word = text.substr(p, e - p);
    if (width(word) <= boxWidth) {
      line = word;
      if (e < text.size() && text[e] == kCr) {
        line += kCr;
        ended = true;
      }
      p = e + 1;
    } else {
      // Wider than the box: the part that goes on this line; the next line
      // goes on with the rest of the word (p always moves on).
      auto [part, used] = FitHyphenated(width, word, boxWidth, false);
      line = part;
      p = used < word.size() ? p + used : e + 1;
      ended = true;
    }
    while (!ended && p < text.size()) {
      e = wordEnd(text, p);
      word = text.substr(p, e - p);
      if (width(line + u" " + word) >= boxWidth) {
        auto [part, used] = FitHyphenated(width, word, boxWidth - width(line), true);
        line += part;
        // A whole word placed: the next line starts after its separator.
        p = used < word.size() ? p + used : e + 1;
        ended = true;
      } else {
        line += kBlank;
        line += word;
        p = e + 1;
        if (e < text.size() && text[e] == kCr) {
          line += kCr;
          ended = true;
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<TJustifiedPiece> LayoutJustifiedText(int boxWidth, int lineHeight, const TextWidthFn& width,
                                                 const std::u16string& text) {
  std::vector<TJustifiedPiece> out;
  const std::vector<std::u16string> lines = WrapText(boxWidth, width, text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::u16string& line = lines[k];
    const int y = static_cast<int>(k) * lineHeight;
    const bool last = k + 1 == lines.size();
    if (!last && !line.empty() && line.back() == kCr) {
      out.push_back({line.substr(0, line.size() - 1), 0, y});
      continue;
    }
    // The blanks between the second and the next-to-last character.
    std::vector<std::size_t> gaps;
    for (std::size_t i = 1; i + 1 < line.size(); ++i)
      if (line[i] == kBlank) gaps.push_back(i);
    if (last || gaps.empty() || width(line) == boxWidth) {
      out.push_back({line, 0, y});
      continue;
    }
    std::vector<std::u16string> pieces;
    std::size_t from = 0;
    for (std::size_t g : gaps) {
      pieces.push_back(line.substr(from, g - from));
      from = g + 1;
    }
    pieces.push_back(line.substr(from));
    int free = boxWidth;
    for (const std::u16string& piece : pieces) free -= width(piece);
    int x = 0;
    int left = static_cast<int>(gaps.size());
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      out.push_back({pieces[i], x, y});
      // Halves to the even neighbour; the rounding error goes to later gaps.
      const int share = static_cast<int>(std::nearbyint(static_cast<double>(free) / left));
      x += width(pieces[i]) + share;
      free -= share;
      --left;
    }
    out.push_back({pieces.back(), x, y});
  }
  return out;
}
