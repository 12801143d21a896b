/*
 * Calls malloc_trim where __GLIBC__ is defined at this point, otherwise nothing.
 */
#include "host/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace keepsafe {

void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    static_cast<void>(::malloc_trim(0));
#endif
}

}  // namespace keepsafe
