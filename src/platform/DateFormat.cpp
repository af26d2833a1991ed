/*
 * Formats a moment through ICU in the medium date and short time styles of a language, returning
 * UTF-8 text, or an empty string when ICU supplies no formatter.
 */
#include "platform/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform::DateFormat {

std::string abbreviatedDateShortTime(std::int64_t seconds, std::string_view language, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
    // A malformed language tag falls back to the root locale instead of failing.
    if (U_FAILURE(status)) locale = icu::Locale::getRoot();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) return {};
    if (!timeZone.empty()) {
        // The formatter takes ownership of the zone. ICU answers an unknown identifier with a zone
        // that behaves as GMT, not with null.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
    }
    icu::UnicodeString shown;
    // UDate counts milliseconds, so 1 second becomes 1000.0.
    format->format(static_cast<UDate>(seconds) * 1000.0, shown);
    std::string out;
    shown.toUTF8String(out);
    return out;
}

}  // namespace platform::DateFormat
