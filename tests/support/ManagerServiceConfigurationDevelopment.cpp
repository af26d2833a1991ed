/*
 * Makes service configurations for tests in two ways: parse() reads JSON and refuses what breaks
 * its rules, while make() takes its values as given. The checks in parse() run in an order where
 * later ones rely on earlier ones: size, syntax, presence of the members, their types, then the
 * base URL and the products. Each refusal throws the same configuration error, so a caller cannot
 * tell from it which rule failed.
 */
#include "support/ManagerServiceConfigurationDevelopment.h"

#include <nlohmann/json.hpp>

#include <string>

#include "platform/Unicode.h"
#include "service/ManagerClientError.h"

ManagerServiceConfiguration ManagerServiceConfigurationDevelopment::parse(
    std::span<const std::uint8_t> developmentData) {
    auto refuse = [] { return ManagerClientError(ManagerClientError::Case::configuration); };
    if (developmentData.size() > ManagerServiceConfiguration::maximumSize) throw refuse();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(developmentData.begin(), developmentData.end());
    } catch (const nlohmann::json::exception&) {
        throw refuse();
    }
    if (!document.is_object()) throw refuse();
    // Has to come before the lookups below: operator[] on a document that is not const inserts a
    // null for a missing name instead of failing.
    for (const char* name : {"schema", "environment", "baseURL", "trustedKeys", "products"})
        if (!document.contains(name)) throw refuse();
    // The type is tested before the value, so 1.0 and "1" are refused just as 2 is.
    if (!document["schema"].is_number_integer() || document["schema"].get<std::int64_t>() != 1) throw refuse();
    if (document["environment"] != "development") throw refuse();
    if (!document["baseURL"].is_string() || !document["trustedKeys"].is_object() || !document["products"].is_object())
        throw refuse();

    const std::string baseURL = document["baseURL"].get<std::string>();
    const std::string prefix = "http://127.0.0.1:";
    if (!baseURL.starts_with(prefix)) throw refuse();
    const std::string port = baseURL.substr(prefix.size());
    // The pattern leaves four or five digits, so stol can neither throw nor overflow. The range
    // then drops what the pattern lets through, such as 1000 and 70000.
    if (!platform::Unicode::fullMatch("[1-9][0-9]{3,4}", port) || std::stol(port) < 1024 || std::stol(port) > 65535)
        throw refuse();

    ManagerServiceConfiguration configuration;
    const auto& products = document["products"];
    if (products.empty() || products.size() > 64) throw refuse();
    for (const auto& [name, value] : products.items()) {
        if (!platform::Unicode::fullMatch("orvanta[.][a-z0-9-]{1,64}", name)) throw refuse();
        if (!value.is_number_integer() || value.get<std::int64_t>() != 1) throw refuse();
        configuration.products_[name] = 1;
    }
    configuration.baseURL_ = baseURL;
    configuration.environment_ = "development";
    return configuration;
}

ManagerServiceConfiguration ManagerServiceConfigurationDevelopment::make(std::string baseURL,
                                                                        std::string environment) {
    ManagerServiceConfiguration configuration;
    configuration.baseURL_ = std::move(baseURL);
    configuration.environment_ = std::move(environment);
    configuration.products_ = {{"orvanta.alpha", 1}};
    return configuration;
}
