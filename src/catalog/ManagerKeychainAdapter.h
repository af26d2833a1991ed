#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// An authentication context that forbids any user interaction: a query that
// would need the user (a locked keychain) fails instead of prompting.
struct ManagerKeychainAuthenticationContext {
    bool interactionNotAllowed = true;
    bool operator==(const ManagerKeychainAuthenticationContext&) const = default;
};

using ManagerKeychainValue =
    std::variant<bool, std::string, std::vector<std::uint8_t>, ManagerKeychainAuthenticationContext>;
// Keychain attribute name -> value.
using ManagerKeychainQuery = std::map<std::string, ManagerKeychainValue>;

// Attribute names and values of keychain item queries.
namespace ManagerKeychain {
inline constexpr char kSecClass[] = "class";
inline constexpr char kSecClassGenericPassword[] = "genp";
inline constexpr char kSecAttrService[] = "svce";
inline constexpr char kSecAttrAccount[] = "acct";
inline constexpr char kSecValueData[] = "v_Data";
inline constexpr char kSecAttrAccessible[] = "pdmn";
inline constexpr char kSecAttrAccessibleWhenUnlockedThisDeviceOnly[] = "aku";
inline constexpr char kSecUseDataProtectionKeychain[] = "nleg";
inline constexpr char kSecAttrSynchronizable[] = "sync";
inline constexpr char kSecUseAuthenticationContext[] = "u_AuthCtx";
inline constexpr char kSecReturnData[] = "r_Data";
inline constexpr char kSecMatchLimit[] = "m_Limit";
inline constexpr char kSecMatchLimitOne[] = "m_LimitOne";
}  // namespace ManagerKeychain

// Keychain result codes.
namespace ManagerKeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t authFailed = -25293;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t param = -50;
}  // namespace ManagerKeychainStatus

struct ManagerKeychainResult {
    std::int32_t status = ManagerKeychainStatus::notAvailable;
    std::optional<ManagerKeychainValue> result;
};

// What stands between the secure state store and the keychain. Any store
// behind it keeps the status meanings above and keeps the value of one
// (service, account) apart from every other.
class ManagerKeychainAdapter {
public:
    virtual ~ManagerKeychainAdapter() = default;
    virtual ManagerKeychainResult copyMatching(const ManagerKeychainQuery& query) = 0;
    virtual std::int32_t add(const ManagerKeychainQuery& attributes) = 0;
    virtual std::int32_t update(const ManagerKeychainQuery& query, const ManagerKeychainQuery& attributes) = 0;
    virtual std::int32_t remove(const ManagerKeychainQuery& query) = 0;
};
