/*
 * Lists the top-level windows of an X display over a connection kept between calls. List first has
 * Connect reuse or reopen that connection, which also fills the atoms and the pid helper the
 * requests rely on, then takes the window order from Stacking. Requests for the whole stack go out
 * before the replies to them are read. The replies are then walked from the top of the stack down
 * and freed window by window.
 */
#include "shell/x11_windows.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

#include "shell/x11_window_pid.h"

namespace {

enum AtomId { kClientListStacking, kWmPid, kNetWmName, kUtf8String, kWmState, kWmStateHidden, kAtomCount };
const char* const kAtomNames[kAtomCount] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_PID",   "_NET_WM_NAME",
                                            "UTF8_STRING",               "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};

// Titles are read up to 1024 bytes.
constexpr std::uint32_t kTitleLongs = 256;

// A property reply's value; nullptr when absent.
const void* Value(xcb_get_property_reply_t* r, int& len) {
  len = r ? xcb_get_property_value_length(r) : 0;
  // The pointer lies inside the reply, so it is good only until r is freed. The server sends no
  // bytes for a property of another type than asked, so a mistyped one counts as absent.
  return len > 0 ? xcb_get_property_value(r) : nullptr;
}

}  // namespace

std::string X11Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // 0x80 to 0xFF take two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct X11Windows::State {
  std::string display;
  bool useEnv = true;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t atoms[kAtomCount] = {};
  std::unique_ptr<X11WindowPids> pids;

  ~State() { Disconnect(); }

  void Disconnect() {
    // The helper keeps the raw connection pointer, so it must not outlive the connection; Connect
    // builds a new one.
    pids.reset();
    if (conn) xcb_disconnect(conn);
    conn = nullptr;
  }

  bool Connect() {
    // An XCB connection in error stays so; it is closed and opened anew, which lets a later List
    // succeed once the server is back.
    if (conn && !xcb_connection_has_error(conn)) return true;
    Disconnect();
    int screenNum = 0;
    conn = xcb_connect(useEnv ? nullptr : display.c_str(), &screenNum);
    // xcb_connect returns an object even on failure, and that one too has to be disconnected.
    if (xcb_connection_has_error(conn)) {
      Disconnect();
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The display name may pick a screen: ":0.1" gives screenNum 1, one step along the roots.
    for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      Disconnect();
      return false;
    }
    root = it.data->root;
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    // Atom numbers belong to one server run, so they are fetched again with each new connection.
    for (int i = 0; i < kAtomCount; ++i)
      cookies[i] = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
      xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookies[i], nullptr);
      atoms[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(r);
    }
    pids = std::make_unique<X11WindowPids>(conn);
    return true;
  }

  // Top-level windows, bottom first.
  std::vector<xcb_window_t> Stacking() {
    std::vector<xcb_window_t> list;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, root, atoms[kClientListStacking], XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
    int len = 0;
    if (const void* v = Value(r, len)) {
      const auto* w = static_cast<const xcb_window_t*>(v);
      // len counts bytes and a window id takes 4, so 12 bytes give 3 windows.
      list.assign(w, w + len / 4);
    }
    std::free(r);
    if (!list.empty()) return list;
    // No window manager: the root's children are the top-level windows.
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (t) {
      // The server also lists children bottom first, so List can walk either source the same way.
      const xcb_window_t* w = xcb_query_tree_children(t);
      list.assign(w, w + xcb_query_tree_children_length(t));
      std::free(t);
    }
    return list;
  }
};

X11Windows::X11Windows(const char* display) : state_(std::make_unique<State>()) {
  state_->useEnv = display == nullptr;
  // The name is copied because Connect needs it later, and again on a reconnect, when the caller's
  // pointer may be gone.
  if (display) state_->display = display;
}

X11Windows::~X11Windows() = default;

