// The renderer: what it sends, read back by a small model of a terminal.
#include "console/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/colour_map.h"
#include "console/cp437.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

// Enough of a terminal to read what the renderer sends: CUP, ED 2, SGR, the two private
// modes, CR, LF, BEL and UTF-8 glyphs. Anything else fails the test.
struct TerminalModel {
    // 39 and 49 are the terminal's default colours. No DOS cell maps to them, so a cell the
    // renderer failed to paint can't pass for a painted blank.
    struct Glyph {
        std::string text = " ";
        int foreground = 39, background = 49;
        bool blink = false;
    };
    int rows, columns;
    std::vector<std::vector<Glyph>> cells;
    int row = 1, column = 1;
    int foreground = 39, background = 49;
    bool blink = false, cursorVisible = true, autowrap = true;
    int bells = 0;

    TerminalModel(int r, int c) : rows(r), columns(c), cells(r, std::vector<Glyph>(c)) {}

    // The cells, cursor, colours and modes last from one call to the next, so later output can be
    // fed on top of earlier output. A sequence must be complete within one call, since a cut one
    // fails the test.
    void Feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                // A sequence runs up to its first byte from 0x40 to 0x7e. In "\x1b[20;7H" the
                // parameters are "20;7" and the final byte is 'H'.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
                ASSERT_LT(end, bytes.size());
                Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (b == '\r') {
                column = 1, ++i;
            } else if (b == '\n') {
                // On the last row the cursor stays where it is and nothing scrolls. The column is
                // kept, so a new line needs a CR as well.
                row = std::min(rows, row + 1), ++i;
            } else if (b == '\a') {
                ++bells, ++i;
            } else {
                // The first byte of a UTF-8 glyph tells its length: 0xe2, for example, starts one
                // of 3 bytes.
                const std::size_t length = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
                Put(bytes.substr(i, length));
                i += length;
            }
        }
    }

    void Put(const std::string& glyph) {
        ASSERT_GE(row, 1);
        ASSERT_LE(row, rows);
        ASSERT_LE(column, columns) << "a glyph drawn past the right edge";
        cells[row - 1][column - 1] = Glyph{glyph, foreground, background, blink};
        // After a glyph in the last column the cursor stays there, as on a terminal with autowrap
        // off. With autowrap still on the test fails, because a glyph in the bottom right corner
        // could then scroll the page.
        if (column < columns) {
            ++column;
        } else {
            ASSERT_FALSE(autowrap) << "the renderer relied on autowrap";
        }
    }

    void Sequence(const std::string& parameters, char final) {
        std::vector<int> p;
        std::string number;
        const bool isPrivate = !parameters.empty() && parameters[0] == '?';
        // The added ';' closes the last number, so "20;7" gives 20 and 7. Empty parameters give a
        // single 0, which means p[0] exists for each sequence below.
        for (char c : parameters.substr(isPrivate ? 1 : 0) + ";") {
            if (c == ';') {
                p.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            } else {
                number += c;
            }
        }
        if (final == 'H') {
            // A missing or zero position means 1, so a bare "\x1b[H" goes to the top left corner.
            row = std::max(1, p[0]);
            column = p.size() > 1 ? std::max(1, p[1]) : 1;
            EXPECT_LE(row, rows) << "cursor placed below the terminal";
            EXPECT_LE(column, columns) << "cursor placed right of the terminal";
        } else if (final == 'J') {
            // Clearing leaves the cursor where it is, and the cells go back to the default colours
            // rather than the current ones.
            ASSERT_EQ(p[0], 2);
            for (auto& r : cells) r.assign(columns, Glyph{});
        } else if (final == 'm') {
            // The codes take effect from left to right, so a leading 0 drops the colours and the
            // blinking of the cell before. Bold (1) is not known here: bright colours must come as
            // 90 to 97.
            for (int v : p) {
                if (v == 0)
                    foreground = 39, background = 49, blink = false;
                else if (v == 5)
                    blink = true;
                else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
                    foreground = v;
                else if (v >= 40 && v <= 47)
                    background = v;
                else
                    ADD_FAILURE() << "SGR " << v;
            }
        } else if ((final == 'h' || final == 'l') && isPrivate && p.size() == 1 &&
                   (p[0] == 25 || p[0] == 7)) {
            (p[0] == 25 ? cursorVisible : autowrap) = final == 'h';
        } else {
            ADD_FAILURE() << "unexpected sequence " << parameters << final;
        }
    }
};

