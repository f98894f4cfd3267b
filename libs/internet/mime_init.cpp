/*
 * Runs g_mime_init once per process; concurrent callers wait for it.
 */
#include "libs/internet/mime_init.h"

#include <gmime/gmime.h>

#include <mutex>

void mimeInitialize() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}
