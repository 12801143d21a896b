#pragma once
// A machine that answers from a script, keyed by interrupt number and the AX it is asked with,
// and records every question. Unscripted questions come back unchanged, as from a vector that
// leads nowhere in particular.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sysinfo/machine.h"

namespace keepsafe::test {

struct MachineCall {
    std::uint8_t number;  // 0 for a far call to the XMS driver, 1-3 for the processor probes
    Registers in;
    FarPointer entry;
};

class ScriptedMachine : public Machine {
  public:
    std::map<std::pair<std::uint8_t, std::uint16_t>, Registers> answers;  // INT n, AX in
    std::map<std::uint16_t, Registers> xmsAnswers;                        // AX in
    std::vector<MachineCall> calls;
    int processorType = 4, coprocessorType = 3;
    std::uint16_t mhz = 33;
    int mhzCalls = 0;

    Registers Interrupt(std::uint8_t number, const Registers& in) override {
        calls.push_back({number, in, {}});
        auto found = answers.find({number, in.ax});
        return found == answers.end() ? in : found->second;
    }
    Registers CallXms(FarPointer entry, const Registers& in) override {
        calls.push_back({0, in, entry});
        auto found = xmsAnswers.find(in.ax);
        return found == xmsAnswers.end() ? in : found->second;
    }
    // The processor probes are recorded as calls 1 (class), 2 (coprocessor) and 3 (speed).
    static constexpr std::uint8_t ClassCall = 1, CoprocessorCall = 2, SpeedCall = 3;
    int ProcessorType() override {
        calls.push_back({ClassCall, {}, {}});
        return processorType;
    }
    int CoprocessorType() override {
        calls.push_back({CoprocessorCall, {}, {}});
        return coprocessorType;
    }
    std::uint16_t ProcessorMhz() override {
        calls.push_back({SpeedCall, {}, {}});
        ++mhzCalls;
        return mhz;
    }

    // Script helpers.
    ScriptedMachine& Answer(std::uint8_t number, std::uint16_t axIn, Registers out) {
        answers[{number, axIn}] = out;
        return *this;
    }
    ScriptedMachine& Dos(int major, int minor) {
        return Answer(0x21, 0x3000, Ax(static_cast<std::uint16_t>(minor << 8 | major)));
    }
    ScriptedMachine& Multiplex(std::uint16_t segment = 0x0070, std::uint16_t offset = 0x0100) {
        Registers out = Ax(0x352F);
        out.es = segment;
        out.bx = offset;
        return Answer(0x21, 0x352F, out);
    }
    // An XMS driver at 1234:5678 of the given version and free memory.
    ScriptedMachine& Xms(std::uint16_t version, std::uint16_t largest, std::uint16_t total) {
        Multiplex();
        Answer(0x2F, 0x4300, Ax(0x4380));
        Registers entry = Ax(0x4310);
        entry.es = 0x1234;
        entry.bx = 0x5678;
        Answer(0x2F, 0x4310, entry);
        xmsAnswers[0x0000] = Ax(version);
        Registers free = Ax(largest);
        free.dx = total;
        free.bx = 0xA0;  // an error code the probe must not look at
        xmsAnswers[0x0800] = free;
        return *this;
    }
    static Registers Ax(std::uint16_t ax) {
        Registers r;
        r.ax = ax;
        return r;
    }
    static Registers AxBx(std::uint16_t ax, std::uint16_t bx) {
        Registers r;
        r.ax = ax;
        r.bx = bx;
        return r;
    }

    int CallsTo(std::uint8_t number) const {
        int n = 0;
        for (const MachineCall& call : calls) n += call.number == number ? 1 : 0;
        return n;
    }
};

}  // namespace keepsafe::test
