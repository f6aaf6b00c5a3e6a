// The operator's steps hold only the lines an edit changed; these tests hold them to what steps
// of whole texts give (the rule the lists had when each step was a copy of the whole text).
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <deque>
#include <random>
#include <string>

#include "lists/chunked_text.h"
#include "tests/lists/list_box_fixture.h"

namespace {

using app_test::Box;

constexpr QChar kBreak = QChar::ParagraphSeparator;

// Steps as whole texts: the model.
struct WholeTexts {
  void Record(int position, int removed, int added, bool added_break) {
    redo.clear();
    const bool typing = removed == 0 && added > 0 && !added_break;
    if (!(typing && this->typing && position == typing_end && !undo.empty())) undo.push_back(text);
    this->typing = typing;
    typing_end = position + added;
  }
  bool Step(std::deque<QString>& from, std::deque<QString>& to) {
    if (from.empty()) return false;
    typing = false;
    to.push_back(text);
    text = from.back();
    from.pop_back();
    return true;
  }
  static void Append(QString& t, const QStringList& lines) {
    if (!t.isEmpty() && t.back() != kBreak) t += kBreak;
    for (const QString& line : lines) t += line + kBreak;
  }
  static void Remove(QString& t, const QString& line) {
    QStringList lines = t.split(kBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (lines[i] != line || (i + 1 == lines.size() && line.isEmpty())) continue;
      if (i + 1 == lines.size())
        lines[i].clear();
      else
        lines.removeAt(i);
      t = lines.join(kBreak);
      return;
    }
    for (QString& l : lines) {
      if (!line.isEmpty() && l.size() > line.size() && l.endsWith(line)) {
        l.chop(line.size());
        t = lines.join(kBreak);
        return;
      }
    }
  }
  static bool Holds(const QString& t, const QString& line) {
    for (const QString& l : t.split(kBreak)) {
      if (l.endsWith(line)) return true;
    }
    return false;
  }
  // Where `line` is an entry of one text only once (whole or as a tail), both rules agree.
  bool Unique(const QString& line, const QString& current) const {
    std::vector<QString> texts(undo.begin(), undo.end());
    texts.insert(texts.end(), redo.begin(), redo.end());
    texts.push_back(current);
    for (const QString& t : texts) {
      int seen = 0;
      for (const QString& l : t.split(kBreak)) seen += l.endsWith(line) ? 1 : 0;
      if (seen > 1) return false;
    }
    return true;
  }

