#include "common/json_events.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "common/json_scan.hpp"

namespace zarn::json {
namespace {

// The item counts of a text's long arrays, by the arrays' places in document order: what the
// first reading learns so that later ones can make room for each array at once.
struct ArrayLengths {
  std::vector<std::pair<std::size_t, std::size_t>> long_arrays;  // (place, items) by place
};

bool has_bom(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

// Applies the strict rules to the parser's events as they arrive and hands each value on, so
// each value is handled once whatever the size of the containers around it.
class StrictRules {
 public:
  static constexpr bool BUILDS = true;  // the quick reader builds the strings it hands on
  // Counts the long arrays into `learn`, or tells their lengths from `known`.
  // A text read again (`known` given) passed the rules the first time: its keys are not
  // compared again.
  StrictRules(Events& events, ArrayLengths* learn, const ArrayLengths* known)
      : events_(events), learn_(learn), known_(known), keys_checked_(known != nullptr) {}

  bool null() {
    return value([&] { events_.null(); });
  }
  bool boolean(bool v) {
    return value([&] { events_.boolean(v); });
  }
  bool number_integer(Json::number_integer_t v) {
    return value([&] { events_.integer(v); });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return value([&] { events_.unsigned_integer(v); });
  }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    return value([&] { events_.floating(v); });
  }
  bool string(Json::string_t& v) {
    return value([&] { events_.string(v); });
  }
  // Only the binary formats have these; a JSON text never does.
  bool binary(Json::binary_t&) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) {
    count_item();
    if (!deeper(false)) return false;
    Keys& keys = levels_[depth_ - 1].keys;
    keys.names.clear();
    keys.wide.reset();
    events_.start_object();
    return true;
  }
  bool start_array(std::size_t) {
    count_item();
    if (!deeper(true)) return false;
    Level& level = levels_[depth_ - 1];
    level.place = arrays_++;
    events_.start_array(known_items(level.place));
    return true;
  }
  bool end_object() {
    --depth_;
    events_.end_object();
    return true;
  }
  bool end_array() {
    Level& level = levels_[--depth_];
    if (learn_ != nullptr && level.items >= LONG_ARRAY)
      learn_->long_arrays.emplace_back(level.place, level.items);
    events_.end_array();
    return true;
  }

