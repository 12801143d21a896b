"""The SYSTEMINFO page in a real terminal with this machine's figures, left standing by the
splitter's message when five arguments are given. Run without faketime: the speed is measured
against the real clock."""
import re

import e2e


def cpuinfo_mhz():
    try:
        with open("/proc/cpuinfo") as f:
            return [float(m) for m in re.findall(r"^cpu MHz\s*:\s*([0-9.]+)", f.read(), re.M)]
    except OSError:
        return []


def test_systeminfo_page(checks, term):
    term.run_and_hold("%s a b c d e" % e2e.shell_quote(e2e.binary()))
    exit_code = term.wait_for_exit_code(60)
    grid = term.cells()

    # The frame: rows 1 to 13, light top and right edges, dark left and bottom edges.
    checks.equal("frame top-left", (grid[0][1].ch, grid[0][1].fg, grid[0][1].bg), ("\u250c", 9, 1))
    checks.equal("frame top edge", e2e.row_text(grid, 1, 3, 75), "\u2500" * 75)
    checks.equal("frame top-right", grid[0][77].ch, "\u2510")
    checks.equal("frame bottom-left", (grid[12][1].ch, grid[12][1].fg, grid[12][1].bg), ("\u2514", 0, 1))
    checks.equal("frame bottom-right", grid[12][77].ch, "\u2518")
    for row in [r for r in range(2, 13) if r != 8]:  # row 8 holds the splitter's message
        checks.equal("left edge row %d" % row, (grid[row - 1][1].ch, grid[row - 1][1].fg), ("\u2502", 0))
        checks.equal("right edge row %d" % row, (grid[row - 1][77].ch, grid[row - 1][77].fg), ("\u2502", 9))
        for col in (1, 79, 80):
            cell = grid[row - 1][col - 1]
            checks.true("row %d column %d solid blue (%r)" % (row, col, cell),
                        (cell.ch == " " and cell.bg == 1) or (cell.ch == "\u2588" and cell.fg == 1))
    checks.equal("title row 14", e2e.row_text(grid, 14, 15, 50), "SYSTEMINFO VERSION 1.0 - FOR USE WITH KEEPSAFE 4.x")
    checks.equal("title colour", (grid[13][14].fg, grid[13][14].bg), (14, 0))

    labels = ["\u25a0Processor         : ", "\u25a0DOS version       : ", "\u25a04DOS version      : ",
              "\u25a0DesqView          : ", "\u25a0MS Windows        : ", "\u25a0Extended memory (BIOS):  "]
    for i, label in enumerate(labels):
        row = 2 + i
        checks.equal("label row %d" % row, e2e.row_text(grid, row, 5, len(label)), label)
        checks.equal("colour row %d" % row, (grid[row - 1][4].fg, grid[row - 1][4].bg), (14, 1))
        checks.equal("column 4 before row %d's label is blue" % row, grid[row - 1][3].bg, 1)
    checks.equal("no 4DOS", e2e.row_text(grid, 4, 26, 15), "4DOS Not loaded")
    checks.equal("no DESQview", e2e.row_text(grid, 5, 26, 19), "Desqview Not Loaded")
    checks.equal("no Windows", e2e.row_text(grid, 6, 26, 21), "MS Windows Not Loaded")
    checks.true("extended memory in Kbytes", e2e.row_text(grid, 7, 31).split("  \u2502")[0].strip().endswith("Kbytes"))
    checks.equal("no XMS rows", e2e.row_text(grid, 9, 5, 20).strip(), "")

    processor = e2e.row_text(grid, 2, 26).split("\u2502")[0].rstrip()
    match = re.match(r"80386 at about (\d+) MHz with 80387 math support$", processor)
    checks.true("processor line (%r)" % processor, match is not None)
    listed = cpuinfo_mhz()
    if match and listed:
        mhz = int(match.group(1))
        low, high = 0.75 * min(listed), 1.25 * max(listed)
        checks.true("speed %d MHz within a quarter of /proc/cpuinfo (%.0f to %.0f)" % (mhz, min(listed), max(listed)),
                    low <= mhz <= high)
    elif not listed:
        print("note: /proc/cpuinfo gives no cpu MHz figure; the speed is not compared")

    # The splitter's message below the last information line, in the page's yellow on blue.
    checks.equal("splitter message", e2e.row_text(grid, 8, 1, 39), "COMMAND LINE ERROR - Too many arguments")
    checks.equal("message colours", (grid[7][0].fg, grid[7][0].bg), (14, 1))
    checks.equal("exit code (too many arguments: the command line is wrong)", exit_code, 2)
    checks.verify()
