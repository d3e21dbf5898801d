#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "main/call_helpers.hpp"
#include "support/test_commands.hpp"
#include "platform/http.hpp"
#include "support/web_standin/web_standin.hpp"
#include "web_api/web_settings.hpp"

namespace zarn::test {

using namespace std::chrono_literals;

// What a command answered: its JSON reply, or its error text.
struct Answer {
  bool ok = false;
  std::string text;  // the error text, or the reply as JSON text

  Json value() const { return Json::parse(text); }
};

// A stand-in web service that the web commands are pointed at, trusted through a CA file
// made for the test. Commands run through the real guard, dispatcher and argument decoding.
class WebServiceTest : public ::testing::Test {
 protected:
  explicit WebServiceTest(Listen listen = Listen::Ipv4Loopback)
      : standin_(std::make_unique<WebStandin>(listen)) {}

  void SetUp() override {
    http::testing::trust_only_ca_file(standin_->certificates().ca_file);
    use_limits(20s, 20s);
  }

  void TearDown() override {
    standin_->release_stalls();
    web_api::testing::override_web_settings(std::nullopt);
    http::testing::trust_only_ca_file(std::nullopt);
  }

  // The limit of one request; tests of a stalled reply make it short.
  void use_limits(std::chrono::milliseconds request, std::chrono::milliseconds website_check) {
    web_api::testing::override_web_settings(
        web_api::testing::settings_for_site(standin_->site_root(), request, website_check));
  }

  Answer invoke(const std::string& name, Json args = Json::object()) {
    TestCall call(name, "main", std::move(args));
    if (!test::guard_invoke(call.call)) return {false, "<not dispatched>"};
    auto outcome = call.wait(std::chrono::seconds(120));
    return {outcome.ok, outcome.body};
  }

  WebStandin& standin() { return *standin_; }

  std::unique_ptr<WebStandin> standin_;
};

inline bool starts_with(const std::string& text, std::string_view prefix) {
  return text.starts_with(prefix);
}

}  // namespace zarn::test
