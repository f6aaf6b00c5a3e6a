// The web view over the main window's lists: what it shows and changes, as the window's own
// edits, none of them on the operator's undo history. Window's thread only.
#pragma once

#include <QMetaObject>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/thread_annotations.h"
#include "web/lists.h"
#include "web/web_view.h"

namespace app {

class TMain_Form;

class WebWiring : public web::Lists {
 public:
  // The window outlives the wiring.
  explicit WebWiring(TMain_Form& form);
  ~WebWiring() override;

  // Reads the web view's keys and starts it with the server password read by FormCreate. Once,
  // at start.
  void Start();
  // After a reload changed the server password: the view and the page's messages use the new
  // one.
  void PasswordChanged();
  web::WebView& View() { return *view_; }

  web::State Read(const std::array<int, web::kListCount>& first, int size) override;
  bool Remove(const std::vector<web::EntryRef>& entries) override;
  bool Requeue(const std::vector<web::EntryRef>& entries) override;
  int ClearDone() override;

 private:
  // The last page read of a list, kept while the list stays as it is: pollers mostly ask for the
  // same page of an unchanged list.
  struct CachedPage {
    uint64_t version = 0;
    int size = 0;
    web::ListPage page;
  };

  void TakePassword();
  std::string Sender();  // a copy: the message carries it to the window's thread

  TMain_Form& form_;
  std::array<uint64_t, web::kListCount> versions_{1, 1, 1};  // bumped by each change of a list
  std::array<CachedPage, web::kListCount> pages_;
  std::vector<QMetaObject::Connection> watches_;
  core::Mutex password_mutex_;
  // The sender name of the page's messages, read by the server's threads.
  std::string password_ GUARDED_BY(password_mutex_);
  std::unique_ptr<web::WebView> view_;
};

}  // namespace app
