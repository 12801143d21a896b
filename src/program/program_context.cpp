#include "program/program_context.h"

#include "dos/kernel/ascii.h"

namespace keepsafe {

std::string TypedArg2(const CommandArgs& args) {
    return !args.Arg2AsTyped.empty() && UpperCase(args.Arg2AsTyped) == args.Arg2 ? args.Arg2AsTyped
                                                                                 : args.Arg2;
}

const BbsPlan& Plan(ProgramContext& ctx) {
    if (!ctx.plan) {
        const bool backup = ctx.args.Arg1 == "-M1" || ctx.args.Arg1 == "-M2";
        const std::string destination = TypedArg2(ctx.args);
        ctx.plan = PlanBbsDirectories(ctx.dirs, ctx.dos.Paths(), backup ? &destination : nullptr);
        ctx.dos.SetConfiguredDirectories(ctx.plan->Resolved());
    }
    return *ctx.plan;
}

}  // namespace keepsafe
