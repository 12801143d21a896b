/*
 * Pairs the system's words for an errno with the number itself.
 */
#include "host/result.h"

#include <cstring>

namespace keepsafe {

Failure SystemFailure(int error) {
    return {std::strerror(error), error};
}

}  // namespace keepsafe