  bool key(Json::string_t& name) {
    if (!keys_checked_ && is_duplicate(levels_[depth_ - 1].keys, name))
      return refuse("duplicate field `" + name + "`");
    events_.key(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    return refuse(e.what());
  }

  const std::string& error() const { return error_; }

 private:
  // Objects of a few members are searched; wider ones keep a set of their keys.
  static constexpr std::size_t SEARCHED_MEMBERS = 16;

  // Arrays with at least this many items have their length kept for the next reading.
  static constexpr std::size_t LONG_ARRAY = 64;

  // The keys of one open object.
  struct Keys {
    std::vector<std::string> names;
    std::unique_ptr<std::unordered_set<std::string>> wide;
  };
  // One open container; one per depth, which keeps its room.
  struct Level {
    bool array = false;
    std::size_t place = 0;  // of an array: its place among the text's arrays
    std::size_t items = 0;
    Keys keys;
  };

  static bool is_duplicate(Keys& keys, const std::string& name) {
    if (keys.wide) return !keys.wide->insert(name).second;
    for (const auto& known : keys.names)
      if (known == name) return true;
    keys.names.push_back(name);
    if (keys.names.size() >= SEARCHED_MEMBERS)
      keys.wide =
          std::make_unique<std::unordered_set<std::string>>(keys.names.begin(), keys.names.end());
    return false;
  }

  template <class Hand>
  bool value(Hand&& hand) {
    count_item();
    hand();
    return true;
  }

  void count_item() {
    if (depth_ > 0 && levels_[depth_ - 1].array) ++levels_[depth_ - 1].items;
  }

  std::optional<std::size_t> known_items(std::size_t place) {
    if (known_ == nullptr) return std::nullopt;
    const auto& known = known_->long_arrays;
    while (next_known_ < known.size() && known[next_known_].first < place) ++next_known_;
    if (next_known_ < known.size() && known[next_known_].first == place)
      return known[next_known_].second;
    return std::nullopt;
  }

  bool deeper(bool array) {
    if (depth_ >= static_cast<std::size_t>(MAX_DEPTH)) return refuse("recursion limit exceeded");
    ++depth_;
    if (levels_.size() < depth_) levels_.resize(depth_);
    Level& level = levels_[depth_ - 1];
    level.array = array;
    level.items = 0;
    return true;
  }

  bool refuse(std::string text) {
    error_ = std::move(text);
    return false;
  }

  Events& events_;
  ArrayLengths* learn_;
  const ArrayLengths* known_;
  std::size_t depth_ = 0;
  std::vector<Level> levels_;
  std::size_t arrays_ = 0;      // arrays begun so far
  std::size_t next_known_ = 0;  // the first of the known lengths not passed yet
  bool keys_checked_;
  std::string error_;
};

Status read_by_parser(std::string_view text, StrictRules& rules) {
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &rules, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false))
      return fail(rules.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

// Which reader reads a text: the quick one when it is sure of the text, else the parser; the
// quick one straight away, for a text it has taken once already; or the parser alone.
enum class Reader { Either, Quick, Parser };

// Reads under the strict rules: the quick reader for the texts it is sure of, nlohmann's parser
// for the rest and for every error but the rules' own. `quick` tells whether the quick reader
// took the text.
Status read_counting(std::string_view text, Events& events, ArrayLengths* learn,
                     const ArrayLengths* known, Reader reader = Reader::Either,
                     bool* quick = nullptr) {
  if (quick != nullptr) *quick = false;
  if (has_bom(text)) return fail("unexpected byte-order mark at line 1 column 1");
  StrictRules rules(events, learn, known);
  if (reader != Reader::Parser) {
    // A text read quickly once reads the same again without being looked over first.
    auto outcome = reader == Reader::Quick ? scan::Scanner<StrictRules>(text, rules).run()
                                           : scan::read_checked(text, rules);
    if (outcome != scan::Outcome::Unsure) {
      if (quick != nullptr) *quick = true;
      if (outcome == scan::Outcome::Refused) return fail(rules.error());
      return {};
    }
  }
  return read_by_parser(text, rules);
}

}  // namespace

namespace detail {

Status read_strict_by_parser(std::string_view text, Events& events) {
  return read_counting(text, events, nullptr, nullptr, Reader::Parser);
}

}  // namespace detail

Status read_strict(std::string_view text, Events& events) {
  return read_counting(text, events, nullptr, nullptr);
}

namespace {

class NoEvents final : public Events {
 public:
  void null() override {}
  void boolean(bool) override {}
  void integer(std::int64_t) override {}
  void unsigned_integer(std::uint64_t) override {}
  void floating(double) override {}
  void string(const std::string&) override {}
  void start_object() override {}
  void key(const std::string&) override {}
  void end_object() override {}
  void start_array(std::optional<std::size_t>) override {}
  void end_array() override {}
};

// Hands on the events of one member of the top-level object only.
class MemberEvents final : public Events {
 public:
  MemberEvents(std::string_view key, Events& to) : key_(key), to_(to) {}

  void null() override {
    if (take_scalar()) to_.null();
  }
  void boolean(bool value) override {
    if (take_scalar()) to_.boolean(value);
  }
  void integer(std::int64_t value) override {
    if (take_scalar()) to_.integer(value);
  }
  void unsigned_integer(std::uint64_t value) override {
    if (take_scalar()) to_.unsigned_integer(value);
  }
  void floating(double value) override {
    if (take_scalar()) to_.floating(value);
  }
  void string(const std::string& value) override {
    if (take_scalar()) to_.string(value);
  }
  void start_object() override {
    if (take_open()) to_.start_object();
  }
  void start_array(std::optional<std::size_t> items) override {
    if (take_open()) to_.start_array(items);
  }
  void end_object() override {
    if (take_close()) to_.end_object();
  }
  void end_array() override {
    if (take_close()) to_.end_array();
  }
  void key(const std::string& name) override {
    if (inner_ > 0) {
      to_.key(name);
    } else if (depth_ == 1) {
      chosen_ = name == key_;
    }
  }

 private:
  bool chosen_value_starts() const { return chosen_ && depth_ == 1 && inner_ == 0; }

