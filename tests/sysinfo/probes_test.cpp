/*
 * These tests check how the probes turn raw register values into versions and memory sizes, and
 * which calls they make to get them. A ScriptedMachine is first loaded with answers, then handed
 * to a probe, and either the result or the recorded calls are compared. The first test runs a
 * table of answers through probes wrapped to return text, so that results of different types fit
 * one column. The rest cover the multiplex vector, the registers asked with and the XMS entry
 * point.
 */
#include "sysinfo/probes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sysinfo/scripted_machine.h"

namespace keepsafe {
namespace {

using test::ScriptedMachine;
using Script = std::function<void(ScriptedMachine&)>;
using Probe = std::function<std::string(Machine&)>;

// The parts stay plain decimal without padding, so 4.02 reads "4,2" and cannot be confused with
// 4.20, which reads "4,20".
std::string Pair(VersionPair v) {
    return std::to_string(v.major) + "," + std::to_string(v.minor);
}

// ShareLoaded gives a number, not a bool: the table expects -1 for loaded and 0 for not loaded.
const Probe Share = [](Machine& m) { return std::to_string(ShareLoaded(m)); };
const Probe Dos = [](Machine& m) { return Pair(DosVersion(m)); };
const Probe FourDos = [](Machine& m) { return Pair(FourDosVersion(m)); };
const Probe DesqView = [](Machine& m) { return Pair(DesqViewVersion(m)); };
const Probe Windows = [](Machine& m) { return Pair(WindowsVersion(m)); };
const Probe BiosKb = [](Machine& m) { return std::to_string(BiosExtendedMemoryKb(m)); };
const Probe Xms = [](Machine& m) { return Pair(XmsVersion(m)); };
// The largest block comes first. The scripted sizes usually differ (1024 and 3072), so a probe
// that exchanged them would fail.
const Probe XmsFreeKb = [](Machine& m) {
    XmsFree free = XmsFreeMemory(m);
    return std::to_string(free.largestBlockKb) + "," + std::to_string(free.totalKb);
};

// Each row's script runs before its probe, on a machine of its own.
struct ProbeCase {
    const char* what;
    Script script;
    Probe probe;
    std::string expected;
};

constexpr std::uint8_t Mux = 0x2F;

// Multiplex() must script a vector that is not null, because the probe does not ask interrupt 2Fh
// without one. BX holds the major number in its low byte: 0x0204 is 4.02.
Script FourDosAnswering(std::uint16_t ax, std::uint16_t bx) {
    return [=](ScriptedMachine& m) { m.Multiplex().Answer(Mux, 0xD44D, ScriptedMachine::AxBx(ax, bx)); };
}
// This question goes to interrupt 21h, so no multiplex vector is needed. The major number is in
// the high byte here, so 0x021A is 2.26; the exchanged 0x0002 must still read as 2.00.
Script DesqViewAnswering(std::uint16_t ax, std::uint16_t bx) {
    return [=](ScriptedMachine& m) { m.Answer(0x21, 0x2B01, ScriptedMachine::AxBx(ax, bx)); };
}
// AL is the major number and AH the minor, so 0x0A03 is 3.10. AL values 01h and FFh are read as
// 2.0, while 00h and 80h mean that no version is reported.
Script WindowsAnswering(std::uint16_t ax) {
    return [=](ScriptedMachine& m) { m.Multiplex().Answer(Mux, 0x1600, ScriptedMachine::Ax(ax)); };
}
// The DOS version is scripted too because it decides whether SHARE is looked for: the same 0x10FF
// counts under DOS 5 but not under DOS 3.
Script ShareAnswering(int dosMajor, std::uint16_t ax) {
    return [=](ScriptedMachine& m) {
        m.Dos(dosMajor, 0).Multiplex().Answer(Mux, 0x1000, ScriptedMachine::Ax(ax));
    };
}
// Carry outweighs AX: 0x1234 with carry set must be read as 0 KB.
Script BiosAnswering(std::uint16_t ax, bool carry) {
    return [=](ScriptedMachine& m) {
        Registers out = ScriptedMachine::Ax(ax);
        out.carry = carry;
        m.Answer(0x15, 0x8800, out);
    };
}

TEST(Probes, DecodeTheRegisterAnswers) {
    // Several rows sit on either side of a limit: SHARE's AL of 80h counts as loaded, while 7Fh
    // does not.
    const ProbeCase cases[] = {
        {"SHARE under DOS 3.30 is not looked for", ShareAnswering(3, 0x10FF), Share, "0"},
        {"SHARE under DOS 5", ShareAnswering(5, 0x10FF), Share, "-1"},
        {"SHARE answering 80h", ShareAnswering(5, 0x1080), Share, "-1"},
        {"no SHARE", ShareAnswering(5, 0x107F), Share, "0"},
        {"DOS 1 answers major 0", [](ScriptedMachine& m) { m.Dos(0, 5); }, Dos, "1,0"},
        {"DOS 3.30", [](ScriptedMachine& m) { m.Dos(3, 30); }, Dos, "3,30"},
        {"DOS 6.22", [](ScriptedMachine& m) { m.Dos(6, 22); }, Dos, "6,22"},
        {"4DOS 4.02", FourDosAnswering(0x44DD, 0x0204), FourDos, "4,2"},
        {"4DOS not answering", FourDosAnswering(0x44DC, 0x0204), FourDos, "0,0"},
        {"4DOS check returned unchanged", FourDosAnswering(0xD44D, 0x0000), FourDos, "0,0"},
        {"DESQview absent", DesqViewAnswering(0x2BFF, 0x0205), DesqView, "0,0"},
        {"DESQview 2.00 with its bytes exchanged", DesqViewAnswering(0x2B00, 0x0002), DesqView, "2,0"},
        {"DESQview 2.26", DesqViewAnswering(0x2B00, 0x021A), DesqView, "2,26"},
        {"DESQview 3.00", DesqViewAnswering(0x2B00, 0x0300), DesqView, "3,0"},
        {"Windows 3.10", WindowsAnswering(0x0A03), Windows, "3,10"},
        {"Windows/386 answering 01h", WindowsAnswering(0x0001), Windows, "2,0"},
        {"Windows/386 answering FFh", WindowsAnswering(0x00FF), Windows, "2,0"},
        {"Windows in standard mode (80h)", WindowsAnswering(0x1680), Windows, "0,0"},
        {"no Windows (00h)", WindowsAnswering(0x1600), Windows, "0,0"},
        {"BIOS FFFFh is 65535, not negative", BiosAnswering(0xFFFF, false), BiosKb, "65535"},
        {"BIOS with 15 MB", BiosAnswering(15360, false), BiosKb, "15360"},
        {"BIOS without the function", BiosAnswering(0x1234, true), BiosKb, "0"},
        {"XMS 3.00", [](ScriptedMachine& m) { m.Xms(0x0300, 1024, 3072); }, Xms, "3,0"},
        {"XMS 2.00", [](ScriptedMachine& m) { m.Xms(0x0200, 1024, 3072); }, Xms, "2,0"},
        {"XMS free memory", [](ScriptedMachine& m) { m.Xms(0x0300, 1024, 3072); }, XmsFreeKb, "1024,3072"},
        {"XMS free FFFFh is 65535", [](ScriptedMachine& m) { m.Xms(0x0300, 0xFFFF, 0xFFFF); }, XmsFreeKb,
         "65535,65535"},
        {"XMS check not answering 80h",
         [](ScriptedMachine& m) {
             // Xms() scripts a complete driver, then Answer replaces one entry in the map, so only
             // the presence check fails. The order matters, since Xms() would overwrite the
             // changed answer.
             m.Xms(0x0300, 1024, 3072);
             m.Answer(Mux, 0x4300, ScriptedMachine::Ax(0x4300));
         },
         Xms, "0,0"},
        {"XMS entry call answering AX 0",
         [](ScriptedMachine& m) {
             // Here the presence check still succeeds and the entry-point call fails, so no free
             // memory may be reported although the driver's own answers are scripted.
             m.Xms(0x0300, 1024, 3072);
             m.Answer(Mux, 0x4310, ScriptedMachine::AxBx(0, 0x5678));
         },
         XmsFreeKb, "0,0"},
    };
    for (const ProbeCase& c : cases) {
        // A new machine for each row keeps answers, recorded calls and any entry point already
        // found from leaking into the next. EXPECT_EQ lets later rows run after a failure.
        ScriptedMachine machine;
        c.script(machine);
        EXPECT_EQ(c.probe(machine), c.expected) << c.what;
    }
}

TEST(Probes, NullMultiplexVectorIsNeverCalledThrough) {
    ScriptedMachine machine;
    // Every component would answer, were the vector followed.
    machine.Dos(5, 0).Xms(0x0300, 1024, 3072);
    machine.Answer(Mux, 0x1000, ScriptedMachine::Ax(0x10FF));
    machine.Answer(Mux, 0xD44D, ScriptedMachine::AxBx(0x44DD, 0x0204));
    machine.Answer(Mux, 0x1600, ScriptedMachine::Ax(0x0A03));
    // This must follow Xms(), which scripts a usable vector through Multiplex().
    machine.Answer(0x21, 0x352F, ScriptedMachine::Ax(0x352F));  // ES:BX 0000:0000

    EXPECT_EQ(Share(machine), "0");
    EXPECT_EQ(FourDos(machine), "0,0");
    EXPECT_EQ(Windows(machine), "0,0");
    EXPECT_EQ(Xms(machine), "0,0");
    EXPECT_EQ(XmsFreeKb(machine), "0,0");
    // Reading the vector is an interrupt 21h call, so it does not count here. Number 0 counts far
    // calls to the XMS driver.
    EXPECT_EQ(machine.CallsTo(Mux), 0);
    EXPECT_EQ(machine.CallsTo(0), 0);
}

TEST(Probes, MultiplexVectorWithOnlySegmentOrOnlyOffsetCounts) {
    // Only a vector with both halves zero is null, so a check of the segment alone or the offset
    // alone would fail one of these pairs.
    for (auto [segment, offset] : {std::pair<std::uint16_t, std::uint16_t>{0x0070, 0}, {0, 0x0100}}) {
        ScriptedMachine machine;
        machine.Multiplex(segment, offset);
        EXPECT_TRUE(MultiplexAvailable(machine)) << segment << ":" << offset;
    }
}

TEST(Probes, AskWithTheDocumentedRegisters) {
    ScriptedMachine machine;
    machine.Multiplex();
    // The indexes below depend on this order: FourDosVersion asks for the vector and then makes
    // its own call, while DesqViewVersion makes a single call.
    FourDosVersion(machine);
    DesqViewVersion(machine);
    // ASSERT stops the test here, before calls is indexed beyond its end.
    ASSERT_EQ(machine.calls.size(), 3u);  // vector, 4DOS, DESQview
    EXPECT_EQ(machine.calls[0].number, 0x21);
    EXPECT_EQ(machine.calls[0].in.ax, 0x352F);
    EXPECT_EQ(machine.calls[1].number, Mux);
    EXPECT_EQ(machine.calls[1].in.ax, 0xD44D);
    EXPECT_EQ(machine.calls[1].in.bx, 0x0000);
    const Registers& desq = machine.calls[2].in;
    EXPECT_EQ(machine.calls[2].number, 0x21);
    EXPECT_EQ(desq.ax, 0x2B01);
    EXPECT_EQ(desq.cx, 0x4445);
    EXPECT_EQ(desq.dx, 0x5351);
}

TEST(Probes, XmsCallsGoThroughTheEntryPointFoundAndKeepIt) {
    ScriptedMachine machine;
    machine.Xms(0x0300, 1024, 3072);
    XmsVersion(machine);
    XmsFreeMemory(machine);
    // Far calls are picked out by number 0, since the interrupt calls that find the driver are
    // recorded in the same list.
    std::vector<test::MachineCall> farCalls;
    for (const auto& call : machine.calls)
        if (call.number == 0)
            farCalls.push_back(call);
    ASSERT_EQ(farCalls.size(), 2u);
    for (const auto& call : farCalls) {
        EXPECT_EQ(call.entry.segment, 0x1234);
        EXPECT_EQ(call.entry.offset, 0x5678);
    }
    // AH selects the driver function: 00h for the version, then 08h for free memory, in the order
    // the probes ran.
    EXPECT_EQ(farCalls[0].in.ax >> 8, 0x00);
    EXPECT_EQ(farCalls[1].in.ax >> 8, 0x08);
    EXPECT_EQ(machine.xms.entry.segment, 0x1234);

    // A later search that fails leaves the entry point as it was and calls nothing.
    machine.Answer(Mux, 0x4300, ScriptedMachine::Ax(0x4300));
    // The far-call count must stay at the two made earlier, and the stored entry must survive the
    // failed search.
    EXPECT_EQ(Pair(XmsVersion(machine)), "0,0");
    EXPECT_EQ(machine.CallsTo(0), 2);
    EXPECT_EQ(machine.xms.entry.offset, 0x5678);
}

}  // namespace
}  // namespace keepsafe
