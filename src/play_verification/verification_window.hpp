#pragma once

#include <string>
#include <string_view>

#include "common/url.hpp"

// What the verification window may show: the provider's browser check on the web site, and
// nothing else.
namespace zarn::play {

inline constexpr std::string_view VERIFICATION_WINDOW_TITLE = "Zarn Verification";

// The two hosts the window may visit: the web site's own and the browser check's.
struct VerificationHosts {
  std::string site_host;
  std::string challenge_host;
};

// https on the default port, no user or password, exactly one of the two hosts (no
// subdomains); or about:blank and about:srcdoc with no host, query or fragment.
bool is_allowed_verification_url(const ParsedUrl& url, const VerificationHosts& hosts);

// The window's navigation callback: a URL that does not parse is refused.
bool allow_verification_navigation(std::string_view url, const VerificationHosts& hosts);

// The window's download callback: every download is refused, and what it asked for is dropped.
bool drop_verification_request(std::string request);

// Runs in every page of the window before the page's own scripts: no pop-ups through
// window.open, and no link that opens another window or tab.
inline constexpr std::string_view VERIFICATION_INIT_SCRIPT = R"js((() => {
  Object.defineProperty(window, "open", {
    value: function () { return null; },
    writable: false,
    configurable: false,
  });
  document.addEventListener("click", (event) => {
    const element = event.target;
    if (!element || typeof element.closest !== "function") return;
    const link = element.closest("a[target]");
    if (!link) return;
    const target = String(link.getAttribute("target") || "").toLowerCase();
    if (target !== "_self") {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);
})();
)js";

}  // namespace zarn::play
