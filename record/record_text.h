// The pieces of the record's lines that come from outside: escaped so that each stays on one
// line and shows what it holds, capped, and with the secrets a URL may carry hidden. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace record {

// At most this many characters of one outside text go into a line, as into an error box.
inline constexpr size_t kRecordTextLimit = 1000;

// core::EscapeForRecord with "\" as "\\", then capped at kRecordTextLimit characters
// (core::CapCharacters).
std::string EscapeOutside(std::string_view text);
// EscapeOutside without the cap: for the owner's own listing of the kept lists.
std::string EscapeWhole(std::string_view text);

// `url` as the record shows it: the password of its user part as "***" ("user:***@"), and
// everything from the first "?" on as "?..." (from a "#" before any "?" as "#..."). The user
// part runs from after "scheme://" (or the start) to the last "@", and its password from its
// first ":": that is at least what the FTP and HTTP splits take, so when in doubt more is
// hidden. Not escaped.
std::string RedactUrl(std::string_view url);

// Values of a URL's query parameters this long or longer are hidden wherever they come back;
// shorter ones ("1", "asc") would hide ordinary words.
inline constexpr size_t kHiddenValueMin = 4;

// `text` with each appearance of `url`'s password replaced by "***", of its query (or fragment)
// by "...", and of each value of its query's parameters of kHiddenValueMin or more bytes by
// "***", for texts that may repeat a piece of the URL (a file name, a server's echo).
std::string HideUrlSecrets(std::string_view text, std::string_view url);

// `text` with every URL in it ("scheme://" up to the next blank) as RedactUrl shows it: for a
// line that may hold URLs from outside (a redirect's target, a server's reason).
std::string RedactUrlsIn(std::string_view text);

// RedactUrl, then EscapeOutside.
std::string UrlForRecord(std::string_view url);

// "0.0 s", "2.1 s", "99.9 s", "120 s": one decimal below 100 seconds, none above.
std::string SecondsText(double seconds);

}  // namespace record
