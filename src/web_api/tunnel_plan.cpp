#include "web_api/tunnel_plan.hpp"

#include <array>
#include <utility>

#include "access_grants/ssh_field_checks.hpp"

namespace zarn::web_api {
namespace {

struct PlanMember {
  std::string_view name;
  std::string_view alias;  // empty: none
};

// In the order of the array form.
constexpr std::array<PlanMember, 8> PLAN_MEMBERS = {{
    {"required", ""},
    {"gatewayHost", "gateway_host"},
    {"gatewayPort", "gateway_port"},
    {"username", ""},
    {"hostKey", "host_key"},
    {"privateKey", "private_key"},
    {"certificate", "ssh_certificate"},
    {"expiresAt", "expires_at"},
}};

constexpr std::size_t SHORT_PLAN_VALUES = 7;

bool read_text(const Json& value, std::optional<SecretText>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out.emplace(value.get_ref<const std::string&>());
  return true;
}

template <class Number>
bool read_number(const Json& value, Number& out) {
  auto read = [&] {
    if constexpr (sizeof(Number) == 2)
      return json::as_u16(value);
    else
      return json::as_u64(value);
  }();
  if (!read) return false;
  out = *read;
  return true;
}

// Reads the value of member `index`; false when it has the wrong type.
bool read_member(std::size_t index, const Json& value, TunnelPlanWire& plan) {
  switch (index) {
    case 0:
      if (value.is_null()) return true;
      if (!value.is_boolean()) return false;
      plan.required = value.get<bool>();
      return true;
    case 1:
      return read_text(value, plan.gateway_host);
    case 2:
      return read_number(value, plan.gateway_port);
    case 3:
      return read_text(value, plan.username);
    case 4:
      return read_text(value, plan.host_key);
    case 5:
      return read_text(value, plan.private_key);
    case 6:
      return read_text(value, plan.certificate);
    default:
      return read_number(value, plan.expires_at);
  }
}

Result<TunnelPlanWire> read_plan_object(const Json& object) {
  TunnelPlanWire plan;
  for (std::size_t i = 0; i < PLAN_MEMBERS.size(); ++i) {
    const PlanMember& member = PLAN_MEMBERS[i];
    auto named = object.find(std::string(member.name));
    auto aliased = member.alias.empty() ? object.end() : object.find(std::string(member.alias));
    if (named != object.end() && aliased != object.end()) return fail(std::string(PLAN_MALFORMED));
    auto found = named != object.end() ? named : aliased;
    if (found == object.end()) continue;
    if (!read_member(i, *found, plan)) return fail(std::string(PLAN_MALFORMED));
  }
  return plan;
}

Result<TunnelPlanWire> read_plan_array(const Json& array) {
  if (array.size() != SHORT_PLAN_VALUES && array.size() != PLAN_MEMBERS.size())
    return fail(std::string(PLAN_MALFORMED));
  TunnelPlanWire plan;
  for (std::size_t i = 0; i < array.size(); ++i)
    if (!read_member(i, array[i], plan)) return fail(std::string(PLAN_MALFORMED));
  return plan;
}

}  // namespace

Result<TunnelPlanWire> read_tunnel_plan_wire(const Json& value) {
  if (value.is_object()) return read_plan_object(value);
  if (value.is_array()) return read_plan_array(value);
  return fail(std::string(PLAN_MALFORMED));
}

Result<SshPlanOutcome> check_ssh_plan(TunnelPlanWire plan) {
  using namespace ssh_tunnel;
  if (!plan.required) return fail(std::string(PLAN_OMITTED_REQUIRED));
  if (!*plan.required)
    return SshPlanOutcome(play::RefusedGameAccess{std::string(PLAN_NOT_AUTHORIZED)});
  auto host = ZARN_TRY(require_grant_text(std::move(plan.gateway_host), "gatewayHost"));
  auto username = ZARN_TRY(require_grant_text(std::move(plan.username), "username"));
  auto received_key = ZARN_TRY(require_grant_text(std::move(plan.host_key), "hostKey"));
  auto host_key = ZARN_TRY(validate_ssh_host_key(received_key.reveal()));
  received_key = SecretText();
  auto private_key = ZARN_TRY(require_grant_text(std::move(plan.private_key), "privateKey"));
  ZARN_TRY_VOID(parse_ipv4_literal_field(host.reveal(), "gatewayHost"));
  ZARN_TRY_VOID(validate_ssh_username(username.reveal()));
  ZARN_TRY_VOID(validate_ssh_private_key(private_key.reveal()));
  if (plan.gateway_port == 0) return fail(std::string(PLAN_BAD_PORT));
  if (plan.certificate) ZARN_TRY_VOID(validate_ssh_certificate(plan.certificate->reveal()));
  ZARN_TRY_VOID(check_ssh_credentials_lifetime(plan.expires_at));
  SshTunnelGrant grant;
  grant.host = std::move(host);
  grant.port = plan.gateway_port;
  grant.username = std::move(username);
  grant.host_key = std::move(host_key);
  grant.private_key = std::move(private_key);
  grant.certificate = std::exchange(plan.certificate, std::nullopt);
  grant.expires_at = plan.expires_at;
  return SshPlanOutcome(std::move(grant));
}

}  // namespace zarn::web_api
