// GNU libmicrohttpd, loaded the first time a web view starts. Most runs have no web view, and
// the library brings GnuTLS and its helpers with it: linked, they would cost every run about
// 2.5 MiB of resident memory for nothing.
#pragma once

#include <microhttpd.h>

#include <string>

namespace web {

struct MhdLibrary {
  decltype(&MHD_start_daemon) start_daemon;
  decltype(&MHD_stop_daemon) stop_daemon;
  decltype(&MHD_get_connection_info) get_connection_info;
  decltype(&MHD_get_connection_values) get_connection_values;
  decltype(&MHD_lookup_connection_value) lookup_connection_value;
  decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&MHD_add_response_header) add_response_header;
  decltype(&MHD_queue_response) queue_response;
  decltype(&MHD_destroy_response) destroy_response;
};

// The library's calls, loaded once for the whole run and never unloaded; null, with the
// loader's words in `why`, when the library or one of its calls cannot be had.
const MhdLibrary* LoadMhd(std::string& why);

}  // namespace web