// The expected ANSI codes of a DOS cell, worked out from the ANSI colour order.
int ExpectedForeground(const Cell& cell) {
    // This table doesn't go through the renderer's own mapping, so a mistake there shows up as a
    // mismatch. Yellow is 14: its low three bits are 6, which gives 3, and the bright colour is
    // then 93.
    static const int ansiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (cell.foreground >= 8 ? 90 : 30) + ansiOfDos[cell.foreground & 7];
}
int ExpectedBackground(const Cell& cell) {
    static const int ansiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return 40 + ansiOfDos[cell.background & 7];
}

// Compares just as much of the display as the model has room for, so it also serves a terminal
// smaller than the page.
void ExpectModelShows(const TerminalModel& model, const Display& display) {
    for (int r = 1; r <= model.rows; ++r) {
        for (int c = 1; c <= model.columns; ++c) {
            const Cell& cell = display.At(r, c);
            const TerminalModel::Glyph& shown = model.cells[r - 1][c - 1];
            ASSERT_EQ(shown.text, Cp437Glyph(cell.character)) << r << "," << c;
            ASSERT_EQ(shown.foreground, ExpectedForeground(cell)) << r << "," << c;
            ASSERT_EQ(shown.background, ExpectedBackground(cell)) << r << "," << c;
            ASSERT_EQ(shown.blink, cell.blink) << r << "," << c;
        }
    }
    // A display cursor outside the terminal is expected at its edge: row 12 on 10 rows gives row
    // 10.
    EXPECT_EQ(model.row, std::min(display.cursorRow, model.rows));
    EXPECT_EQ(model.column, std::min(display.cursorColumn, model.columns));
}

