/*
 * Answers questions about the windows and pixels of an X display over one XCB connection, and
 * sends windows the close and ping messages a window manager would. The constructor connects and
 * picks the screen; without a working connection and screen the questions give an empty, zero or
 * false result. Property questions go through Connection, which remembers the atoms it has looked
 * up. Pixels reads the screen for both PixelDigest and WritePng. ManagerFramesAWindow maps a
 * window of its own, and Ping opens a second connection to hear its answer. The remembered atoms
 * and buffers have no lock, so one object serves one thread at a time.
 */
#include "tests/support/x_facts.h"

#include <regex.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <xcb/xcb.h>
#include <png.h>

#include "shell/x11_windows.h"

namespace testsupport {

namespace {

// XCB hands replies, errors and events over as malloc'd blocks that the caller must free, so
// unique_ptr's usual delete would not fit.
template <class T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
// Null when the request failed or the connection broke: the calls here pass no place for the
// error, so a null check is the one sign of it.
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// A window property as the server holds it. The format is the size of one item in bits (8, 16 or
// 32) and stays 0 when the property is missing.
struct Property {
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

// WM_NAME as xdotool's search reads it: each text of the list in UTF-8.
std::vector<std::string> WmNameTexts(const Property& p) {
  std::vector<std::string> out;
  if (p.bytes.empty()) return out;
  // The type STRING means Latin-1 by the X conventions; text of another type is passed on as it
  // is.
  const bool latin1 = p.type == XCB_ATOM_STRING;
  std::size_t from = 0;
  // Texts are separated by NUL, and one NUL at the very end adds no empty text: "a\0b\0" gives "a"
  // and "b", while "a\0\0b" gives "a", "" and "b".
  for (;;) {
    const std::size_t nul = p.bytes.find('\0', from);
    const std::string piece = p.bytes.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
    out.push_back(latin1 ? X11Latin1ToUtf8(piece) : piece);
    if (nul == std::string::npos || nul + 1 >= p.bytes.size()) break;
    from = nul + 1;
  }
  return out;
}

}  // namespace

// The XCB side of XFacts, defined here so that the header needs no XCB types.
struct XFacts::Connection {
  xcb_connection_t* conn = nullptr;
  // Points into the setup data that the connection owns, so it must not be used after
  // xcb_disconnect.
  const xcb_screen_t* screen = nullptr;
  // An atom keeps its number as long as the server runs, so each name is asked for once. A failed
  // lookup is not stored and is tried again.
  std::map<std::string, xcb_atom_t> atoms;
  // A screenshot's buffers, kept for the next one: made afresh, their
  // megabytes were mapped and faulted in page by page for every shot.
  std::vector<std::uint32_t> shotPixels;
  std::string shotRows;

  // xcb_connect gives an object even when it fails, and an error on a connection never clears, so
  // once this is false it stays false.
  bool ok() const { return conn && !xcb_connection_has_error(conn); }

  xcb_atom_t atom(const std::string& name) {
    if (auto it = atoms.find(name); it != atoms.end()) return it->second;
    if (!ok()) return XCB_NONE;
    // The 0 asks the server to create the atom when it does not exist yet: XCB_NONE therefore
    // means a failed request, not an unknown name.
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!r) return XCB_NONE;
    return atoms[name] = r->atom;
  }

  // The whole property (up to 64 KiB, far more than a name or a list of
  // numbers takes); a missing one has type XCB_NONE and no bytes.
  Property get(xcb_window_t window, xcb_atom_t property) {
    Property p;
    if (!ok() || property == XCB_NONE) return p;
    // The first 0 leaves the property in place after reading. The length counts 4-byte units:
    // 16384 * 4 = 65536 bytes.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr));
    if (!r) return p;
    p.type = r->type;
    p.format = r->format;
    const int length = xcb_get_property_value_length(r.get());
    if (length > 0) p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())), static_cast<std::size_t>(length));
    return p;
  }

  // A property of 32-bit items as numbers.
  std::vector<std::uint32_t> numbers(xcb_window_t window, xcb_atom_t property) {
    const Property p = get(window, property);
    std::vector<std::uint32_t> out;
    // Items of another width, or a missing property with format 0, give an empty list instead of
    // misread numbers.
    if (p.format != 32) return out;
    for (std::size_t i = 0; i + 4 <= p.bytes.size(); i += 4) {
      std::uint32_t v = 0;
      // Copied, not cast, because the string's bytes promise no alignment for a 32-bit read.
      std::memcpy(&v, p.bytes.data() + i, 4);
      out.push_back(v);
    }
    return out;
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr));
    if (!r) return {};
    const xcb_window_t* kids = xcb_query_tree_children(r.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(r.get()));
  }
};