bool X11Windows::List(std::vector<TopWindow>& windows) {
  windows.clear();
  State& s = *state_;
  if (!s.Connect()) return false;
  const std::vector<xcb_window_t> stack = s.Stacking();
  struct Pending {
    xcb_get_window_attributes_cookie_t attr;
    xcb_get_property_cookie_t pid, netName, name, transient, state;
  };
  // All requests first, then the replies: one round trip for the whole list.
  std::vector<Pending> pending;
  pending.reserve(stack.size());
  for (xcb_window_t w : stack) {
    Pending p;
    p.attr = xcb_get_window_attributes(s.conn, w);
    // The last argument counts 4-byte units: 1 is enough for a pid or an owner, 64 holds as many
    // state atoms.
    p.pid = xcb_get_property(s.conn, 0, w, s.atoms[kWmPid], XCB_ATOM_CARDINAL, 0, 1);
    p.netName = xcb_get_property(s.conn, 0, w, s.atoms[kNetWmName], s.atoms[kUtf8String], 0, kTitleLongs);
    p.name = xcb_get_property(s.conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleLongs);
    p.transient = xcb_get_property(s.conn, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
    p.state = xcb_get_property(s.conn, 0, w, s.atoms[kWmState], XCB_ATOM_ATOM, 0, 64);
    pending.push_back(p);
  }
  const std::vector<std::uint32_t> serverPids = s.pids->ServerPids(stack);
  // Topmost first.
  for (std::size_t i = stack.size(); i-- > 0;) {
    const Pending& p = pending[i];
    TopWindow tw;
    tw.Handle = stack[i];
    // A window that went away meanwhile answers with errors; it is left out.
    // Errors are taken with the replies, so that none waits in the event queue.
    xcb_generic_error_t* error = nullptr;
    auto prop = [&](xcb_get_property_cookie_t c) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(s.conn, c, &error);
      std::free(error);
      error = nullptr;
      return r;
    };
    xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(s.conn, p.attr, &error);
    std::free(error);
    error = nullptr;
    // Collected even when attr is null: a reply nobody takes would stay queued in the connection.
    xcb_get_property_reply_t* pid = prop(p.pid);
    xcb_get_property_reply_t* netName = prop(p.netName);
    xcb_get_property_reply_t* name = prop(p.name);
    xcb_get_property_reply_t* transient = prop(p.transient);
    xcb_get_property_reply_t* state = prop(p.state);
    int len = 0;
    if (attr) {
      std::uint32_t propertyPid = 0;
      if (const void* v = Value(pid, len); v && len >= 4) std::memcpy(&propertyPid, v, 4);
      tw.ProcessID = TrustedWindowPid(serverPids[i], propertyPid);
      if (const void* v = Value(netName, len)) {
        tw.Title.assign(static_cast<const char*>(v), static_cast<std::size_t>(len));
      } else if (const void* n = Value(name, len)) {
        // WM_NAME was asked for with any type, so the type that came back decides: UTF-8 is taken
        // as it is, the rest is converted as Latin-1.
        tw.Title = name->type == s.atoms[kUtf8String]
                       ? std::string(static_cast<const char*>(n), static_cast<std::size_t>(len))
                       : X11Latin1ToUtf8(std::string_view(static_cast<const char*>(n), static_cast<std::size_t>(len)));
      }
      if (const void* v = Value(transient, len); v && len >= 4) {
        xcb_window_t owner = 0;
        std::memcpy(&owner, v, 4);
        // A window transient for the root names no particular owner and counts as unowned.
        tw.HasOwner = owner != 0 && owner != s.root;
      }
      bool hidden = false;
      if (const void* v = Value(state, len)) {
        const auto* a = static_cast<const xcb_atom_t*>(v);
        for (int k = 0; k < len / 4; ++k) hidden = hidden || a[k] == s.atoms[kWmStateHidden];
      }
      // Viewable means mapped along with all its ancestors; the hidden state catches windows that
      // are minimized while still mapped.
      tw.Visible = attr->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
      // Titles end at the first NUL, as a window-title query gives them.
      tw.Title = tw.Title.substr(0, tw.Title.find('\0'));
      windows.push_back(std::move(tw));
    }
    for (void* r : {static_cast<void*>(attr), static_cast<void*>(pid), static_cast<void*>(netName),
                    static_cast<void*>(name), static_cast<void*>(transient), static_cast<void*>(state)})
      std::free(r);
  }
  // If the connection broke on the way, the missing replies left windows out, so the list may be
  // partial when this is false.
  return !xcb_connection_has_error(s.conn);
}
