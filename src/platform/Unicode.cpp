#include "platform/Unicode.h"

#include "platform/PatternShortcuts.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace platform::Unicode {
namespace {

std::optional<icu::UnicodeString> decode(std::string_view text) {
    if (!validUTF8(text)) return std::nullopt;
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool validUTF8(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        // Runs of ASCII, the bulk of most texts, eight bytes at a time.
        while (length - offset >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + offset, sizeof word);
            if ((word & 0x8080808080808080ull) != 0) break;
            offset += 8;
        }
        if (offset >= length) break;
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

namespace {

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parse, status));
    if (U_FAILURE(status) || !compiled) throw std::invalid_argument("malformed pattern");
    return compiled;
}

// Compiled patterns, kept because the signed formats test the same few
// patterns hundreds of times per document. A compiled pattern is immutable
// and may make matchers on any thread. Bounded, in case a caller builds
// patterns at run time.
class PatternCache {
public:
    std::shared_ptr<const icu::RegexPattern> get(std::string_view pattern) {
        std::lock_guard guard(mutex_);
        auto found = patterns_.find(pattern);
        if (found != patterns_.end()) return found->second;
        std::shared_ptr<const icu::RegexPattern> compiled = compile(pattern);
        if (patterns_.size() < maximumPatterns) patterns_.emplace(std::string(pattern), compiled);
        return compiled;
    }

private:
    static constexpr std::size_t maximumPatterns = 256;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const icu::RegexPattern>, std::less<>> patterns_;
};

// Replaces the contents of `into` with valid UTF-8 text, reusing its memory.
void assignUTF8(icu::UnicodeString& into, std::string_view text) {
    // UTF-16 never takes more units than UTF-8 takes bytes.
    const int32_t capacity = static_cast<int32_t>(text.size()) + 1;
    UChar* buffer = into.getBuffer(capacity);
    if (buffer == nullptr) throw std::bad_alloc();
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer, capacity, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    into.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) throw std::runtime_error("text conversion failed");
}

// Each thread keeps one matcher per pattern and one subject buffer, so a
// document that tests thousands of fields pays for neither a matcher nor a
// converted copy of each text. A matcher belongs to one thread only.
class ThreadMatchers {
public:
    icu::RegexMatcher& matcherFor(std::string_view pattern, PatternCache& cache) {
        auto found = matchers_.find(pattern);
        if (found != matchers_.end()) return *found->second;
        auto compiled = cache.get(pattern);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
        if (U_FAILURE(status) || !matcher) throw std::runtime_error("pattern matcher unavailable");
        // The matcher refers to its compiled pattern, which the cache keeps
        // alive; a thread testing patterns made at run time keeps only the
        // first few.
        if (matchers_.size() >= maximumMatchers) {
            matchers_.clear();
            owned_.clear();
        }
        owned_.push_back(compiled);
        return *matchers_.emplace(std::string(pattern), std::move(matcher)).first->second;
    }

    icu::UnicodeString subject;

private:
    static constexpr std::size_t maximumMatchers = 64;
    std::vector<std::shared_ptr<const icu::RegexPattern>> owned_;
    std::map<std::string, std::unique_ptr<icu::RegexMatcher>, std::less<>> matchers_;
};

}  // namespace

bool fullMatch(std::string_view pattern, std::string_view text) {
    if (auto known = PatternShortcuts::fullMatch(pattern, text)) return *known;
    return engineFullMatch(pattern, text);
}

bool engineFullMatch(std::string_view pattern, std::string_view text) {
    static PatternCache cache;
    thread_local ThreadMatchers local;
    icu::RegexMatcher& matcher = local.matcherFor(pattern, cache);
    if (!validUTF8(text)) return false;
    assignUTF8(local.subject, text);
    matcher.reset(local.subject);
    UErrorCode status = U_ZERO_ERROR;
    // matches() requires the match to span the whole input, so "$" cannot
    // stop short of a final line feed.
    UBool whole = matcher.matches(status);
    if (U_FAILURE(status)) return false;
    return whole;
}

std::optional<std::size_t> characterCount(std::string_view text) {
    if (!validUTF8(text)) return std::nullopt;
    // Below U+0300, where combining marks begin, no character extends, joins
    // or prepends to another: each stands alone except a carriage return
    // followed by a line feed, which is one character. Such text (ASCII and
    // the accented Latin letters) is counted without the break iterator.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    std::size_t count = 0;
    bool simple = true;
    UChar32 previous = -1;
    for (int32_t offset = 0; offset < length && simple;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        simple = c < 0x300;
        if (!(previous == '\r' && c == '\n')) ++count;
        previous = c;
    }
    if (simple) return count;
    return engineCharacterCount(text);
}

