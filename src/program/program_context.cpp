/*
 * Picks the typed spelling of the second argument only while its upper-cased form still equals
 * Arg2.
 */
#include "program/program_context.h"

#include "dos/kernel/ascii.h"

namespace keepsafe {

std::string TypedArg2(const CommandArgs& args) {
    return !args.Arg2AsTyped.empty() && UpperCase(args.Arg2AsTyped) == args.Arg2 ? args.Arg2AsTyped
                                                                                 : args.Arg2;
}

}  // namespace keepsafe