XFacts::XFacts(const std::string& display) : c_(std::make_unique<Connection>()), display_(display) {
  int screenNumber = 0;
  c_->conn = xcb_connect(display.c_str(), &screenNumber);
  if (!c_->ok()) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_->conn));
  // The screen number comes from the display's name: for ":1.2" this steps over screens 0 and 1.
  // If there is no such screen, the pointer stays null and Connected() is false.
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  if (it.rem) c_->screen = it.data;
}

XFacts::~XFacts() {
  // A connection that failed still has to be given back this way.
  if (c_->conn) xcb_disconnect(c_->conn);
}

bool XFacts::Connected() const { return c_->ok() && c_->screen; }

std::vector<unsigned long> XFacts::Search(const std::string& nameRegex, pid_t pid) {
  std::vector<unsigned long> found;
  if (!Connected()) return found;
  regex_t re;
  // An expression that does not compile gives the same empty result as one that matches nothing.
  // The match may lie anywhere in the name unless the expression is anchored.
  if (::regcomp(&re, nameRegex.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) return found;
  xcb_connection_t* conn = c_->conn;
  const xcb_atom_t pidAtom = c_->atom("_NET_WM_PID");
  auto nameMatches = [&re](const std::vector<std::string>& names) {
    // A window without a name counts as named "".
    if (names.empty()) return ::regexec(&re, "", 0, nullptr, 0) == 0;
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return ::regexec(&re, n.c_str(), 0, nullptr, 0) == 0; });
  };
  // xdotool's order: all children of a window first, then each child's own.
  // The questions about a window's children go out together, and their
  // answers are read after: one wait for the server per window, not four
  // per child.
  auto walk = [&](auto& self, const std::vector<xcb_window_t>& kids) -> void {
    // The lambda is handed itself as an argument because it cannot name itself. With A and B under
    // the root, A1 and B1 under them and A2 under A1, the visit goes A, B, A1, A2, B1.
    std::vector<xcb_get_window_attributes_cookie_t> attrs;
    std::vector<xcb_get_property_cookie_t> pids, names;
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t k : kids) {
      attrs.push_back(xcb_get_window_attributes(conn, k));
      pids.push_back(xcb_get_property(conn, 0, k, pidAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1));
      names.push_back(xcb_get_property(conn, 0, k, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384));
      trees.push_back(xcb_query_tree(conn, k));
    }
    std::vector<std::vector<xcb_window_t>> grandchildren(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // All four answers are collected before any test can skip the window, or the unread ones
      // would pile up in the connection.
      Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(conn, attrs[i], nullptr));
      Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(conn, pids[i], nullptr));
      Reply<xcb_get_property_reply_t> n(xcb_get_property_reply(conn, names[i], nullptr));
      Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, trees[i], nullptr));
      // The children are kept before the tests below, so a window that fails them is still
      // searched inside: a manager's frame need not match for the client window in it to be found.
      if (t) {
        const xcb_window_t* g = xcb_query_tree_children(t.get());
        grandchildren[i].assign(g, g + xcb_query_tree_children_length(t.get()));
      }
      // No answer means the window went away after it was listed; it is passed over like a hidden
      // one.
      if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (pid > 0) {
        std::uint32_t owner = 0;
        // A window that does not state its process in the expected form never matches when a
        // process is asked for.
        if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) continue;
        std::memcpy(&owner, xcb_get_property_value(p.get()), 4);
        if (static_cast<pid_t>(owner) != pid) continue;
      }
      // A missing name stays empty here, which nameMatches then tests as "".
      Property name;
      if (n) {
        name.type = n->type;
        const int length = xcb_get_property_value_length(n.get());
        if (length > 0)
          name.bytes.assign(static_cast<const char*>(xcb_get_property_value(n.get())), static_cast<std::size_t>(length));
      }
      if (nameMatches(WmNameTexts(name))) found.push_back(kids[i]);
    }
    for (std::size_t i = 0; i < kids.size(); ++i)
      if (!grandchildren[i].empty()) self(self, grandchildren[i]);
  };
  // The walk starts with the root's children, so the root itself is never a result.
  walk(walk, c_->children(c_->screen->root));
  ::regfree(&re);
  return found;
}

std::string XFacts::Name(unsigned long window) {
  if (!Connected()) return {};
  Property p = c_->get(static_cast<xcb_window_t>(window), c_->atom("_NET_WM_NAME"));
  if (p.bytes.empty()) p = c_->get(static_cast<xcb_window_t>(window), XCB_ATOM_WM_NAME);
  // Gives the first text alone, with its bytes as stored; without a NUL, find returns npos and the
  // whole value is taken.
  return p.bytes.substr(0, p.bytes.find('\0'));
}