// The renderer writing into a temporary file; Sent() gives what came since the last call.
struct RendererTest : ::testing::Test {
    test::TempDir dir;
    // The file takes the place of a terminal. The fixture closes it, and one test runs two
    // renderers on it in turn, so a renderer must leave it open.
    int fd = ::open((dir / "terminal").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t readSoFar = 0;
    Display display;
    ~RendererTest() override { ::close(fd); }
    // Reads the whole file by its name, which leaves the write position of fd alone. A call whose
    // result is not used just drops the output so far.
    std::string Sent() {
        const std::string all = test::ReadFile(dir / "terminal");
        std::string fresh = all.substr(readSoFar);
        readSoFar = all.size();
        return fresh;
    }
    void DrawPage() {
        // The bytes 0x01 and 0x7f are control codes for a terminal but have glyphs in code page
        // 437, so they have to arrive as glyphs.
        const char* text = "KeepSafe \xdb\xb0\xc9\xcd\xbb \x01\x7f";
        for (int i = 0; text[i] != '\0'; ++i) {
            display.At(3, 5 + i) = Cell{static_cast<std::uint8_t>(text[i]), Yellow, Blue, false};
        }
        display.At(4, 5) = Cell{'!', Yellow, Blue, true};
        // The bottom right corner is the cell where drawing with autowrap on would go wrong.
        display.At(25, 80) = Cell{'Z', Red, Cyan, false};
        display.At(10, 1) = Cell{'L', LightRed, Black, false};
        display.cursorRow = 12;
        display.cursorColumn = 7;
    }
};

TEST_F(RendererTest, FirstShowClearsAndPaintsEverything) {
    TerminalRenderer renderer(fd, TerminalSize{25, 80});
    DrawPage();
    renderer.Show(display);
    const std::string sent = Sent();
    // Equal positions mean that the first move to the top left is the one followed by the clear.
    // They would also be equal if neither was found, which the next check rules out.
    EXPECT_EQ(sent.find("\x1b[H\x1b[2J"), sent.find("\x1b[H"));
    EXPECT_NE(sent.find("\x1b[H\x1b[2J"), std::string::npos);
    TerminalModel model(25, 80);
    model.Feed(sent);
    ExpectModelShows(model, display);
    EXPECT_TRUE(model.cursorVisible);
    EXPECT_FALSE(model.autowrap);
}

TEST_F(RendererTest, LaterShowsSendOnlyWhatChanged) {
    TerminalRenderer renderer(fd, TerminalSize{25, 80});
    TerminalModel model(25, 80);
    DrawPage();
    renderer.Show(display);
    // The model keeps this first page, so the small updates below are judged on top of what the
    // terminal already shows.
    model.Feed(Sent());

    renderer.Show(display);
    EXPECT_EQ(Sent(), "");  // nothing changed, nothing sent

    display.At(7, 30) = Cell{'x', BrightWhite, Black, false};
    renderer.Show(display);
    const std::string one = Sent();
    // A full repaint would send 2000 cells, while one cell takes a cursor move, its colours, the
    // glyph and the way back.
    EXPECT_LT(one.size(), 50u) << one;
    model.Feed(one);
    ExpectModelShows(model, display);

    display.cursorRow = 20;
    renderer.Show(display);
    EXPECT_EQ(Sent(), "\x1b[20;7H");  // a cursor move alone

    // A run of cells in one colour needs one cursor move and one SGR.
    for (int c = 10; c < 20; ++c) display.At(15, c) = Cell{'-', Cyan, Blue, false};
    renderer.Show(display);
    const std::string run = Sent();
    std::size_t attributes = 0;
    // Each colour change starts with "\x1b[0;", so counting that prefix counts the changes.
    for (std::size_t at = run.find("\x1b[0;"); at != std::string::npos; at = run.find("\x1b[0;", at + 1))
        ++attributes;
    EXPECT_EQ(attributes, 1u) << run;
    model.Feed(run);
    ExpectModelShows(model, display);
}

TEST_F(RendererTest, TakeBackRepaintsOnTheNextDrawingOnly) {
    TerminalRenderer renderer(fd, TerminalSize{25, 80});
    DrawPage();
    renderer.Show(display);
    Sent();

    renderer.HandOver(display);
    const std::string handOver = Sent();
    // The outside program gets plain colours, autowrap switched on and a visible cursor.
    EXPECT_NE(handOver.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(handOver.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(handOver.find("\x1b[?25h"), std::string::npos);
    renderer.TakeBack();

    // Nothing drawn yet: what the outside program left stays.
    renderer.Show(display);
    EXPECT_EQ(Sent(), "");

    // One changed cell is enough to bring the clear and the whole page, because the screen no
    // longer holds what the renderer last sent.
    display.At(1, 1) = Cell{'N', LightGrey, Black, false};
    renderer.Show(display);
    const std::string repaint = Sent();
    EXPECT_NE(repaint.find("\x1b[H\x1b[2J"), std::string::npos);
    TerminalModel model(25, 80);
    model.Feed(repaint);
    ExpectModelShows(model, display);
}

TEST_F(RendererTest, AfterAContinueOrARepaintTheWholeDisplayIsSentAgain) {
    // A type that a signal handler may write. The renderer holds a pointer to it, so it is
    // declared first and outlives the renderer.
    volatile std::sig_atomic_t resumes = 0;
    TerminalRenderer renderer(fd, TerminalSize{25, 80}, &resumes);
    DrawPage();
    renderer.Show(display);
    Sent();
    renderer.Show(display);
    EXPECT_EQ(Sent(), "");

    // The shell wrote its job lines over the page while the program was stopped.
    resumes = resumes + 1;
    // In round 0 Show has to notice the new count by itself. In round 1 the count is unchanged,
    // and Repaint sends the page without it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            renderer.Show(display);
        } else {
            renderer.Repaint(display);
        }
        const std::string sent = Sent();
        EXPECT_NE(sent.find("\x1b[H\x1b[2J"), std::string::npos) << sent;
        // A fresh, blank model in each round matches the display only if the whole page was sent
        // again.
        TerminalModel model(25, 80);
        model.Feed(sent);
        ExpectModelShows(model, display);
        EXPECT_TRUE(model.cursorVisible);
        renderer.Show(display);
        EXPECT_EQ(Sent(), "");  // once per continue
    }
}

TEST_F(RendererTest, FinishAfterAnOutsideProgramLeavesItsOutput) {
    TerminalRenderer renderer(fd, TerminalSize{25, 80});
    DrawPage();
    renderer.Show(display);
    renderer.HandOver(display);
    renderer.TakeBack();
    Sent();
    renderer.Finish(display);
    const std::string finish = Sent();
    // The screen now belongs to what the outside program wrote, so Finish may put the modes back
    // but must neither clear it nor move the cursor.
    EXPECT_EQ(finish.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(finish.find('H'), std::string::npos) << "the cursor is not moved";
    EXPECT_NE(finish.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(finish.find("\x1b[?25h"), std::string::npos);
}

TEST_F(RendererTest, FinishLeavesTheCursorBelowThePage) {
    const struct {
        int column;
        bool lineEnd;
    } cases[] = {{1, false}, {7, true}};
    // From column 1 the cursor can stay on row 12. From column 7 a line end is needed, which
    // brings it to the start of row 13.
    for (const auto& c : cases) {
        TerminalRenderer renderer(fd, TerminalSize{25, 80});
        TerminalModel model(25, 80);
        DrawPage();
        display.cursorColumn = c.column;
        renderer.Show(display);
        renderer.Finish(display);
        const std::string sent = Sent();
        model.Feed(sent);
        EXPECT_EQ(model.row, c.lineEnd ? 13 : 12);
        EXPECT_EQ(model.column, 1);
        EXPECT_TRUE(model.autowrap);
        EXPECT_TRUE(model.cursorVisible);
        EXPECT_EQ(model.foreground, 39);  // attributes reset
    }
}

TEST_F(RendererTest, ASmallerTerminalGetsItsTopLeftCorner) {
    TerminalRenderer renderer(fd, TerminalSize{10, 40});
    DrawPage();
    // The bottom right corner of this smaller terminal, while the page's own corner at 25,80 and
    // its cursor on row 12 lie outside it.
    display.At(10, 40) = Cell{'#', Green, Black, false};
    renderer.Show(display);
    TerminalModel model(10, 40);
    model.Feed(Sent());  // the model fails on anything drawn or placed outside it
    ExpectModelShows(model, display);
    display.At(10, 40).character = '*';
    display.At(20, 70).character = '?';  // outside: nothing to send but the cursor
    renderer.Show(display);
    model.Feed(Sent());
    ExpectModelShows(model, display);
}

TEST_F(RendererTest, ANonTerminalFdIsTakenAs25By80) {
    TerminalRenderer renderer(fd);
    DrawPage();
    renderer.Show(display);
    TerminalModel model(25, 80);
    model.Feed(Sent());
    ExpectModelShows(model, display);
}

TEST_F(RendererTest, BellIsTheBellCharacter) {
    TerminalRenderer renderer(fd, TerminalSize{25, 80});
    renderer.Bell();
    EXPECT_EQ(Sent(), "\a");
}

TEST(ColourMapping, RedAndBlueBitsSwap) {
    // Red and blue trade places, bits 0 and 2, while green and the bright bit stay: 1 becomes 4,
    // and 14 (1110) becomes 11 (1011). Swapping twice gives the first number back.
    const int ansiOfDos[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int dos = 0; dos < 16; ++dos) {
        EXPECT_EQ(SwapRedBlue(static_cast<std::uint8_t>(dos)), ansiOfDos[dos]) << dos;
        EXPECT_EQ(SwapRedBlue(SwapRedBlue(static_cast<std::uint8_t>(dos))), dos);
    }
    // The order is reset, foreground, background and then 5 for blinking. A bright foreground adds
    // to 90 instead of 30, so DarkGrey (8) gives 90.
    EXPECT_EQ(AttributeSgr(Cell{'x', Yellow, Blue, false}), "\x1b[0;93;44m");
    EXPECT_EQ(AttributeSgr(Cell{'x', Red, Cyan, true}), "\x1b[0;31;46;5m");
    EXPECT_EQ(AttributeSgr(Cell{'x', LightGrey, Black, false}), "\x1b[0;37;40m");
    EXPECT_EQ(AttributeSgr(Cell{'x', DarkGrey, Brown, false}), "\x1b[0;90;43m");
}

}  // namespace
}  // namespace keepsafe
