/*
 * Registers the compiled-in icon and font resources once per process, whichever thread asks first.
 */
#include "platform/BundledResources.h"

#include <QtGlobal>

#include <mutex>

static void registerBundledResources()
{
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(fonts);
}

void initBundledResources()
{
    static std::once_flag once;
    std::call_once(once, registerBundledResources);
}