std::vector<unsigned long> XFacts::Stacking() {
  std::vector<unsigned long> out;
  if (!Connected()) return out;
  for (std::uint32_t w : c_->numbers(c_->screen->root, c_->atom("_NET_CLIENT_LIST_STACKING"))) out.push_back(w);
  return out;
}

unsigned long XFacts::ActiveWindow() {
  if (!Connected()) return 0;
  const std::vector<std::uint32_t> w = c_->numbers(c_->screen->root, c_->atom("_NET_ACTIVE_WINDOW"));
  // The property may itself hold 0, so 0 stands both for a missing property and for no active
  // window.
  return w.empty() ? 0 : w[0];
}

bool XFacts::ManagerCheckWindow() {
  if (!Connected()) return false;
  const Property p = c_->get(c_->screen->root, c_->atom("_NET_SUPPORTING_WM_CHECK"));
  // Judges the property by its type and size alone; the window it names is not looked at.
  return p.type == XCB_ATOM_WINDOW && p.format == 32 && p.bytes.size() >= 4;
}

bool XFacts::Viewable(unsigned long window) {
  if (!Connected()) return false;
  Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      c_->conn, xcb_get_window_attributes(c_->conn, static_cast<xcb_window_t>(window)), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XFacts::Framed(unsigned long window) {
  // Also covers a lost connection, so the screen pointer below is set when it is used.
  if (!Viewable(window)) return false;
  Reply<xcb_query_tree_reply_t> t(
      xcb_query_tree_reply(c_->conn, xcb_query_tree(c_->conn, static_cast<xcb_window_t>(window)), nullptr));
  // A manager that frames a window makes it the child of its frame; an unframed top-level window
  // has the root as its parent.
  return t && t->parent != c_->screen->root;
}

bool XFacts::ManagerFramesAWindow(int timeoutMs) {
  if (!Connected()) return false;
  xcb_connection_t* conn = c_->conn;
  // The id is made on the client's side, so the window can be created, mapped and asked about
  // without waiting for an answer to the creation.
  const xcb_window_t w = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, c_->screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(conn, w);
  xcb_flush(conn);
  // A map asked for while the manager still starts may never be answered:
  // the window is mapped anew now and then until it is framed.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto mapped = Clock::now();
  bool framed = false;
  // Looks every 20 ms or so and maps anew after 500 ms: with a limit of 1200 ms, that is about 500
  // and 1000 ms after the first map. A limit of 0 gives false without a look.
  while (!framed && Clock::now() < deadline) {
    framed = Framed(w);
    if (framed) break;
    if (Clock::now() - mapped >= std::chrono::milliseconds(500)) {
      // Mapping a window that is already mapped does nothing, so it is unmapped first to make the
      // manager see a new request.
      xcb_unmap_window(conn, w);
      xcb_map_window(conn, w);
      xcb_flush(conn);
      mapped = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Destroyed whether it was framed or not, so that it does not stay on the desktop under test.
  xcb_destroy_window(conn, w);
  xcb_flush(conn);
  return framed;
}

bool XFacts::Place(unsigned long window, int& x, int& y, int& width, int& height) {
  // Cleared first, so that after a failure the caller reads zeros and not old values.
  x = y = width = height = 0;
  if (!Connected()) return false;
  xcb_connection_t* conn = c_->conn;
  const auto w = static_cast<xcb_window_t>(window);
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
  if (!g) return false;
  // As xwininfo: the place of the window's outer corner, its border included.
  const auto border = static_cast<std::int16_t>(g->border_width);
  // The geometry's own x and y are relative to the parent, which may be a frame, so the corner is
  // translated to the root. Coordinates start inside the border: with a border of 2, the outer
  // corner is (-2, -2). Width and height leave the border out.
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      conn, xcb_translate_coordinates(conn, w, g->root, static_cast<std::int16_t>(-border), static_cast<std::int16_t>(-border)),
      nullptr));
  if (!t) return false;
  x = t->dst_x;
  y = t->dst_y;
  width = g->width;
  height = g->height;
  return true;
}

bool XFacts::FrameExtents(unsigned long window, int extents[4]) {
  if (!Connected()) return false;
  const std::vector<std::uint32_t> e = c_->numbers(static_cast<xcb_window_t>(window), c_->atom("_NET_FRAME_EXTENTS"));
  // On false the caller's array is left untouched.
  if (e.size() < 4) return false;
  for (int i = 0; i < 4; ++i) extents[i] = static_cast<int>(e[static_cast<std::size_t>(i)]);
  return true;
}

bool XFacts::Pixels(int x, int y, int width, int height, std::vector<std::uint32_t>& pixels, int& w, int& h) {
  w = h = 0;
  if (!Connected()) return false;
  const xcb_screen_t* s = c_->screen;
  // Cuts the rectangle to the screen: x = -10 with width 50 reads columns 0 to 39, so w is 40. A
  // rectangle wholly outside gives false. Since w and h are set before the read, they count only
  // when the result is true.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, static_cast<int>(s->width_in_pixels));
  const int y1 = std::min(y + height, static_cast<int>(s->height_in_pixels));
  if (x1 <= x0 || y1 <= y0) return false;
  w = x1 - x0;
  h = y1 - y0;
  xcb_connection_t* conn = c_->conn;
  // Read from the root, so the image holds what lies on top there, whichever window drew it.
  Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
      conn,
      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr));
  if (!img) return false;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  // The storage size of a pixel is not its depth: a 24-bit screen commonly stores 32 bits per
  // pixel. The server's format list says which it is.
  int bpp = 0;
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == img->depth) bpp = f.data->bits_per_pixel;
  const auto* data = xcb_get_image_data(img.get());
  const int length = xcb_get_image_data_length(img.get());
  if (bpp % 8 != 0 || bpp == 0 || bpp > 32 || length < h) return false;
  // Rows may be padded, so the step comes from the data's length: 5 pixels of 3 bytes take 15
  // bytes but may be stored in 16. The check above keeps the step from being 0.
  const int bytes = bpp / 8, stride = length / h;
  if (stride < w * bytes) return false;
  const bool msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  // Only the bits of the depth are the colour: the rest of a 32-bit pixel
  // of a 24-bit screen says nothing of what is shown.
  const std::uint32_t mask = img->depth >= 32 ? 0xFFFFFFFFu : (1u << img->depth) - 1;
  pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::uint32_t* out = pixels.data();
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* p = data + row * stride;
    for (int col = 0; col < w; ++col, p += bytes) {
      std::uint32_t v = 0;
      // Built byte by byte, so this machine's own byte order does not matter: 33 22 11 00 with the
      // low byte first and 00 11 22 33 with the high byte first both give 0x00112233.
      for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[msbFirst ? bytes - 1 - i : i]) << (8 * i);
      *out++ = v & mask;
    }
  }
  return true;
}

