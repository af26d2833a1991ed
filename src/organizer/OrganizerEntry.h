#pragma once
#include <string>
#include <vector>

// One known container: its bundle folder name and the identifier its
// Info.plist and signature must carry.
struct OrganizerEntry {
    std::string name;
    std::string identifier;
    bool operator==(const OrganizerEntry&) const = default;

    // The twelve known containers, in table order. Every walk of the table
    // goes in this order, and a lookup takes the first matching row.
    static const std::vector<OrganizerEntry>& all();
};
