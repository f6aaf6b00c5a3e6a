#include "web/mhd_library.h"

#include <dlfcn.h>

#include <mutex>

namespace web {
namespace {

// The name of the ABI that <microhttpd.h> describes; the package's shared library.
constexpr const char* kSoname = "libmicrohttpd.so.12";

template <typename F>
bool Resolve(void* handle, const char* name, F& call, std::string& why) {
  call = reinterpret_cast<F>(::dlsym(handle, name));
  if (!call) why = std::string(kSoname) + " has no " + name;
  return call != nullptr;
}

struct Loaded {
  MhdLibrary calls{};
  std::string why;
  bool ok = false;
};

Loaded Load() {
  Loaded loaded;
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    loaded.why = error ? error : std::string("cannot load ") + kSoname;
    return loaded;
  }
  MhdLibrary& c = loaded.calls;
  std::string& why = loaded.why;
  loaded.ok =
      Resolve(handle, "MHD_start_daemon", c.start_daemon, why) &&
      Resolve(handle, "MHD_stop_daemon", c.stop_daemon, why) &&
      Resolve(handle, "MHD_get_connection_info", c.get_connection_info, why) &&
      Resolve(handle, "MHD_get_connection_values", c.get_connection_values, why) &&
      Resolve(handle, "MHD_lookup_connection_value", c.lookup_connection_value, why) &&
      Resolve(handle, "MHD_create_response_from_buffer", c.create_response_from_buffer, why) &&
      Resolve(handle, "MHD_add_response_header", c.add_response_header, why) &&
      Resolve(handle, "MHD_queue_response", c.queue_response, why) &&
      Resolve(handle, "MHD_destroy_response", c.destroy_response, why);
  return loaded;
}

}  // namespace

const MhdLibrary* LoadMhd(std::string& why) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = Load(); });
  if (!loaded.ok) why = loaded.why;
  return loaded.ok ? &loaded.calls : nullptr;
}

}  // namespace web
