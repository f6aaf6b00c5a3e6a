// A copy of a long text kept in chunks, so that an edit in its middle costs the chunk it falls
// in, not the whole text: what a list box's text read before an edit, which Qt no longer tells.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace lists {

class ChunkedText {
 public:
  void Assign(const QString& text);
  qsizetype Size() const { return size_; }
  QChar At(qsizetype position) const;
  // The `length` characters from `position` (both within the text).
  QString Mid(qsizetype position, qsizetype length) const;
  // Replaces the `length` characters from `position` (within the text) by `text`.
  void Replace(qsizetype position, qsizetype length, QStringView text);
  QString Whole() const;

 private:
  // The chunk holding `position` (the last one for the text's end), and where it starts.
  size_t Find(qsizetype position, qsizetype& start) const;
  void Split(size_t chunk);

  std::vector<QString> chunks_;
  qsizetype size_ = 0;
};

}  // namespace lists
