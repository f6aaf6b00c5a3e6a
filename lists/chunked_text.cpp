#include "lists/chunked_text.h"

#include <algorithm>

namespace lists {
namespace {

// Small enough to edit at once, large enough that a long list has only a few hundred.
constexpr qsizetype kChunk = 1 << 16;

}  // namespace

void ChunkedText::Assign(const QString& text) {
  chunks_.clear();
  size_ = text.size();
  for (qsizetype at = 0; at < text.size(); at += kChunk) chunks_.push_back(text.mid(at, kChunk));
}

size_t ChunkedText::Find(qsizetype position, qsizetype& start) const {
  start = 0;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (position < start + chunks_[i].size() || i + 1 == chunks_.size()) return i;
    start += chunks_[i].size();
  }
  return 0;
}

QChar ChunkedText::At(qsizetype position) const {
  qsizetype start = 0;
  const size_t i = Find(position, start);
  return chunks_[i][position - start];
}

QString ChunkedText::Mid(qsizetype position, qsizetype length) const {
  QString out;
  if (length <= 0) return out;
  out.reserve(length);
  qsizetype start = 0;
  for (size_t i = Find(position, start); i < chunks_.size() && length > 0; ++i) {
    const qsizetype from = position - start;
    const qsizetype take = std::min(length, chunks_[i].size() - from);
    out += QStringView(chunks_[i]).sliced(from, take);
    length -= take;
    position += take;
    start += chunks_[i].size();
  }
  return out;
}

void ChunkedText::Replace(qsizetype position, qsizetype length, QStringView text) {
  if (chunks_.empty()) chunks_.emplace_back();
  qsizetype start = 0;
  size_t i = Find(position, start);
  size_ += text.size() - length;
  // The removed part may reach into the chunks after this one: those lose their heads.
  const qsizetype here = std::min(length, chunks_[i].size() - (position - start));
  chunks_[i].replace(position - start, here, text.toString());
  for (length -= here; length > 0;) {
    QString& next = chunks_[i + 1];
    const qsizetype take = std::min(length, next.size());
    next.remove(0, take);
    length -= take;
    if (next.isEmpty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  if (chunks_[i].size() > 2 * kChunk) Split(i);
  if (chunks_[i].isEmpty() && chunks_.size() > 1)
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i));
}

void ChunkedText::Split(size_t chunk) {
  std::vector<QString> parts;
  const QString& text = chunks_[chunk];
  for (qsizetype at = 0; at < text.size(); at += kChunk) parts.push_back(text.mid(at, kChunk));
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk), parts.begin(), parts.end());
}

QString ChunkedText::Whole() const {
  QString out;
  out.reserve(size_);
  for (const QString& c : chunks_) out += c;
  return out;
}

}  // namespace lists
