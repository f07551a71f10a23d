#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl, loaded at run time rather than linked. Linked, it and the ~35
// libraries it needs (TLS, Kerberos, LDAP, SSH...) would be mapped and bound
// before main() on every start, and the backend could only be launched after
// that. Loaded on a thread, it is ready long before the first request.
struct CurlLibrary
{
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_setopt) multiSetopt = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;

    // Starts loading the library (and its global set-up) on a thread of its
    // own, once; returns at once. Anything else may run meanwhile.
    static void loadInBackground();
    // The loaded library, waiting for a load under way (or loading it here);
    // nullptr when it cannot be loaded. Any thread.
    static const CurlLibrary *get();
    // Why get() returned nullptr.
    static QString loadError();
    // The shared object looked for; a setting so that tests can name a missing one.
    static QByteArray fileName();
};
