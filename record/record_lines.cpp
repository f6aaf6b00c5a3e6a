#include "record/record_lines.h"

#include "record/progress_text.h"
#include "record/record_text.h"

namespace record {
namespace {

std::string Address(std::string_view address) {
  return address.empty() ? std::string("an unknown address") : EscapeOutside(address);
}

// A text that may repeat pieces of `url`, as the record shows it.
std::string Outside(std::string_view text, std::string_view url) {
  return EscapeOutside(HideUrlSecrets(text, url));
}

}  // namespace

std::string DoneLine(std::string_view url, uint64_t bytes, double seconds) {
  return "done " + UrlForRecord(url) + " " + SizeText(static_cast<double>(bytes)) + " in " +
         SecondsText(seconds);
}

std::string ErrorLine(std::string_view url, std::string_view reason,
                      std::string_view server_reply) {
  std::string line = "error " + UrlForRecord(url) + " " + Outside(reason, url);
  if (!server_reply.empty()) line += " (server: " + Outside(server_reply, url) + ")";
  return line;
}

std::string KeptLine(std::string_view url, std::string_view why) {
  return "kept " + UrlForRecord(url) + " for the next tick: " + Outside(why, url);
}

std::string LeftLine(std::string_view url) {
  return "left for the next start " + UrlForRecord(url);
}

std::string QueuedLine(std::string_view address, size_t urls) {
  return "queued " + std::to_string(urls) + (urls == 1 ? " URL" : " URLs") + " from " +
         Address(address);
}

std::string QueuedAgainLine(std::string_view url) {
  return "queued again " + UrlForRecord(url) + " by the operator";
}

std::string RefusedLine(std::string_view address, uint64_t held_back, uint64_t untracked) {
  std::string line = "refused a message from " + Address(address) + ": not the server password";
  if (held_back > 0) line += "; " + std::to_string(held_back) + " more since the last such line";
  if (untracked > 0) {
    line += "; " + std::to_string(untracked) +
            (untracked == 1 ? " other refusing address" : " other refusing addresses") +
            " no longer tracked, so their refusals may go unwritten";
  }
  return line;
}

std::string ListenerLine(const intake::ListenerState& state, std::string_view why) {
  const std::string where = state.address + ":" + std::to_string(state.port);
  switch (state.kind) {
    case intake::ListenerState::Kind::kListening:
      return "listening on " + where;
    case intake::ListenerState::Kind::kRetrying:
      return "cannot listen on " + where + " (" + state.reason + "); trying again every 2 seconds";
    case intake::ListenerState::Kind::kStopped:
      break;
  }
  return "listener stopped on " + where + (why.empty() ? "" : ": " + EscapeOutside(why));
}

std::string StoppedLine(std::string_view why) {
  return "listener stopped: " + EscapeOutside(why);
}

std::string KeptLoadedLine(std::string_view path, size_t current, size_t done, size_t errors) {
  return "kept lists loaded from " + EscapeOutside(path) + ": " + std::to_string(current) +
         " current, " + std::to_string(done) + " done, " + std::to_string(errors) + " errors";
}

std::string KeptFailingLine(std::string_view path, std::string_view why) {
  return "the lists cannot be kept in " + EscapeOutside(path) + " (" + EscapeOutside(why) +
         "); no message is acknowledged until they can be";
}

std::string KeptAgainLine(std::string_view path) {
  return "the lists are kept in " + EscapeOutside(path) + " again; messages are acknowledged again";
}

std::string FolderLine(std::string_view folder, std::string_view error) {
  return "listener stopped: cannot enter the download folder " + EscapeOutside(folder) + ": " +
         EscapeOutside(error);
}

std::string WithoutHttpVersion(std::string_view status_line) {
  const size_t blank = status_line.find(' ');
  if (blank == std::string_view::npos) return std::string(status_line);
  return std::string(status_line.substr(blank + 1));
}

}  // namespace record
