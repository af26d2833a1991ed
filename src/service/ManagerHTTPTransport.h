#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

// Posts a JSON body to one path of the maker's service and returns the JSON
// reply. Blocking; run it off the GUI thread and cancel it with the token.
class ManagerHTTPTransport {
public:
    virtual ~ManagerHTTPTransport() = default;
    virtual std::vector<std::uint8_t> post(const std::string& path, const std::vector<std::uint8_t>& body,
                                           std::stop_token stop) = 0;
};
