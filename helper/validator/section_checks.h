#pragma once

#include "helper/validator/validator_state.h"
#include "helper/validator/value_checks.h"

// One check per section of the document, each given the section's value
// (nullptr when the member is missing).
namespace nexgate::validation {

Verdict checkLog(const Value* log);
Verdict checkNtp(const Value* ntp);
Verdict checkInbounds(Validator& state, const Value* inbounds);
Verdict checkOutbounds(Validator& state, const Value* outbounds);
Verdict checkRoute(Validator& state, const Value* route);
Verdict checkDns(Validator& state, const Value* dns);
// "route"."default_domain_resolver", once the DNS servers are known.
Verdict checkDefaultDomainResolver(const Validator& state, const Value& route);

// Shared by the route and DNS rules.
Verdict checkTagRule(Validator& state, const Value* tag, TagKind kind);
Verdict checkBrandDomains(const Validator& state, const Value* domains, std::string_view label);
Verdict checkRuleSetReferences(const Validator& state, const Value* references, std::string_view label);

}  // namespace nexgate::validation