  QString text;
  std::deque<QString> undo, redo;
  bool typing = false;
  int typing_end = 0;
};

QString Raw(const Box& box) {
  return box.edit.document()->toRawText();
}

// Random operator edits (typing, lines and spans replaced, Enter), arrivals, completions of the
// head and of a held line, undos and redos: the box reads as the model after each.
TEST(OperatorHistory, LineStepsGiveWhatWholeTextsGive) {
  std::mt19937 random(7);
  int rounds_whole = 0;
  for (int round = 0; round < 400; ++round) {
    Box box;
    WholeTexts model;
    int next = 0;
    bool operating = false;
    QTextDocument* doc = box.edit.document();
    QObject::connect(doc, &QTextDocument::contentsChange,
                     [&](int position, int removed, int added) {
                       if (!operating) return;
                       const QString now = doc->toRawText();
                       const qsizetype from = std::min<qsizetype>(position, now.size());
                       const qsizetype length = std::clamp<qsizetype>(added, 0, now.size() - from);
                       model.Record(position, removed, added,
                                    QStringView(now).sliced(from, length).contains(kBreak));
                       model.text = now;
                     });
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int typing_at = -1;
    QString held_text;
    bool whole = true;
    std::string trace;  // what was done, for a failure's message
    for (int op = 0; op < 40 && whole; ++op) {
      const int size = static_cast<int>(Raw(box).size());
      const int kind = pick(10);
      if (kind <= 3) {  // the operator
        QTextCursor cursor(doc);
        const bool go_on = typing_at >= 0 && typing_at <= size && pick(2) == 0;
        const int at = go_on ? typing_at : pick(size + 1);
        cursor.setPosition(at);
        if (!go_on && pick(3) == 0)
          cursor.setPosition(std::min(size, at + pick(8)), QTextCursor::KeepAnchor);
        // Text of its own each time, so that the entries the program takes are seldom twice there.
        static const char* const kTyped[] = {"k%1", "k%1z", "z", "\n", "k%1\nz", "\n\n"};
        const QString typed =
            QString(kTyped[pick(go_on ? 3 : 6)]).replace("%1", QString::number(next++));
        trace += "edit " + std::to_string(cursor.anchor()) + "-" +
                 std::to_string(cursor.position()) + " '" + typed.toStdString() + "'; ";
        operating = true;
        cursor.insertText(typed);
        operating = false;
        typing_at = cursor.position();
      } else if (kind <= 5) {  // arrivals
        QStringList lines;
        std::vector<std::string> sent;
        for (int i = pick(2); i >= 0; --i) {
          lines << QString("p%1q").arg(next++);
          sent.push_back(lines.back().toStdString());
        }
        box.list.AppendLines(sent);
        trace += "append " + lines.join(",").toStdString() + "; ";
        model.Append(model.text, lines);
        for (auto* steps : {&model.undo, &model.redo})
          for (QString& t : *steps) model.Append(t, lines);
      } else if (kind <= 7) {  // a completion of the head, or of the held line
        const bool held = box.list.HeldPresent() && pick(2) == 0;
        if (!held && doc->firstBlock().text().isEmpty()) continue;
        if (!held && kind == 6) {
          box.list.HoldHead();
          held_text = doc->firstBlock().text();
          trace += "hold; ";
          continue;
        }
        const QString text = held ? held_text : doc->firstBlock().text();
        // With the entry twice in one text, the rules may take different ones; so too where the
        // held line is not there as it was and the text holds it elsewhere.
        const bool lost = held && box.list.Edits()->Running().IntactTailColumn() < 0;
        if (text.isEmpty() || !model.Unique(text, Raw(box)) ||
            (lost && WholeTexts::Holds(Raw(box), text))) {
          whole = false;
          break;
        }
        trace += (held ? "held done " : "head done ") + text.toStdString() + "; ";
        if (held)
          box.list.DeleteHeld(text.toStdString());
        else
          box.list.DeleteHead();
        for (auto* steps : {&model.undo, &model.redo}) {
          for (QString& t : *steps) model.Remove(t, text);
        }
        model.text = Raw(box);
      } else {
        const bool undo = kind == 8;
        trace += undo ? "undo; " : "redo; ";
        const bool done = undo ? box.list.Edits()->Undo() : box.list.Edits()->Redo();
        EXPECT_EQ(done,
                  undo ? model.Step(model.undo, model.redo) : model.Step(model.redo, model.undo));
        typing_at = -1;
      }
      ASSERT_EQ(Raw(box).toStdString(), model.text.toStdString()) << trace;
    }
    rounds_whole += whole ? 1 : 0;
    // Every step back and forth again.
    while (box.list.Edits()->Undo()) {
      ASSERT_TRUE(model.Step(model.undo, model.redo));
      ASSERT_EQ(Raw(box).toStdString(), model.text.toStdString()) << trace << " undo";
    }
    EXPECT_TRUE(model.undo.empty());
    while (box.list.Edits()->Redo()) {
      ASSERT_TRUE(model.Step(model.redo, model.undo));
      ASSERT_EQ(Raw(box).toStdString(), model.text.toStdString()) << trace << " redo";
    }
    EXPECT_TRUE(model.redo.empty());
  }
  EXPECT_GT(rounds_whole, 300) << rounds_whole;  // most rounds ran all their steps
}

TEST(OperatorHistory, AChunkedCopyEditsAsAString) {
  std::mt19937 random(3);
  lists::ChunkedText chunked;
  QString plain;
  for (int i = 0; i < 5000; ++i) plain += QString("line %1").arg(i) + kBreak;
  chunked.Assign(plain);
  for (int i = 0; i < 2000; ++i) {
    const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(plain.size() + 1));
    const auto length = std::min<qsizetype>(
        plain.size() - at, static_cast<qsizetype>(random() % (i % 50 == 0 ? 200000 : 20)));
    const QString put = i % 97 == 0 ? QString(150000, QChar('z')) : QString("ab").repeated(i % 3);
    plain.replace(at, length, put);
    chunked.Replace(at, length, put);
    ASSERT_EQ(chunked.Size(), plain.size());
    if (!plain.isEmpty()) {
      ASSERT_EQ(chunked.At(at % plain.size()), plain[at % plain.size()]);
    }
    const qsizetype from = at / 2;
    ASSERT_EQ(chunked.Mid(from, std::min<qsizetype>(300, plain.size() - from)),
              plain.mid(from, 300));
  }
  EXPECT_EQ(chunked.Whole(), plain);
}

}  // namespace
