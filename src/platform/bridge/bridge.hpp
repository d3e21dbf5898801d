#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/bridge/delivery_queue.hpp"
#include "platform/bridge/page_message.hpp"
#include "platform/bridge/pending_reply.hpp"
#include "platform/shell.hpp"

// What every webview backend shares between the pages and the native side: which calls a page
// may make, the shell's built-in commands, answers, and events out to the listening pages. A
// backend creates the windows and webviews and moves messages; it hands each message in here
// and carries out what this asks of it.
namespace zarn::platform::shell {

// A function body to run in a page, with string arguments bound to names, in this order.
struct PageScript {
  std::string_view body;
  std::vector<std::pair<std::string_view, std::string_view>> args;
};

// What the bridge asks of the backend, by window label. Called on the window thread.
class BridgeHost : public WindowThread {
 public:
  // Runs `script` in the window's page without waiting for it; a page that is reloading misses it.
  virtual void run_script(std::string_view label, const PageScript& script) = 0;
  // Closes the window once the call that asked for it has its answer: the page goes with it.
  virtual void close_after_answer(std::string_view label) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void center(std::string_view label) = 0;
  // Starts a move from the pointer press that led to this call; false when there was none.
  [[nodiscard]] virtual bool start_dragging(std::string_view label) = 0;
  virtual void set_zoom(std::string_view label, double factor) = 0;
};

enum class PageOrigin { app, foreign };
// The webview's top frame, or any frame inside it (or a sender that cannot be told apart).
enum class PageFrame { top, inner };

// One message as a page posted it. The label is bound by the backend to the webview the
// message came from; the page never supplies it.
struct PageMessage {
  std::string label;
  PageOrigin origin = PageOrigin::foreign;
  std::optional<std::string> text;  // empty when the page posted something other than a text
  PageFrame frame = PageFrame::inner;
};

class Bridge {
 public:
  // Starts the thread that hands calls to `on_call`.
  Bridge(BridgeHost& host, CallHandler on_call);

  // The page of a new window, with the built-ins granted to it; until then its messages are
  // refused.
  void open_page(const WindowSpec& spec);
  void close_page(std::string_view label);

  // Built-ins run and answer here, on the window thread; every other call goes to the handler.
  // A message from an inner frame is dropped unanswered: nothing tells its sender more.
  void receive(PageMessage message, std::unique_ptr<ReplySink> reply);

  // Hands an event to every page listening to it. From any thread: it moves to the window thread.
  void publish(std::string_view event, const Json& payload);

 private:
  struct Page {
    std::vector<std::string> builtins;
    std::set<std::string, std::less<>> subscriptions;
  };

  [[nodiscard]] Result<Json> run_builtin(const std::string& label, Page& page,
                                         const std::string& name, const Json& args);
  void deliver(std::string_view event, const std::string& payload_json);

  BridgeHost& host_;
  std::map<std::string, Page, std::less<>> pages_;
  DeliveryQueue delivery_;
};

}  // namespace zarn::platform::shell
