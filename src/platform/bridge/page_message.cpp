#include "platform/bridge/page_message.hpp"

namespace zarn::platform::shell {

namespace {

// What the bridge reads of a call itself: whether it is an object, and its `name`.
class CallHead final : public json::Events {
 public:
  void null() override { value(nullptr); }
  void boolean(bool) override { value(nullptr); }
  void integer(std::int64_t) override { value(nullptr); }
  void unsigned_integer(std::uint64_t) override { value(nullptr); }
  void floating(double) override { value(nullptr); }
  void string(const std::string& text) override { value(&text); }
  void start_object() override {
    if (depth_ == 0) object_ = true;
    open();
  }
  void start_array(std::optional<std::size_t>) override { open(); }
  void end_object() override { --depth_; }
  void end_array() override { --depth_; }
  void key(const std::string& key) override {
    if (depth_ == 1) naming_ = key == "name";
  }

  bool object() const { return object_; }
  const std::optional<std::string>& name() const { return name_; }

 private:
  // A value begins: the name when it is the top-level `name` and a text.
  void value(const std::string* text) {
    if (depth_ != 1 || !naming_) return;
    naming_ = false;
    if (text != nullptr) name_ = *text;
  }
  void open() {
    value(nullptr);
    ++depth_;
  }

  std::size_t depth_ = 0;
  bool object_ = false;
  bool naming_ = false;
  std::optional<std::string> name_;
};

}  // namespace

Result<PageCall> parse_page_call(std::optional<std::string> text) {
  if (!text) return fail("the bridge sent a call that is not a text");
  CallHead head;
  auto checked = json::CheckedText::check(std::move(*text), &head);
  if (!checked)
    return fail(checked.error().with_context("the bridge sent a call that is not valid JSON: "));
  if (!head.object()) return fail("the bridge sent a call that is not an object");
  if (!head.name()) return fail("the bridge sent a call without a name");
  return PageCall{*head.name(), checked->member("args")};
}

bool take_frame_key(std::string& text, std::string_view frame_key) {
  if (frame_key.empty() || text.size() < frame_key.size()) return false;
  unsigned char differs = 0;
  for (std::size_t i = 0; i < frame_key.size(); ++i)
    differs |= static_cast<unsigned char>(text[i] ^ frame_key[i]);
  if (differs != 0) return false;
  text.erase(0, frame_key.size());
  return true;
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_argument(const Json& args) {
  const auto it = args.is_object() ? args.find("event") : args.end();
  if (it == args.end() || !it->is_string()) return fail("the event name is missing");
  auto name = it->get<std::string>();
  if (!valid_event_name(name))
    return fail("event names may contain only letters, digits and - / : _");
  return name;
}

}  // namespace zarn::platform::shell
