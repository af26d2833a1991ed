#pragma once

// The origin of the maker's web service, the one address every service
// request goes to and the only base URL a configuration may name. It lies
// under a domain reserved for documentation, so a build never contacts a
// real host by accident.
inline constexpr char managerServiceOrigin[] = "https://api.orvanta.example";
