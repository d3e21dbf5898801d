#include "support/web_standin/sample_account.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/web_standin/crash_uploads.hpp"

namespace zarn::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json sample_character(int id, std::string name, int level, std::string job, long long meso) {
  return {{"id", id},
          {"name", std::move(name)},
          {"level", level},
          {"job", std::move(job)},
          {"meso", meso},
          {"stats",
           {{"str", 4 + level * 5},
            {"dex", 25},
            {"int", 4},
            {"luk", 4},
            {"hp", 50 * level},
            {"maxhp", 50 * level},
            {"mp", 10 * level},
            {"maxmp", 10 * level}}}};
}

json sample_posts(std::time_t now) {
  auto at = [now](std::time_t ago) {
    char text[32];
    std::time_t when = now - ago;
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&when));
    return std::string(text);
  };
  return json::array({
      {{"id", 3},
       {"threadId", 31},
       {"title", "Welcome to the sample deployment"},
       {"excerpt", "Everything here runs on this machine: mirrors, web service and game."},
       {"authorName", "Sample Team"},
       {"publishedAt", at(2 * 3600)}},
      {{"id", 2},
       {"threadId", 22},
       {"title", "Maintenance finished"},
       {"excerpt", "The sample servers are back."},
       {"authorName", "Sample Team"},
       {"publishedAt", at(26 * 3600)}},
      {{"id", 1},
       {"threadId", 13},
       {"title", "Patch notes"},
       {"excerpt", "A split data file and two client names."},
       {"authorName", "Sample Team"},
       {"publishedAt", at(4 * 86400)}},
  });
}

json sample_daily_login() {
  return {{"dailyLogin",
           {{"timeUntilResetSeconds", 5 * 3600 + 17 * 60},
            {"currentCycleDay", 5},
            {"claimedDays", {1, 2, 4}},
            {"canClaimToday", true}}},
          {"weeklyBonus", {{"hasClaimedThisWeek", false}, {"canClaim", true}}},
          {"sixWeekMilestone",
           {{"weeksCompleted", 2}, {"canClaim", false}, {"milestoneClaimed", false}}},
          {"dailyQuests", {{"completed", 1}, {"total", 3}}},
          {"weeklyQuests", {{"completed", 2}, {"total", 5}}}};
}

// What the account holds on its first start.
json sample_account_data(std::time_t now) {
  json characters = json::array({sample_character(101, "Rowan", 54, "Ranger", 1250000),
                                 sample_character(102, "Isolde", 31, "Cleric", 87000)});
  auto inventory = [](const json& character, json equipped, json use, json etc) {
    return json{{"character", {{"id", character["id"]}, {"name", character["name"]}}},
                {"inventory",
                 {{"equipped", std::move(equipped)},
                  {"use", std::move(use)},
                  {"setup", json::array()},
                  {"etc", std::move(etc)},
                  {"cash", json::array()}}}};
  };
  json inventories = {
      {"101",
       inventory(characters[0], json::array({{{"id", 1}, {"itemId", 1302000}, {"quantity", 1}}}),
                 json::array({{{"itemId", 2000000}, {"quantity", 50}}}),
                 json::array({{{"itemId", 4000000}, {"quantity", 12}}}))},
      {"102", inventory(characters[1], json::array(),
                        json::array({{{"itemId", 2000001}, {"quantity", 20}},
                                     {{"itemId", 2000002}, {"quantity", 5}}}),
                        json::array())}};
  return {
      {"username", SAMPLE_USERNAME},
      {"password", SAMPLE_PASSWORD},
      {"user",
       {{"id", 7},
        {"username", SAMPLE_USERNAME},
        {"votePoints", 12},
        {"glimmerPoint", 3400},
        {"cashCredit", 15000},
        {"characterSlots", 6},
        {"characters", characters}}},
      {"votingStatus",
       {{"todayVotes", 1},
        {"maxDailyVP", 3},
        {"votePoints", 12},
        {"sites",
         json::array({{{"id", 1}, {"name", "Top List"}, {"canVote", true}, {"nextVoteAt", 0}}})}}},
      {"dailyLoginStatus", sample_daily_login()},
      {"announcements", {{"posts", sample_posts(now)}}},
      {"serverStatus", {{"online", true}, {"playerCount", 128}}},
      {"appearance",
       {{"101", {{"skin", 0}, {"face", 20000}, {"hair", 30000}, {"equips", {1302000}}}},
        {"102", {{"skin", 1}, {"face", 21000}, {"hair", 31000}, {"equips", json::array()}}}}},
      {"inventory", inventories},
      {"storeItems",
       {{"101",
         {{"characterName", "Rowan"},
          {"characterId", 101},
          {"items",
           json::array(
               {{{"itemId", 4000000}, {"price", 1200}, {"quantity", 3}, {"bundles", 1}}})}}}}},
  };
}