std::string XFacts::PixelDigest(int x, int y, int width, int height) {
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  if (!Pixels(x, y, width, height, pixels, w, h)) return {};
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  auto mix = [&hash](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      hash ^= (v >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  // The size goes in first, so that areas of one colour but different shape, such as 2 by 8 and 4
  // by 4, do not feed the hash the same bytes.
  mix(static_cast<std::uint32_t>(w));
  mix(static_cast<std::uint32_t>(h));
  for (std::uint32_t v : pixels) mix(v);
  // Sixteen hex digits and the closing NUL need 17 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

namespace {

// Where a colour channel lies in a pixel value: its mask's lowest bit and width.
struct Channel {
  int shift = 0;
  int bits = 0;
  // Green in a 16-bit 5-6-5 pixel has the mask 0x07E0, which gives shift 5 and 6 bits. An empty
  // mask leaves both 0, and the channel then reads as 0.
  explicit Channel(std::uint32_t mask) {
    if (!mask) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++bits;
    }
  }
  std::uint8_t of(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t c = (v >> shift) & ((1u << bits) - 1);
    // Brings the channel to 8 bits: wider ones lose their low bits (10-bit 1023 becomes 255),
    // narrower ones are scaled (5-bit 16 becomes 16 * 255 / 31 = 131).
    return static_cast<std::uint8_t>(bits >= 8 ? c >> (bits - 8) : c * 255 / ((1u << bits) - 1));
  }
};

}  // namespace

bool XFacts::WritePng(const std::string& path) {
  if (!Connected()) return false;
  const xcb_screen_t* s = c_->screen;
  std::vector<std::uint32_t>& pixels = c_->shotPixels;
  int w = 0, h = 0;
  if (!Pixels(0, 0, s->width_in_pixels, s->height_in_pixels, pixels, w, h)) return false;
  const xcb_visualtype_t* visual = nullptr;
  // The colour masks belong to the root's visual, which the screen names only by id, so it is
  // looked up among the visuals of each depth.
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s); d.rem && !visual; xcb_depth_next(&d))
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == s->root_visual) visual = v.data;
  // In the other visual classes a pixel is an index or a grey level, and the masks would not yield
  // its colour.
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
    return false;
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  // Red, green and blue of each pixel, row after row.
  std::string& raw = c_->shotRows;
  raw.resize(static_cast<std::size_t>(h) * 3 * static_cast<std::size_t>(w));
  char* to = raw.data();
  for (const std::uint32_t v : pixels) {
    *to++ = static_cast<char>(red.of(v));
    *to++ = static_cast<char>(green.of(v));
    *to++ = static_cast<char>(blue.of(v));
  }
  // libpng's simplified interface expects the struct zeroed, with the version set before the call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  // The fastest compression: a screenshot is for a person to look at, once.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The zeros say that the samples are not to be converted to 8 bits and that the rows lie packed
  // without padding, as filled above.
  const bool written = ::png_image_write_to_file(&image, path.c_str(), 0, raw.data(), 0, nullptr) != 0;
  ::png_image_free(&image);
  return written;
}

}  // namespace testsupport