  bool take_scalar() {
    if (inner_ > 0) return true;
    if (!chosen_value_starts()) return false;
    chosen_ = false;
    return true;
  }
  bool take_open() {
    bool taken = inner_ > 0 || chosen_value_starts();
    if (taken) ++inner_;
    ++depth_;
    return taken;
  }
  bool take_close() {
    --depth_;
    if (inner_ == 0) return false;
    if (--inner_ == 0) chosen_ = false;
    return true;
  }

  std::string_view key_;
  Events& to_;
  std::size_t depth_ = 0;  // containers open in the whole text
  std::size_t inner_ = 0;  // of those, the ones inside the member
  bool chosen_ = false;    // the member's key came, its value has not ended
};

}  // namespace

void DocumentBuilder::key(const std::string& name) {
  Members& members = members_[open_.size() - 1];
  members.emplace_back(name, nullptr);
  member_ = &members.back().second;
}

// Where a new value goes: the root, the end of the open array, or the member just named.
template <class Value>
Json* DocumentBuilder::put(Value&& value) {
  if (open_.empty()) {
    root_ = Json(std::forward<Value>(value));
    return &root_;
  }
  Json& parent = *open_.back();
  if (parent.is_array()) {
    auto& items = parent.get_ref<Json::array_t&>();
    items.emplace_back(std::forward<Value>(value));
    return &items.back();
  }
  *member_ = Json(std::forward<Value>(value));
  return member_;
}

template <class Value>
void DocumentBuilder::place(Value&& value) {
  put(std::forward<Value>(value));
  if (open_.empty()) complete_ = true;
}

void DocumentBuilder::null() { place(nullptr); }
void DocumentBuilder::boolean(bool value) { place(value); }
void DocumentBuilder::integer(std::int64_t value) { place(value); }
void DocumentBuilder::unsigned_integer(std::uint64_t value) { place(value); }
void DocumentBuilder::floating(double value) { place(value); }
void DocumentBuilder::string(const std::string& value) { place(value); }
void DocumentBuilder::start_object() { open(Json::value_t::object); }
void DocumentBuilder::end_object() { close(); }
void DocumentBuilder::start_array(std::optional<std::size_t> items) {
  Json& array = open(Json::value_t::array);
  if (items) array.get_ref<Json::array_t&>().reserve(*items);
}
void DocumentBuilder::end_array() { close(); }

Json& DocumentBuilder::open(Json::value_t type) {
  open_.push_back(put(type));
  if (members_.size() < open_.size()) members_.resize(open_.size());
  return *open_.back();
}

void DocumentBuilder::close() {
  Json& closed = *open_.back();
  if (closed.is_object()) {
    Members& members = members_[open_.size() - 1];
    auto& object = closed.get_ref<Json::object_t&>();
    object.reserve(members.size());
    // The vector under the ordered map: every key is known to be new, so nothing is searched.
    for (auto& [name, value] : members)
      object.Json::object_t::Container::emplace_back(std::move(name), std::move(value));
    members.clear();
  }
  open_.pop_back();
  if (open_.empty()) complete_ = true;
}

Json DocumentBuilder::take() { return std::move(root_); }

struct CheckedText::Source {
  std::string text;
  ArrayLengths lengths;
  bool quick = false;  // the quick reader took the text

  Reader again() const { return quick ? Reader::Quick : Reader::Parser; }
};

Result<CheckedText> CheckedText::check(std::string text, Events* also) {
  auto source = std::make_shared<Source>();
  source->text = std::move(text);
  NoEvents none;
  ZARN_TRY_VOID(read_counting(source->text, also != nullptr ? *also : none, &source->lengths,
                              nullptr, Reader::Either, &source->quick));
  // Arrays end inner ones first; the later readings meet them in the order they begin.
  std::ranges::sort(source->lengths.long_arrays);
  return CheckedText(std::move(source), std::nullopt);
}

CheckedText CheckedText::member(std::string key) const { return {source_, std::move(key)}; }

void CheckedText::read(Events& events) const {
  if (!source_) return;
  // The text was read without an error once; it reads the same again.
  if (!member_) {
    (void)read_counting(source_->text, events, nullptr, &source_->lengths, source_->again());
    return;
  }
  MemberEvents only(*member_, events);
  (void)read_counting(source_->text, only, nullptr, &source_->lengths, source_->again());
}

std::optional<Json> CheckedText::document() const {
  DocumentBuilder builder;
  read(builder);
  if (!builder.complete()) return std::nullopt;
  return builder.take();
}

}  // namespace zarn::json
