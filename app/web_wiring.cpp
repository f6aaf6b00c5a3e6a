#include "app/web_wiring.h"

#include <string.h>

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <map>
#include <set>

#include "app/main_form.h"
#include "lists/list_edits.h"
#include "record/record_text.h"
#include "web/web_options.h"

namespace app {
namespace {

// The blocks of the entries, each list's from the last to the first so that a removal leaves
// the others in place; empty when one of them no longer reads as given.
using Found = std::vector<std::pair<web::ListName, QTextBlock>>;

}  // namespace

static lists::MemoTextList& ListOf(TMain_Form& form, web::ListName name) {
  switch (name) {
    case web::ListName::kCurrent:
      return form.CurrentList();
    case web::ListName::kDone:
      return form.DoneList();
    case web::ListName::kErrors:
      break;
  }
  return form.ErrorsList();
}

WebWiring::WebWiring(TMain_Form& form)
    : form_(form),
      view_(std::make_unique<web::WebView>(
          *this,
          // The same path as a sender's message: its hand-over, its commit with KeepLists=1,
          // its line in the record ("queued 2 URLs from the web page").
          [this](const std::vector<std::string>& urls) {
            std::string text;
            for (const std::string& url : urls) text += url + "\n";
            return form_.NMServ_NMMSGServ.Deliver({Sender(), text, "the web page"});
          },
          [&form](const std::string& line) { form.Record().Write(record::EscapeOutside(line)); })) {
  for (int i = 0; i < web::kListCount; ++i) {
    QTextDocument* doc = ListOf(form_, static_cast<web::ListName>(i)).Box()->document();
    watches_.push_back(
        QObject::connect(doc, &QTextDocument::contentsChange, [this, i] { ++versions_[i]; }));
  }
}

WebWiring::~WebWiring() {
  view_.reset();
  for (const QMetaObject::Connection& watch : watches_) QObject::disconnect(watch);
  core::MutexLock lock(password_mutex_);
  explicit_bzero(password_.data(), password_.size());
}

void WebWiring::Start() {
  TakePassword();
  view_->Start(form_.StartWebOptions(), form_.ServerPassword);
}

void WebWiring::PasswordChanged() {
  TakePassword();
  view_->UsePassword(form_.StartWebOptions(), form_.ServerPassword);
}

void WebWiring::TakePassword() {
  core::MutexLock lock(password_mutex_);
  explicit_bzero(password_.data(), password_.size());
  password_ = form_.ServerPassword;
}

std::string WebWiring::Sender() {
  core::MutexLock lock(password_mutex_);
  return password_;
}

static bool FindEntries(TMain_Form& form, const std::vector<web::EntryRef>& entries, Found& found) {
  std::set<std::pair<int, int>> seen;
  for (const web::EntryRef& e : entries) {
    lists::MemoTextList& list = ListOf(form, e.list);
    if (e.index >= list.Count() || !seen.emplace(static_cast<int>(e.list), e.index).second)
      return false;
    const QTextBlock block = list.Box()->document()->findBlockByNumber(e.index);
    if (!block.isValid() || block.text().toStdString() != e.text) return false;
    found.emplace_back(e.list, block);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second.blockNumber() > b.second.blockNumber();
  });
  return true;
}

web::State WebWiring::Read(const std::array<int, web::kListCount>& first, int size) {
  web::State state;
  for (int i = 0; i < web::kListCount; ++i) {
    lists::MemoTextList& list = ListOf(form_, static_cast<web::ListName>(i));
    web::ListPage& page = state.lists[i];
    page.count = list.Count();
    const int last_page = page.count == 0 ? 0 : (page.count - 1) / size * size;
    page.first = std::min(std::max(first[i], 0), last_page);
    page.version = versions_[i];
    CachedPage& cached = pages_[i];
    if (cached.version == versions_[i] && cached.size == size && cached.page.first == page.first) {
      page = cached.page;
      continue;
    }
    QTextBlock block = list.Box()->document()->findBlockByNumber(page.first);
    for (int n = page.first; n < page.count && n < page.first + size && block.isValid(); ++n) {
      page.entries.push_back(block.text());
      block = block.next();
    }
    cached = {versions_[i], size, page};
  }
  web::Running& running = state.running;
  running.active = form_.Queue().Downloading();
  if (!running.active) return state;
  const QTextBlock held = form_.CurrentList().Edits()->Running().Block();
  if (held.isValid()) {
    running.index = held.blockNumber();
    running.url = held.text().toStdString();
  }
  const TMain_Form::TransferFigures figures = form_.Figures();
  running.bytes = figures.received;
  running.total = figures.total;
  running.seconds = figures.seconds;
  running.bar_text = form_.Progress_Bar->text().toStdString();
  if (!form_.Progress_Bar->Busy() && form_.Progress_Bar->maximum() > 0 &&
      !form_.Progress_Bar->isHidden()) {
    running.bar_percent =
        static_cast<int>(100LL * form_.Progress_Bar->value() / form_.Progress_Bar->maximum());
  }
  return state;
}

bool WebWiring::Remove(const std::vector<web::EntryRef>& entries) {
  Found found;
  if (!FindEntries(form_, entries, found)) return false;
  // A removed line of the transfer in work ends it, as the operator's delete does.
  for (const auto& [name, block] : found) ListOf(form_, name).Edits()->Remove(block);
  return true;
}

bool WebWiring::Requeue(const std::vector<web::EntryRef>& entries) {
  Found found;
  if (!FindEntries(form_, entries, found)) return false;
  std::vector<std::string> urls;
  for (const auto& [name, block] : found) {
    urls.push_back(web::EntryUrl(name, block.text().toStdString()));
    ListOf(form_, name).Edits()->Remove(block);
  }
  // The page's order: `found` runs from the last entry to the first.
  std::reverse(urls.begin(), urls.end());
  form_.CurrentList().AppendLines(urls);
  return true;
}

int WebWiring::ClearDone() {
  const int count = form_.DoneList().Count();
  form_.DoneList().Edits()->SetText(QString());
  return count;
}

}  // namespace app
