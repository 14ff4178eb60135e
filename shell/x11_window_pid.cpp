/*
 * Asks the X server which local process is behind each window and weighs that answer against the
 * pid the window itself claims. The constructor settles once whether the query exists; ServerPids
 * then returns one entry per window, in the order of its argument. TrustedWindowPid takes such an
 * entry and turns to the property only when the entry is 0.
 */
#include "shell/x11_window_pid.h"

#include <cstdlib>
#include <xcb/res.h>

#include "platform/process_list.h"

X11WindowPids::X11WindowPids(xcb_connection_t* conn) : m_conn(conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_res_id);
  if (!ext || !ext->present) return;
  xcb_res_query_version_reply_t* v =
      xcb_res_query_version_reply(conn, xcb_res_query_version(conn, 1, 2), nullptr);
  // Without a version reply v is null and the query stays off; 1.2 and 2.0 pass, 1.1 does not.
  m_query = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  std::free(v);
}

std::vector<std::uint32_t> X11WindowPids::ServerPids(const std::vector<xcb_window_t>& windows) const {
  std::vector<std::uint32_t> pids(windows.size(), 0);
  if (!m_query) return pids;
  std::vector<xcb_res_query_client_ids_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) {
    const xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    cookies.push_back(xcb_res_query_client_ids(m_conn, 1, &spec));
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    // Cookies and windows share the index, so pids[i] belongs to windows[i]; a window already gone
    // gives no reply and keeps its 0.
    xcb_res_query_client_ids_reply_t* r = xcb_res_query_client_ids_reply(m_conn, cookies[i], &error);
    std::free(error);
    if (!r) continue;
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(r); it.rem;
         xcb_res_client_id_value_next(&it)) {
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      pids[i] = *xcb_res_client_id_value_value(it.data);
      break;
    }
    std::free(r);
  }
  return pids;
}

std::uint32_t TrustedWindowPid(std::uint32_t serverPid, std::uint32_t propertyPid) {
  if (serverPid != 0) return serverPid;
  // Run as root for nobody known, no process is known to be the user's:
  // the property, which any client may write, names none.
  return propertyPid != 0 && plat::WorkingUserKnown() && plat::ProcessOfUser(propertyPid) ? propertyPid : 0;
}
