"""The fixtures every end-to-end script uses: a checks collector, a fresh sample BBS tree, tmux
terminals, the recording driver and small tmpfs mounts, each cleaned up after its test."""
import os

import pytest

import e2e


@pytest.fixture
def checks():
    """The test's collector of checks. The test ends with checks.verify(); a test that ends early
    (a wait timed out, say) still gets the failures it had collected reported."""
    collected = e2e.Checks()
    yield collected
    if collected.failures and not collected.reported:
        collected.verify()


@pytest.fixture
def bbs():
    """A fresh sample tree with drive C: mapped onto it, removed after the test."""
    sample = e2e.SampleBbs()
    yield sample
    sample.cleanup()


@pytest.fixture
def terminal():
    """Opens a tmux terminal: terminal(cwd, env, width=80, height=25). Each is closed after the test."""
    opened = []

    def open_terminal(cwd, env, **size):
        term = e2e.Terminal(cwd, env, **size)
        opened.append(term)
        return term

    yield open_terminal
    for term in reversed(opened):
        term.close()


@pytest.fixture
def term(bbs, terminal):
    """An 80 x 25 terminal whose shell starts in the sample tree's main directory."""
    return terminal(bbs.main, bbs.env)


@pytest.fixture
def work(bbs):
    """A directory of the test's own in the sample tree's root, outside the BBS directories."""
    path = os.path.join(bbs.root, "work")
    os.mkdir(path)
    return path


@pytest.fixture
def driver(work):
    """The recording driver (e2e.write_driver), writing its records in work."""
    return e2e.write_driver(work)


@pytest.fixture
def tmpfs():
    """Mounts a tmpfs: tmpfs(size) gives an e2e.Mount on a new directory, tmpfs(size, at=path) one
    on the directory path. The test is skipped where none can be mounted (only root can). Each is
    unmounted after the test."""
    mounts = []

    def mount(size, at=None):
        if os.geteuid() != 0:
            pytest.skip("not root, so no tmpfs")
        fs = e2e.Mount(size, at)
        mounts.append(fs)
        if not fs.ok:
            pytest.skip("no tmpfs could be mounted")
        return fs

    yield mount
    for fs in reversed(mounts):
        fs.close()
