// The console's wiring: the driver's bell, the page end before a clear, the hand-over.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keepsafe {
namespace {

// Keeps the calls by name in the order they came. Ended pages go to a list of their own, so they
// don't disturb that order.
struct RecordingTerminal : Terminal {
    std::vector<std::string> calls;
    std::vector<std::string> endedPages;  // row 1 of each page that ended
    void Show(const Display&) override { calls.push_back("Show"); }
    void Bell() override { calls.push_back("Bell"); }
    void HandOver(const Display&) override { calls.push_back("HandOver"); }
    void TakeBack() override { calls.push_back("TakeBack"); }
    void Finish(const Display&) override { calls.push_back("Finish"); }
    void PageEnding(const Display& display) override {
        endedPages.push_back(display.RowText(1).substr(0, 4));
    }
};

TEST(Console, WiresTheDriverAndTheDisplayToTheTerminal) {
    RecordingTerminal terminal;
    Console console(terminal);
    console.WriteConsole("one\a");
    // The bell rings while the bytes are being read; the display is shown once, after the whole
    // write.
    EXPECT_EQ(terminal.calls, (std::vector<std::string>{"Bell", "Show"}));
    console.WriteConsole("\x1b[2Jtwo");
    console.display.Clear(Black);
    // Both ways of clearing, by ESC[2J and by a direct call, report the page while its text is
    // still there. Four characters are kept, hence the blank.
    EXPECT_EQ(terminal.endedPages, (std::vector<std::string>{"one ", "two "}));
    terminal.calls.clear();
    console.HandOver();
    console.TakeBack();
    console.Finish();
    EXPECT_EQ(terminal.calls, (std::vector<std::string>{"HandOver", "TakeBack", "Finish"}));
}

}  // namespace
}  // namespace keepsafe
