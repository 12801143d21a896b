#pragma once
// The pages of an archive backup: the status page with its gauge, and the completion page.
#include <string>

#include "program/program_context.h"

namespace keepsafe {

void ShowStatusPage(ProgramContext& ctx);  // through the ConsoleChannel (channel 1)
void ShowArchiveStatus(ProgramContext& ctx, int row, const std::string& label, const std::string& word,
                       int wordColour);
void AdvanceGauge(ProgramContext& ctx, int column, int length);
void ShowCompletionPage(ProgramContext& ctx);

constexpr int GaugeRow = 20;

}  // namespace keepsafe