void write_json(const fs::path& file, const json& value) {
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << value.dump(2) << '\n')) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, file);
}

json load_account(const fs::path& folder) {
  fs::create_directories(folder);
  auto file = folder / "account.json";
  if (!fs::exists(file)) write_json(file, sample_account_data(std::time(nullptr)));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  json account = json::parse(text.str(), nullptr, false);
  if (!account.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
  return account;
}

std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a token");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += HEX[b >> 4];
    token += HEX[b & 15];
  }
  return token;
}

StandinReply json_reply(int status, const json& body) {
  return StandinReply::json(status, body.dump());
}

StandinReply message_reply(int status, std::string_view message) {
  return json_reply(status, {{"message", message}});
}

// The last path segment of a request such as /api/inventory/character/101?x=1.
std::string last_segment(const RecordedRequest& request) {
  std::string path = request.target.substr(0, request.target.find('?'));
  return path.substr(path.rfind('/') + 1);
}

// The characters of `characters` in the order `ids` names them, each once; none when `ids` names
// any other or leaves one out.
std::optional<json> in_order(const json& characters, const json& ids) {
  if (!characters.is_array() || !ids.is_array() || ids.size() != characters.size())
    return std::nullopt;
  json ordered = json::array();
  std::set<json> seen;
  for (const auto& id : ids) {
    auto found = std::find_if(characters.begin(), characters.end(), [&](const json& c) {
      return c.is_object() && c.value("id", json()) == id;
    });
    if (found == characters.end() || !seen.insert(id).second) return std::nullopt;
    ordered.push_back(*found);
  }
  return ordered;
}

class SampleService {
 public:
  explicit SampleService(const fs::path& folder)
      : file_(folder / "account.json"),
        uploads_(folder / "crash_uploads"),
        account_(load_account(folder)) {
    fs::create_directories(uploads_);
    for (const auto& entry : fs::directory_iterator(uploads_))
      if (entry.path().extension() == ".json") ++received_;
  }

  StandinReply sign_in(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    std::lock_guard lock(mutex_);
    bool known = body.is_object() && body.value("username", "") == account_.value("username", "") &&
                 body.value("password", "") == account_.value("password", "");
    if (!known) return message_reply(401, "Invalid username or password");
    std::string token = random_token();
    tokens_.insert(token);
    return json_reply(200, {{"token", token}, {"user", member(account_, "user")}});
  }

