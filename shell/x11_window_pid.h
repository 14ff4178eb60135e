#pragma once
// Which process made a window. The X server knows it: the resource
// extension's client-id query gives the process id of the local connection
// that created the window. The window's _NET_WM_PID property is written by
// the client itself, so any client may name any process there; it is used
// only where the server cannot tell (no extension, a remote client), and
// then only for a process of this program's own user.
#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

class X11WindowPids {
 public:
  // Asks once whether the server has the client-id query (version 1.2).
  explicit X11WindowPids(xcb_connection_t* conn);
  // The server's answer for each window (0 where it has none): all queries
  // first, then the replies, one round trip.
  std::vector<std::uint32_t> ServerPids(const std::vector<xcb_window_t>& windows) const;
  bool ServerTells() const { return m_query; }

 private:
  xcb_connection_t* m_conn;
  bool m_query = false;
};

// The process of a window: the server's pid, else the property's when that
// process is the user's own, else 0.
std::uint32_t TrustedWindowPid(std::uint32_t serverPid, std::uint32_t propertyPid);