std::optional<std::size_t> engineCharacterCount(std::string_view text) {
    if (!validUTF8(text)) return std::nullopt;
    // Building a break iterator loads its rules; each thread keeps one, with
    // the text it refers to.
    struct Breaks {
        std::unique_ptr<icu::BreakIterator> iterator;
        icu::UnicodeString subject;
    };
    thread_local Breaks local = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("character break iterator unavailable");
        return Breaks{std::move(made), {}};
    }();
    assignUTF8(local.subject, text);
    local.iterator->setText(local.subject);
    std::size_t count = 0;
    for (int32_t at = local.iterator->next(); at != icu::BreakIterator::DONE; at = local.iterator->next()) ++count;
    return count;
}

std::string prefix(std::string_view text, std::size_t count) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        text = text.substr(0, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    // fromUTF8 turns every ill-formed sequence into U+FFFD.
    icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) throw std::runtime_error("character break iterator unavailable");
    breaks->setText(subject);
    int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    subject.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<std::string> canonical(std::string_view text) {
    auto subject = decode(text);
    if (!subject) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("normalizer unavailable");
    icu::UnicodeString normal = nfc->normalize(*subject, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view left, std::string_view right) {
    auto a = canonical(left);
    auto b = canonical(right);
    return a && b && *a == *b;
}

namespace {

icu::UnicodeString lossyDecode(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("text too long");
    // fromUTF8 substitutes U+FFFD for ill-formed sequences.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace

std::string lossyUTF8(std::string_view bytes) {
    std::string out;
    lossyDecode(bytes).toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out;
    lossyDecode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string escapedPattern(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Every ASCII character that is neither a letter, a digit nor white
        // space may be escaped in ICU; escaping letters would change them.
        bool letterOrDigit = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (byte < 0x80 && byte > 0x20 && byte != 0x7f && !letterOrDigit) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
    if (!validUTF8(pattern)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parse, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return Pattern(std::move(compiled));
}

std::size_t Pattern::groupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(status));
    if (U_FAILURE(status) || !matcher) throw std::runtime_error("pattern matcher unavailable");
    return static_cast<std::size_t>(matcher->groupCount());
}

std::optional<std::vector<std::string>> Pattern::firstMatch(std::string_view text) const {
    auto subject = decode(text);
    if (!subject) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(*subject, status));
    if (U_FAILURE(status) || !matcher) throw std::runtime_error("pattern matcher unavailable");
    // Lazy groups between literal pieces can backtrack polynomially on a
    // long hostile text; a bounded number of engine steps keeps a drawing
    // pass from freezing. Running out counts as no match.
    matcher->setTimeLimit(searchStepLimit, status);
    if (U_FAILURE(status)) throw std::runtime_error("pattern matcher unavailable");
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
        icu::UnicodeString piece = matcher->group(group, status);
        if (U_FAILURE(status)) return std::nullopt;
        std::string out;
        piece.toUTF8String(out);
        groups.push_back(std::move(out));
    }
    return groups;
}

StandardCollator::StandardCollator(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // The "C" locale reaches ICU as en_US_POSIX, whose rules order by code
    // point with capitals first; a person's ordering uses the root rules.
    if (std::string_view(where.getVariant()) == "POSIX") where = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status) || !collator) throw std::runtime_error("collator unavailable");
    // Secondary strength ignores case but not accents; numeric collation
    // compares digit runs by value ("9" before "10"); normalization makes
    // canonically equivalent spellings equal.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status)) throw std::runtime_error("collator unavailable");
    collator_ = std::move(collator);
}

std::string StandardCollator::sortKey(std::string_view text) const {
    icu::UnicodeString subject = lossyDecode(text);
    int32_t size = collator_->getSortKey(subject, nullptr, 0);
    std::string key(static_cast<std::size_t>(size), '\0');
    collator_->getSortKey(subject, reinterpret_cast<uint8_t*>(key.data()), size);
    // The key ends with a zero byte that orders nothing.
    if (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

int StandardCollator::compare(std::string_view left, std::string_view right) const {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator_->compare(lossyDecode(left), lossyDecode(right), status);
    if (U_FAILURE(status)) throw std::runtime_error("collation failed");
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace platform::Unicode
