// How a received or typed text becomes queue entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "queue/text_list.h"

namespace queue {

// Bytes as list text: UTF-8 where they are valid UTF-8, Latin-1 otherwise.
std::string BytesToListText(std::string_view bytes);

// The entries a text becomes: cut at its first zero byte, then split at CR LF, LF and CR.
// An empty text is one empty entry; a trailing line break adds no extra entry.
std::vector<std::string> SplitEntries(std::string_view text);

// `text` (well-formed UTF-8) with every code point that shows as nothing or as something else
// (core::IsHiddenCodePoint: C1 controls, format characters such as the bidirectional overrides,
// the line and paragraph separators) written as the percent-escapes of its UTF-8 bytes, as a URL
// carries them: U+202E becomes "%E2%80%AE".
std::string PercentEncodeHidden(std::string_view text);

// The entries that a text as the listener received it becomes: the bytes up to the first zero
// byte, decoded once (BytesToListText), split (SplitEntries), hidden code points percent-encoded
// (PercentEncodeHidden) and each remaining list break (IsListBreak) replaced by U+FFFD, so that
// one line of the text stays one entry, shows what it holds, and no character is lost.
std::vector<std::string> ReceivedEntries(std::string_view bytes);

// Appends the ReceivedEntries of each text, in order, as new last entries of `list`, all in
// one edit.
void AppendTexts(TextList& list, const std::vector<std::string>& texts);

}  // namespace queue
