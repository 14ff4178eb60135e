/*
 * Checks the conversion between the stored font record, TFontRec, and the live TFontObject, and
 * the reading of stored colour values. A helper builds records whose height matches their size,
 * and the tests send them into an object and back, or start from a widget's QFont. The colour test
 * sets known palette entries first, so that an answer taken from the palette can be told from one
 * made of the number's own bytes.
 */
#include "shell/font_record.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {


TFontRec record(const char* name, std::int32_t size, std::uint8_t style, std::uint8_t pitch) {
  TFontRec r{};
  r.Color = 0x00336699;
  r.Name.set(name);
  r.Pitch = pitch;
  r.PixelsPerInch = 96;
  r.Size = size;
  // Negative height in pixels at 96 dots per inch: size 12 gives -12 * 96 / 72 = -16. Integer
  // division drops any fraction.
  r.Height = -size * 96 / 72;
  r.Style = style;
  r.Charset = 204;
  return r;
}

TEST(FontRecord, RoundTripsEveryStyleAndPitch) {
  for (std::uint8_t pitch = 0; pitch <= 2; ++pitch) {
    for (std::uint8_t style = 0; style < 16; ++style) {
      const TFontRec in = record("DejaVu Sans Mono", 12, style, pitch);
      TFontObject o;
      FontFromRecord(o, in);
      TFontRec out{};
      FontToRecord(out, o);
      SCOPED_TRACE(testing::Message() << "pitch " << int(pitch) << " style " << int(style));
      EXPECT_EQ(out.Name.str(), "DejaVu Sans Mono");
      EXPECT_EQ(out.Style, style);
      EXPECT_EQ(out.Pitch, pitch);
      EXPECT_EQ(out.Size, 12);
      EXPECT_EQ(out.Height, -16);
      EXPECT_EQ(out.PixelsPerInch, 96);
      EXPECT_EQ(out.Color, 0x00336699u);
      EXPECT_EQ(out.Charset, 204);
    }
  }
}

TEST(FontRecord, SizeWinsOverHeight) {
  TFontRec r = record("Sans", 9, 0, 0);
  // The height contradicts the size on purpose: 9 points would give -12, so a point size of 9 can
  // only come from Size.
  r.Height = -40;
  TFontObject o;
  FontFromRecord(o, r);
  EXPECT_EQ(o.font.pointSize(), 9);
  EXPECT_EQ(o.font.family(), "Sans");
  EXPECT_TRUE(o.font.bold() == false && o.font.italic() == false);
  // Without a size the height decides.
  r.Size = 0;
  // The same object is filled again, so the pixel size, 40 from -40, has to replace the point size
  // set before.
  FontFromRecord(o, r);
  EXPECT_EQ(o.font.pixelSize(), 40);
}

TEST(FontRecord, WidgetFontsAndCopies) {
  QFont f("Liberation Serif");
  f.setPointSize(11);
  f.setItalic(true);
  f.setStrikeOut(true);
  TFontObject a = FontObjectOf(f, 120), b;
  CopyFont(b, a);
  TFontRec r{};
  FontToRecord(r, b);
  EXPECT_EQ(r.Name.str(), "Liberation Serif");
  EXPECT_EQ(r.Size, 11);
  // 11 * 120 / 72 is 18.33, cut to 18.
  EXPECT_EQ(r.Height, -18);  // 11 pt at 120 dots per inch
  EXPECT_EQ(r.PixelsPerInch, 120);
  EXPECT_EQ(r.Style, 2 | 8);
  EXPECT_EQ(r.Pitch, 0);
  EXPECT_EQ(r.Charset, 1);
  // A face name longer than the field is cut, never spilled.
  f.setFamily(QString(150, QChar('n')));
  FontToRecord(r, FontObjectOf(f));
  EXPECT_EQ(r.Name.len, 100);
}

TEST(FontRecord, StoredColours) {
  QPalette p;
  p.setColor(QPalette::Button, QColor(1, 2, 3));
  p.setColor(QPalette::Base, QColor(4, 5, 6));
  EXPECT_EQ(ColorFromStored(0xFF00000F, p), QColor(1, 2, 3));
  EXPECT_EQ(ColorFromStored(0xFF000005, p), QColor(4, 5, 6));
  // A plain colour keeps red in its lowest byte, so 0xFF is red and 0xFF0000 is blue.
  EXPECT_EQ(ColorFromStored(0x000000FF, p), QColor(255, 0, 0));
  EXPECT_EQ(ColorFromStored(0x00FF0000, p), QColor(0, 0, 255));
  // Older files write system colours as 0x80000000 + the index; every
  // index takes a colour of the palette, never the RGB of its low bytes.
  EXPECT_EQ(ColorFromStored(0x80000005, p), QColor(4, 5, 6));
  EXPECT_EQ(ColorFromStored(0x8000000F, p), QColor(1, 2, 3));
  p.setColor(QPalette::Highlight, QColor(7, 8, 9));
  p.setColor(QPalette::ToolTipBase, QColor(10, 11, 12));
  EXPECT_EQ(ColorFromStored(0xFF00000D, p), QColor(7, 8, 9));
  EXPECT_EQ(ColorFromStored(0x80000018, p), QColor(10, 11, 12));
  for (std::uint32_t index = 0; index <= 30; ++index)
    for (std::uint32_t high : {0xFF000000u, 0x80000000u})
      EXPECT_NE(ColorFromStored(high | index, p), QColor(static_cast<int>(index), 0, 0)) << std::hex << (high | index);
}

}  // namespace
