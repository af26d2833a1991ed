/*
 * Opens shared libraries by file name at run time, looks functions up by name and calls them, and
 * checks the text of the error when either is missing. Curl offers the libcurl functions needed
 * for transfers as one table, tried here by taking a URL apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Curl.h"
#include "platform/SharedLibrary.h"

namespace {

using platform::SharedLibrary;

TEST(SharedLibrary, OpensALibraryByFileNameAndCallsItsFunctions) {
    const SharedLibrary library("libcurl.so.4");
    // The lookup goes by name alone, so the pointer has to be declared with the function's true
    // signature; a wrong one would not be noticed.
    char* (*version)() = nullptr;
    library.resolve(version, "curl_version");
    ASSERT_NE(version, nullptr);
    // rfind from position 0 tries only the start, which makes it a prefix test; the version after
    // the slash may vary.
    EXPECT_EQ(std::string(version()).rfind("libcurl/", 0), 0u) << version();

    // The transfers' table: every function found, and the address API works.
    const platform::Curl& curl = platform::Curl::library();
    CURLU* url = curl.url();
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(curl.url_set(url, CURLUPART_URL, "https://example.com/a?b#c", 0), CURLUE_OK);
    char* host = nullptr;
    // libcurl allocates the host text for the caller, who has to release it with libcurl's own
    // free, apart from the URL handle.
    ASSERT_EQ(curl.url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "example.com");
    curl.free(host);
    curl.url_cleanup(url);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
    struct Row {
        const char* file;
        const char* function;  // nullptr: only open the library
        std::string opening;   // of the error's text
    };
    const Row rows[] = {
        {"liborvanta-missing.so.1", nullptr, "liborvanta-missing.so.1 could not be loaded: "},
        {"libcurl.so.4", "curl_missing_function", "libcurl.so.4 has no curl_missing_function: "},
    };
    for (const Row& row : rows) {
        try {
            const SharedLibrary library(row.file);
            void (*function)() = nullptr;
            if (row.function != nullptr) library.resolve(function, row.function);
            ADD_FAILURE() << row.file << " " << (row.function ? row.function : "") << " did not fail";
        } catch (const SharedLibrary::Error& error) {
            // Only the opening is compared, because what follows the colon is the system loader's
            // own wording.
            EXPECT_EQ(std::string(error.what()).rfind(row.opening, 0), 0u) << error.what();
        }
    }
}

}  // namespace