  // The account's member `key`, for a request that carries a token of this stand-in.
  StandinReply signed_in(const RecordedRequest& request, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!holds_token(request)) return message_reply(401, "Token expired");
    return json_reply(200, member(account_, key));
  }

  enum class Access { Anyone, SignedIn };

  StandinReply per_character(const RecordedRequest& request, std::string_view table,
                             Access access) {
    std::lock_guard lock(mutex_);
    if (access == Access::SignedIn && !holds_token(request))
      return message_reply(401, "Token expired");
    json rows = member(account_, table);
    auto id = last_segment(request);
    if (!rows.is_object() || !rows.contains(id)) return message_reply(404, "Character not found");
    return json_reply(200, rows[id]);
  }

  // Keeps the new order of the account's characters, also for later starts.
  StandinReply reorder(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    json ids = body.is_object() ? body.value("characterIds", json()) : json();
    std::lock_guard lock(mutex_);
    if (!holds_token(request)) return message_reply(401, "Token expired");
    json user = member(account_, "user");
    auto ordered = user.is_object() ? in_order(member(user, "characters"), ids) : std::nullopt;
    if (!ordered)
      return json_reply(400, {{"success", false},
                              {"message", "The order must name each of your characters once"}});
    account_["user"]["characters"] = std::move(*ordered);
    write_json(file_, account_);
    return json_reply(200, {{"success", true}, {"message", "Character order updated"}});
  }

  StandinReply crash_upload(const RecordedRequest& request) {
    CrashUpload upload = parse_crash_upload(request);
    if (upload.error) return message_reply(400, *upload.error);
    json summary = {
        {"receivedAt", std::time(nullptr)}, {"fields", json::object()}, {"files", json::array()}};
    for (const auto& [name, value] : upload.text_fields()) summary["fields"][name] = value;
    for (const auto& file : upload.files())
      summary["files"].push_back({{"name", file.file_name.value_or("")},
                                  {"contentType", file.content_type.value_or("")},
                                  {"size", file.content.size()}});
    std::lock_guard lock(mutex_);
    std::string id = "sample-report-" + std::to_string(++received_);
    summary["reportId"] = id;
    write_json(uploads_ / (id + ".json"), summary);
    return json_reply(200, {{"success", true}, {"reportId", id}});
  }

  // A member of the account that no route changes.
  json unchanging(std::string_view key) {
    std::lock_guard lock(mutex_);
    return member(account_, key);
  }

 private:
  // A member of an object, null when an edited account.json lacks it.
  static json member(const json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    return it == object.end() ? json(nullptr) : *it;
  }

  bool holds_token(const RecordedRequest& request) const {
    auto token = request.header("x-auth-token");
    return token && tokens_.contains(*token);
  }

  const fs::path file_;
  const fs::path uploads_;
  std::mutex mutex_;
  json account_;
  std::set<std::string> tokens_;
  unsigned received_ = 0;
};

}  // namespace

void serve_sample_account(WebStandin& standin, const fs::path& state_folder) {
  using Access = SampleService::Access;
  auto service = std::make_shared<SampleService>(state_folder);
  auto signed_in = [service](std::string_view key) {
    return [service, key](const RecordedRequest& r) { return service->signed_in(r, key); };
  };
  auto per_character = [service](std::string_view table, Access access) {
    return [service, table, access](const RecordedRequest& r) {
      return service->per_character(r, table, access);
    };
  };
  standin.respond("POST", "/api/auth/login",
                  [service](const RecordedRequest& r) { return service->sign_in(r); });
  standin.respond("GET", "/api/auth/user", signed_in("user"));
  standin.respond("GET", "/api/voting/status", signed_in("votingStatus"));
  standin.respond("GET", "/api/daily-login/status", signed_in("dailyLoginStatus"));
  standin.respond("GET", "/api/inventory/character/*",
                  per_character("inventory", Access::SignedIn));
  standin.respond("GET", "/api/characters/appearance/*",
                  per_character("appearance", Access::Anyone));
  standin.respond("GET", "/api/market/store-items/*", per_character("storeItems", Access::Anyone));
  standin.respond("POST", "/api/characters/reorder",
                  [service](const RecordedRequest& r) { return service->reorder(r); });
  standin.respond("POST", CRASH_UPLOAD_PATH,
                  [service](const RecordedRequest& r) { return service->crash_upload(r); });
  standin.set("GET", "/api/forum/announcements/latest",
              json_reply(200, service->unchanging("announcements")));
  standin.set("GET", "/api/server/status", json_reply(200, service->unchanging("serverStatus")));
}

}  // namespace zarn::test
