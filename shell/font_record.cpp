/*
 * Converts between the stored font record and the font object that the windows use, and picks the
 * chosen or the system font by the settings' switches. Sizes are stored twice, as a negative pixel
 * height and as points, and each is worked out from the other when the Qt font holds just one of
 * them.
 */
#include "shell/font_record.h"

#include <QApplication>

#include <cmath>

namespace {

constexpr std::uint8_t kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4, kStyleStrikeOut = 8;
constexpr std::uint8_t kPitchDefault = 0, kPitchVariable = 1, kPitchFixed = 2;

// Variable pitch is reported only when the font had its fixed pitch flag set explicitly to false,
// as FontFromRecord does; an untouched flag gives the default pitch. So the three values survive a
// round trip.
std::uint8_t pitchOf(const QFont& f) {
  if (f.fixedPitch() || f.styleHint() == QFont::Monospace || f.styleHint() == QFont::TypeWriter)
    return kPitchFixed;
  if (f.resolveMask() & QFont::FixedPitchResolved) return kPitchVariable;
  return kPitchDefault;
}

}  // namespace

TFontObject EditFontObject, FaceFontObject, TableFontObject;
bool FontObjectsMade = false;

namespace {

TFontObject inUse(const TFontObject& chosen, std::uint8_t use) {
  // The system's font comes with the default colour and charset of TFontObject, not with the
  // chosen ones.
  return use ? chosen : FontObjectOf(QApplication::font(), chosen.pixelsPerInch);
}

}  // namespace

TFontObject TableFontInUse() { return inUse(TableFontObject, Settings.UseTableFont); }
TFontObject FaceFontInUse() { return inUse(FaceFontObject, Settings.UseFaceFont); }
TFontObject EditFontInUse() { return inUse(EditFontObject, Settings.UseEditFont); }

TFontObject FontObjectOf(const QFont& font, int pixelsPerInch) {
  TFontObject o;
  o.font = font;
  o.pixelsPerInch = pixelsPerInch;
  return o;
}

void FontToRecord(TFontRec& rec, const TFontObject& o) {
  const QFont& f = o.font;
  rec.Color = o.color;
  // A negative height is the character height in pixels, as stored fonts keep it.
  if (f.pixelSize() > 0)
    rec.Height = -f.pixelSize();
  else
    rec.Height = -static_cast<std::int32_t>(std::lround(f.pointSizeF() * o.pixelsPerInch / 72.0));
  rec.Name.set(f.family().toStdString());
  rec.Pitch = pitchOf(f);
  rec.PixelsPerInch = o.pixelsPerInch;
  // A font set in pixels has no point size: a height of -13 at 96 per inch gives 9.75, stored as
  // 10.
  rec.Size = f.pointSize() > 0 ? f.pointSize()
                               : static_cast<std::int32_t>(std::lround(-rec.Height * 72.0 / o.pixelsPerInch));
  rec.Style = static_cast<std::uint8_t>((f.bold() ? kStyleBold : 0) | (f.italic() ? kStyleItalic : 0) |
                                        (f.underline() ? kStyleUnderline : 0) |
                                        (f.strikeOut() ? kStyleStrikeOut : 0));
  rec.Charset = o.charset;
}

void CopyFont(TFontObject& dst, const TFontObject& src) {
  dst.color = src.color;
  dst.font = src.font;
  dst.pixelsPerInch = src.pixelsPerInch;
  dst.charset = src.charset;
}

void FontFromRecord(TFontObject& o, const TFontRec& rec) {
  QFont f;
  o.color = rec.Color;
  if (rec.Height < 0) f.setPixelSize(-rec.Height);
  f.setFamily(QString::fromStdString(rec.Name.str()));
  if (rec.Pitch == kPitchFixed) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::TypeWriter);
  } else if (rec.Pitch == kPitchVariable) {
    f.setFixedPitch(false);
  }
  // A record without a resolution leaves the object's own value, which FontToRecord divides by.
  if (rec.PixelsPerInch > 0) o.pixelsPerInch = rec.PixelsPerInch;
  f.setBold(rec.Style & kStyleBold);
  f.setItalic(rec.Style & kStyleItalic);
  f.setUnderline(rec.Style & kStyleUnderline);
  f.setStrikeOut(rec.Style & kStyleStrikeOut);
  o.charset = rec.Charset;
  if (rec.Size > 0) f.setPointSize(rec.Size);
  o.font = f;
}

