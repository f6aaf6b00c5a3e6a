// The web view's edits of the window's lists: only entries that still read as the page saw
// them, as the program's edits that the operator's undo neither takes back nor brings back.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/main_form.h"
#include "app/web_wiring.h"
#include "lists/list_edits.h"
#include "tests/app/form_fixture.h"

namespace {

using app_test::Text;
using web::ListName;

class WebWiringTest : public app_test::FormTest {
 protected:
  app::TMain_Form form_{error_boxes_};
  app::WebWiring wiring_{form_};
};

TEST_F(WebWiringTest, EditsOnlyEntriesThatStillReadAsGiven) {
  form_.CurrentList().AppendLines({"http://h/a", "http://h/b", "http://h/c"});
  form_.ErrorsList().AppendLines({"http://h/x Connection Failed", "ftp://h/y Invalid Host"});
  const std::string before = Text(form_.DLURLS_Memo) + "|" + Text(form_.ERRORURLS_Memo);
  // One stale entry spoils the whole call.
  EXPECT_FALSE(wiring_.Remove(
      {{ListName::kCurrent, 0, "http://h/a"}, {ListName::kCurrent, 1, "http://h/c"}}));
  EXPECT_FALSE(wiring_.Remove({{ListName::kCurrent, 3, ""}}));
  EXPECT_FALSE(wiring_.Remove(
      {{ListName::kCurrent, 0, "http://h/a"}, {ListName::kCurrent, 0, "http://h/a"}}));
  EXPECT_FALSE(wiring_.Requeue({{ListName::kErrors, 0, "http://h/x"}}));
  EXPECT_EQ(Text(form_.DLURLS_Memo) + "|" + Text(form_.ERRORURLS_Memo), before);

  EXPECT_TRUE(wiring_.Remove(
      {{ListName::kCurrent, 0, "http://h/a"}, {ListName::kCurrent, 2, "http://h/c"}}));
  EXPECT_EQ(Text(form_.DLURLS_Memo), "http://h/b\n");
  // Back in the queue without their reasons, in the page's order.
  EXPECT_TRUE(wiring_.Requeue({{ListName::kErrors, 1, "ftp://h/y Invalid Host"},
                               {ListName::kErrors, 0, "http://h/x Connection Failed"}}));
  EXPECT_EQ(Text(form_.DLURLS_Memo), "http://h/b\nhttp://h/x\nftp://h/y\n");
  EXPECT_EQ(Text(form_.ERRORURLS_Memo), "");
  // The line of the transfer in work goes as the operator's delete makes it go: the scheduler's
  // watch then finds it gone and cancels the transfer.
  form_.CurrentList().HoldHead();
  ASSERT_TRUE(form_.CurrentList().HeldPresent());
  EXPECT_TRUE(wiring_.Remove({{ListName::kCurrent, 0, "http://h/b"}}));
  EXPECT_FALSE(form_.CurrentList().HeldPresent());
  EXPECT_EQ(Text(form_.DLURLS_Memo), "http://h/x\nftp://h/y\n");
  // None of it is the operator's to undo.
  EXPECT_FALSE(form_.CurrentList().Edits()->Undo());
  EXPECT_FALSE(form_.ErrorsList().Edits()->Undo());
}

TEST_F(WebWiringTest, ClearingTheDoneListIsNoOperatorStep) {
  form_.DONEURLS_Memo->setFocus();
  form_.DoneList().AppendLines({"http://h/1", "http://h/2"});
  QTest::keyClicks(form_.DONEURLS_Memo, "typed");
  EXPECT_EQ(wiring_.ClearDone(), 3);  // the typed line is an entry too
  EXPECT_EQ(Text(form_.DONEURLS_Memo), "");
  form_.DoneList().Edits()->Undo();
  EXPECT_EQ(Text(form_.DONEURLS_Memo), "");
}

TEST_F(WebWiringTest, ReadsOnePageOfALongList) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) lines.push_back("http://h/" + std::to_string(i));
  form_.CurrentList().AppendLines(lines);
  web::State state = wiring_.Read({1000, 0, 0}, 1000);
  EXPECT_EQ(state.lists[0].count, 2500);
  ASSERT_EQ(state.lists[0].entries.size(), 1000);
  EXPECT_EQ(state.lists[0].entries.front(), "http://h/1000");
  EXPECT_EQ(state.lists[0].entries.back(), "http://h/1999");
  // A page read again while its list stays as it is, and after a change.
  EXPECT_EQ(wiring_.Read({1000, 0, 0}, 1000).lists[0].entries, state.lists[0].entries);
  form_.CurrentList().DeleteHead();
  EXPECT_EQ(wiring_.Read({1000, 0, 0}, 1000).lists[0].entries.front(), "http://h/1001");
  // Beyond the end: the last page.
  state = wiring_.Read({7000, 0, 0}, 1000);
  EXPECT_EQ(state.lists[0].first, 2000);
  EXPECT_EQ(state.lists[0].entries.size(), 499);
  EXPECT_EQ(state.lists[1].count, 0);
  EXPECT_FALSE(state.running.active);
}

}  // namespace
