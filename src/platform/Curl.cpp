/*
 * Loads libcurl at run time and fills a table of its functions, which the whole process shares
 * through Curl::library.
 */
#include "platform/Curl.h"

#include "platform/SharedLibrary.h"

namespace platform {
namespace {

Curl load() {
    const SharedLibrary library("libcurl.so.4");
    // The member name serves as both the field and the symbol suffix, so easy_init is looked up as
    // "curl_easy_init".
    Curl curl{};
// Each member from the library function named "curl_" and the member.
#define RESOLVE(name) library.resolve(curl.name, "curl_" #name)
    RESOLVE(global_init);
    RESOLVE(easy_init);
    RESOLVE(easy_cleanup);
    RESOLVE(easy_setopt);
    RESOLVE(easy_getinfo);
    RESOLVE(easy_strerror);
    RESOLVE(multi_init);
    RESOLVE(multi_cleanup);
    RESOLVE(multi_add_handle);
    RESOLVE(multi_remove_handle);
    RESOLVE(multi_perform);
    RESOLVE(multi_poll);
    RESOLVE(multi_wakeup);
    RESOLVE(multi_info_read);
    RESOLVE(multi_strerror);
    RESOLVE(slist_append);
    RESOLVE(slist_free_all);
    RESOLVE(url);
    RESOLVE(url_cleanup);
    RESOLVE(url_set);
    RESOLVE(url_get);
    RESOLVE(free);
#undef RESOLVE
    return curl;
}

}  // namespace

const Curl& Curl::library() {
    // Loaded on first use, once even when threads race; if load throws, the next call tries again.
    static const Curl curl = load();
    return curl;
}

}  // namespace platform
