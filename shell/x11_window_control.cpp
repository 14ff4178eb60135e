/*
 * Shows and hides other programs' windows on X11 and finds the foreground one, through a table of
 * functions handed to the caller. Each operation opens its own short-lived connection, so no X
 * state is shared between calls. Requests go to the root window as client messages for the window
 * manager to act on, so success means that the request was sent, not that the window changed.
 */
#include "shell/x11_window_control.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

#include "shell/x11_window_pid.h"

namespace {

constexpr std::uint32_t kIconicState = 3;

// Owns one connection for the length of an operation. After a failed connect the root stays 0, and
// Ok() must be checked before any other member is used.
struct Connection {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  Connection() {
    int screenNum = 0;
    conn = xcb_connect(nullptr, &screenNum);
    if (xcb_connection_has_error(conn)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The display name selects the screen: with ":0.1" screenNum is 1, so one step leads to the
    // second screen's root.
    for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) root = it.data->root;
  }
  ~Connection() {
    if (!conn) return;
    // One round trip before closing: a request still unread when the server
    // sees the connection close may be dropped with it (a focus or show
    // request lost on a busy desktop).
    if (!xcb_connection_has_error(conn)) std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    xcb_disconnect(conn);
  }
  bool Ok() const { return conn && !xcb_connection_has_error(conn) && root; }

  xcb_atom_t Atom(const char* name) {
    // The 0 (only_if_exists) makes the server create an unknown name, so XCB_ATOM_NONE comes back
    // only when the request failed.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  // One 32-bit value of a window property; false when missing.
  bool Long(xcb_window_t w, const char* name, xcb_atom_t type, std::uint32_t& value) {
    const xcb_atom_t prop = Atom(name);
    if (prop == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* r = xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, prop, type, 0, 1), nullptr);
    // A property of another type still gets a reply, but without its value, so type, format and
    // length are all checked before the copy. On failure the caller's value is left untouched.
    const bool ok = r && r->type == type && r->format == 32 && xcb_get_property_value_length(r) >= 4;
    if (ok) std::memcpy(&value, xcb_get_property_value(r), 4);
    std::free(r);
    return ok;
  }

  // A client message to the root window, as the window manager expects it.
  void ToWindowManager(xcb_window_t w, const char* type, std::uint32_t d0, std::uint32_t d1) {
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom(type);
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  }
};

bool Show(std::uint64_t window) {
  Connection c;
  if (!c.Ok() || window == 0) return false;
  const auto w = static_cast<xcb_window_t>(window);
  // Mapping comes first, since a window that is not mapped cannot take the activation.
  xcb_map_window(c.conn, w);
  // Source 2 (a pager): window managers activate without focus-stealing checks.
  c.ToWindowManager(w, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
  xcb_flush(c.conn);
  return true;
}

bool Hide(std::uint64_t window) {
  Connection c;
  if (!c.Ok() || window == 0) return false;
  // Iconified, not withdrawn: it stays in the client list, so it can be found
  // and shown again.
  c.ToWindowManager(static_cast<xcb_window_t>(window), "WM_CHANGE_STATE", kIconicState, 0);
  xcb_flush(c.conn);
  return true;
}

std::uint32_t ForegroundPid() {
  Connection c;
  if (!c.Ok()) return 0;
  std::uint32_t window = 0, pid = 0;
  if (!c.Long(c.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, window) || window == 0) return 0;
  // A window without this property is still looked up through the server's own record, with 0 as
  // its claimed pid.
  if (!c.Long(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, pid)) pid = 0;
  const X11WindowPids server(c.conn);
  return TrustedWindowPid(server.ServerPids({window})[0], pid);
}

std::uint64_t ForegroundWindow() {
  Connection c;
  std::uint32_t window = 0;
  if (!c.Ok() || !c.Long(c.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, window)) return 0;
  return window;
}

}  // namespace

WindowControl X11WindowControl() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {};
  // A temporary connection tests the display and closes at once; without a usable display the
  // caller gets a control with no functions set.
  if (!Connection().Ok()) return {};
  WindowControl control;
  control.Show = Show;
  control.Hide = Hide;
  control.ForegroundPid = ForegroundPid;
  control.ForegroundWindow = ForegroundWindow;
  return control;
}

std::string X11DisplayUnreachable(const std::string& display) {
  int screen = 0;
  xcb_connection_t* conn = xcb_connect(display.c_str(), &screen);
  // The error is read before the disconnect, which frees the connection; a failed connection has
  // to be released as well.
  const int error = xcb_connection_has_error(conn);
  xcb_disconnect(conn);
  switch (error) {
    case 0: return {};
    case XCB_CONN_CLOSED_PARSE_ERR: return "not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen on that server";
    default: return "no X server answers there, or it refused the connection";
  }
}
