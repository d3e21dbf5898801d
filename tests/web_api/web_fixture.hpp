#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "main/call_helpers.hpp"
#include "support/test_commands.hpp"
#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

using namespace std::chrono_literals;

// What a command answered: its JSON reply, or its error text.
struct Answer {
  bool ok = false;
  std::string text;  // the error text, or the reply as JSON text

  Json value() const { return Json::parse(text); }
};

// A stand-in web service that the web commands are pointed at, trusted through a CA file
// made for the test. Commands run through the real guard, dispatcher and argument decoding,
// with the launcher's services but for the web service and the trusted authorities.
class WebServiceTest : public ::testing::Test {
 protected:
  explicit WebServiceTest(Listen listen = Listen::Ipv4Loopback)
      : standin_(std::make_unique<WebStandin>(listen)) {}

  void SetUp() override { use_limits(20s, 20s); }

  void TearDown() override {
    standin_->release_stalls();
    test::use_services(nullptr);
  }

  // The limit of one request; tests of a stalled reply make it short.
  void use_limits(std::chrono::milliseconds request, std::chrono::milliseconds website_check) {
    auto services = test::launcher_services_copy();
    services->http.trusted_ca_file = standin_->certificates().ca_file;
    services->web = {standin_->site_root(), request, website_check};
    test::use_services(std::move(services));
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
