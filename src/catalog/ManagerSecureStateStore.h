#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A store of byte values addressed by slot names.
class ManagerSecureStateStore {
public:
    virtual ~ManagerSecureStateStore() = default;
    // The slot's bytes, or nothing when the slot holds nothing.
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& slot) = 0;
    // Creates or replaces the slot's value.
    virtual void write(const std::vector<std::uint8_t>& value, const std::string& slot) = 0;
    // Deletes the slot's value; an absent value is no failure.
    virtual void remove(const std::string& slot) = 0;
};