namespace testsupport {

namespace {

// A WM_PROTOCOLS message to the window's client, as a window manager sends.
xcb_client_message_event_t ProtocolMessage(unsigned long window, xcb_atom_t protocols, xcb_atom_t protocol,
                                           std::uint32_t stamp) {
  // Zeroed, so the data items not set below go out as 0. The struct is 32 bytes long, the size
  // xcb_send_event reads.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = protocols;
  message.data.data32[0] = protocol;
  message.data.data32[1] = stamp;
  // The ping protocol carries the window here, so that an answer arriving at the root still says
  // which window it is for.
  message.data.data32[2] = static_cast<std::uint32_t>(window);
  return message;
}

}  // namespace

bool XFacts::AskToClose(unsigned long window) {
  if (!Connected()) return false;
  const xcb_atom_t protocols = c_->atom("WM_PROTOCOLS");
  const xcb_atom_t close = c_->atom("WM_DELETE_WINDOW");
  if (protocols == XCB_NONE || close == XCB_NONE) return false;
  const xcb_client_message_event_t message = ProtocolMessage(window, protocols, close, XCB_CURRENT_TIME);
  // With an empty event mask the message goes to the client that created the window. The checked
  // form waits for the server's verdict, such as an error for a window that is gone; true means
  // the message was accepted, not that the window closed.
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c_->conn, xcb_send_event_checked(c_->conn, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char*>(&message))));
  return !error;
}

bool XFacts::Ping(unsigned long window, int timeoutMs) {
  if (!Connected()) return false;
  const xcb_atom_t protocols = c_->atom("WM_PROTOCOLS");
  const xcb_atom_t ping = c_->atom("_NET_WM_PING");
  if (protocols == XCB_NONE || ping == XCB_NONE) return false;
  // The answer comes as an event on the root, sent to those who watch the
  // root's structure (Qt) or its children's (as the standard has it): a
  // connection of the ping's own listens for it, so that the questions'
  // connection gathers no events.
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(display_.c_str(), &screenNumber);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return false;
  }
  // Window and atom numbers are the server's, so those learned on the first connection hold on the
  // second too.
  const xcb_window_t root = c_->screen->root;
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Each client has its own event mask on a window, so this does not disturb what the window
  // manager has selected on the root.
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
  // Told apart from the window manager's own pings by its stamp.
  static std::uint32_t stamps = 0x4b000000;
  // The counter is static, so pings from different XFacts objects differ as well, and a late
  // answer to an earlier ping is not taken for this one.
  const std::uint32_t stamp = ++stamps;
  const xcb_client_message_event_t message = ProtocolMessage(window, protocols, ping, stamp);
  // Sent after the root is watched (one connection's requests are handled
  // in order): the answer cannot come before.
  xcb_send_event(conn, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  // Polling for events does not send buffered requests, so without this the ping would never
  // leave.
  xcb_flush(conn);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool answered = false;
  while (!answered && !xcb_connection_has_error(conn)) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
      // The top bit marks an event sent by a client: 161 & 0x7f = 33, a client message.
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        // Once true it stays true while the rest of the queue is read and freed.
        answered = answered || (m->type == protocols && m->format == 32 && m->data.data32[0] == ping &&
                                m->data.data32[1] == stamp);
      }
      std::free(e);
    }
    // The time is checked after the queue is read, so an answer that came during the last sleep
    // counts, and even a limit of 0 gets one look.
    if (answered || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  xcb_disconnect(conn);
  return answered;
}

}  // namespace testsupport
