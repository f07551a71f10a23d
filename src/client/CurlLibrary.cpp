/*
 * Loads libcurl at run time, looks up its functions by name and runs its global set-up, once per
 * process. A once-flag decides who does it: loadInBackground() on a new thread, or the first get()
 * on the caller's own. Either way the outcome lands in one shared future, which get() waits on and
 * then caches in an atomic pointer. The future is a static, so the function table that get()
 * points to stays alive.
 */
#include "client/CurlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

// The outcome of one load. The table may be partly filled while ok is false, so get() hands it out
// only when ok is true.
struct Loaded
{
    CurlLibrary library;
    bool ok = false;
    QString error;
};

template <typename Function>
bool resolve(void *handle, const char *name, Function &slot, QString &error)
{
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot && error.isEmpty())
        error = QStringLiteral("%1 has no %2").arg(QString::fromUtf8(CurlLibrary::fileName()), QString::fromUtf8(name));
    return slot != nullptr;
}

Loaded load()
{
    Loaded result;
    // Local binding keeps its symbols (and those of its TLS libraries) out
    // of the program's own name space; it stays loaded for the whole run.
    void *handle = dlopen(CurlLibrary::fileName().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        result.error = QStringLiteral("Could not load %1: %2")
                           .arg(QString::fromUtf8(CurlLibrary::fileName()),
                                reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason"));
        return result;
    }
    CurlLibrary &c = result.library;
    QString &error = result.error;
    bool ok = resolve(handle, "curl_global_init", c.globalInit, error);
    // The call stands left of && so that an earlier miss does not skip this lookup; the error
    // keeps the first missing name.
    ok = resolve(handle, "curl_easy_init", c.easyInit, error) && ok;
    ok = resolve(handle, "curl_easy_setopt", c.easySetopt, error) && ok;
    ok = resolve(handle, "curl_easy_getinfo", c.easyGetinfo, error) && ok;
    ok = resolve(handle, "curl_easy_cleanup", c.easyCleanup, error) && ok;
    ok = resolve(handle, "curl_easy_strerror", c.easyStrerror, error) && ok;
    ok = resolve(handle, "curl_multi_init", c.multiInit, error) && ok;
    ok = resolve(handle, "curl_multi_setopt", c.multiSetopt, error) && ok;
    ok = resolve(handle, "curl_multi_add_handle", c.multiAddHandle, error) && ok;
    ok = resolve(handle, "curl_multi_remove_handle", c.multiRemoveHandle, error) && ok;
    ok = resolve(handle, "curl_multi_socket_action", c.multiSocketAction, error) && ok;
    ok = resolve(handle, "curl_multi_info_read", c.multiInfoRead, error) && ok;
    ok = resolve(handle, "curl_multi_cleanup", c.multiCleanup, error) && ok;
    ok = resolve(handle, "curl_slist_append", c.slistAppend, error) && ok;
    ok = resolve(handle, "curl_slist_free_all", c.slistFreeAll, error) && ok;
    if (!ok)
        return result;
    // Has to follow the lookups: both this call and the easyStrerror of its error message go
    // through the resolved pointers.
    if (const CURLcode code = c.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        result.error = QStringLiteral("Could not set up %1: %2")
                           .arg(QString::fromUtf8(CurlLibrary::fileName()), QString::fromUtf8(c.easyStrerror(code)));
        return result;
    }
    result.ok = true;
    return result;
}

std::shared_future<Loaded> &loading()
{
    static std::shared_future<Loaded> future;
    return future;
}

std::once_flag &started()
{
    static std::once_flag once;
    return once;
}

} // namespace

QByteArray CurlLibrary::fileName()
{
    const QByteArray named = qgetenv("VANTREL_CURL_LIBRARY");
    return named.isEmpty() ? QByteArrayLiteral("libcurl.so.4") : named;
}

void CurlLibrary::loadInBackground()
{
    std::call_once(started(), [] { loading() = std::async(std::launch::async, load).share(); });
}

const CurlLibrary *CurlLibrary::get()
{
    // Once loaded, no lock: the answer never changes.
    static std::atomic<const Loaded *> ready{nullptr};
    const Loaded *loaded = ready.load(std::memory_order_acquire);
    if (!loaded) {
        // Does nothing when a background load was started, and the wait then happens on the future
        // below. Otherwise the load runs here, and other first callers block until it is done.
        std::call_once(started(), [] {
            std::promise<Loaded> here;
            here.set_value(load());
            loading() = here.get_future().share();
        });
        loaded = &loading().get();
        // Pairs with the acquire load above: a thread that sees the pointer also sees the filled
        // table.
        ready.store(loaded, std::memory_order_release);
    }
    return loaded->ok ? &loaded->library : nullptr;
}

QString CurlLibrary::loadError()
{
    // get() comes first because it makes sure the future is set; reading an empty one is
    // undefined.
    const CurlLibrary *library = get();
    return library ? QString() : loading().get().error;
}
