// The lines of the program's record on standard error, one per event. Every text from outside
// goes through record_text (escaped, capped, secrets hidden); no sender name is ever a part of
// a line. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "intake/message_server.h"

namespace record {

// "done http://h/a.iso 4.0 MiB in 2.1 s"
std::string DoneLine(std::string_view url, uint64_t bytes, double seconds);

// "error http://h/x <reason>", and " (server: <reply>)" when `server_reply` is not empty: the
// status line without its "HTTP/x.y ", or the last FTP reply.
std::string ErrorLine(std::string_view url, std::string_view reason,
                      std::string_view server_reply = {});

// "kept http://h/x for the next tick: <why>"
std::string KeptLine(std::string_view url, std::string_view why);

// "left for the next start http://h/x": a forced stop ended its transfer, and the kept queue
// fetches it again.
std::string LeftLine(std::string_view url);

// "queued 3 URLs from 192.0.2.7"
std::string QueuedLine(std::string_view address, size_t urls);

// "queued again http://h/x by the operator"
std::string QueuedAgainLine(std::string_view url);

// "refused a message from 192.0.2.7: not the server password", and "; 12 more since the last
// such line" when `held_back` is not 0, and "; 3 other refusing addresses no longer tracked, so
// their refusals may go unwritten" when `untracked` is not 0.
std::string RefusedLine(std::string_view address, uint64_t held_back, uint64_t untracked = 0);

// "listening on 0.0.0.0:6711", "cannot listen on 0.0.0.0:6711 (Address already in use);
// trying again every 2 seconds", "listener stopped on 0.0.0.0:6711: <why>".
std::string ListenerLine(const intake::ListenerState& state, std::string_view why = {});

// "listener stopped: <why>", for a listener that never started.
std::string StoppedLine(std::string_view why);

// "listener stopped: cannot enter the download folder <folder>: <error>"
std::string FolderLine(std::string_view folder, std::string_view error);

// "kept lists loaded from <path>: 3 current, 10 done, 1 errors"
std::string KeptLoadedLine(std::string_view path, size_t current, size_t done, size_t errors);

// "the lists cannot be kept in <path> (<why>); no message is acknowledged until they can be"
std::string KeptFailingLine(std::string_view path, std::string_view why);

// "the lists are kept in <path> again; messages are acknowledged again"
std::string KeptAgainLine(std::string_view path);

// "HTTP/1.0 404 Not Found" gives "404 Not Found"; a line without a blank stays as it is.
std::string WithoutHttpVersion(std::string_view status_line);

}  // namespace record
