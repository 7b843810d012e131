#!/usr/bin/env python3
"""The setup scripts as a person meets them: the package sets of install-deps, its
stop without root and without sudo, and check-format in a tree that is no git
checkout. Usage: scripts_test.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), ".."))
INSTALL_DEPS = os.path.join(SOURCE, "scripts", "install-deps")


def package_list(*args):
    done = subprocess.run([INSTALL_DEPS, "--print", *args], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stderr == "", done.stderr
    return done.stdout.splitlines()


def as_nobody():
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class InstallDepsTest(unittest.TestCase):
    def test_sets(self):
        run = package_list()
        package = package_list("--package")
        full = package_list("--test")
        self.assertEqual(package[:len(run)], run, "the package set adds to the run set")
        self.assertEqual(full[:len(package)], package, "the test set adds to the package set")
        self.assertEqual(len(set(full)), len(full), "a package is listed once")
        # (package, in the run set, in the package set, in the test set)
        cases = [
            ("g++", True, True, True),
            ("cmake", True, True, True),
            ("ninja-build", True, True, True),
            ("libcpp-httplib-dev", True, True, True),
            ("nlohmann-json3-dev", True, True, True),
            ("libcli11-dev", True, True, True),
            ("xdg-utils", True, True, True),
            ("dpkg-dev", False, True, True),
            ("lintian", False, True, True),
            ("desktop-file-utils", False, True, True),
            ("libgtest-dev", False, False, True),
            ("libgmock-dev", False, False, True),
            ("libbenchmark-dev", False, False, True),
            ("clang", False, False, True),
            ("clang-format", False, False, True),
            ("chromium", False, False, True),
            ("npm", False, False, True),
            ("groff-base", False, False, True),
        ]
        for name, in_run, in_package, in_full in cases:
            with self.subTest(package=name):
                self.assertEqual((name in run, name in package, name in full),
                                 (in_run, in_package, in_full))
        # Nothing named after a test tool slips into the run set under another name.
        for name in run:
            with self.subTest(run_package=name):
                for word in ("test", "mock", "bench", "clang", "chromium", "node", "npm", "lint"):
                    self.assertNotIn(word, name)

    def test_the_windows_set_adds_to_any_other(self):
        windows = ("g++-mingw-w64-x86-64-posix", "g++-mingw-w64-i686-posix", "mingw-w64-tools",
                   "libwine-dev", "wine64", "wine32:i386", "zip")
        for base in ((), ("--test",)):
            with self.subTest(base=base):
                without = package_list(*base)
                with_windows = package_list(*base, "--windows")
                self.assertEqual(with_windows, without + list(windows))
                for name in windows:
                    self.assertNotIn(name, without)

    def test_a_wrong_argument_is_refused(self):
        done = subprocess.run([INSTALL_DEPS, "--tests"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "")
        self.assertIn("usage: scripts/install-deps", done.stderr)

    def test_without_root_and_sudo_it_says_what_to_run_and_does_nothing(self):
        # A machine where nothing is installed yet: dpkg-query knows no package, and
        # apt-get notes that it was called.
        with tempfile.TemporaryDirectory() as tmp:
            os.chmod(tmp, 0o777)
            tools = os.path.join(tmp, "bin")
            os.mkdir(tools)
            for name in ("bash", "id", "grep", "env", "cat"):
                os.symlink(shutil.which(name), os.path.join(tools, name))
            for name, body in (("dpkg-query", "exit 1"),
                               ("apt-get", "echo called >> %s/apt-get-called" % tmp)):
                path = os.path.join(tools, name)
                with open(path, "w") as script:
                    script.write("#!/bin/bash\n%s\n" % body)
                os.chmod(path, 0o755)
            for extra in ([], ["--package"], ["--test"]):
                with self.subTest(args=extra):
                    done = subprocess.run([INSTALL_DEPS, *extra], capture_output=True, text=True,
                                          env={"PATH": tools}, preexec_fn=as_nobody)
                    expected = ("install-deps: installing packages needs root; as root, run: "
                                "apt-get install -y --no-install-recommends %s\n" %
                                " ".join(package_list(*extra)))
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (1, "", expected))
                    self.assertFalse(os.path.exists(os.path.join(tmp, "apt-get-called")))


class CheckFormatFallbackTest(unittest.TestCase):
    """check-format in an unpacked tree: the sources under src/, bench/ and fuzz/."""

    FORMATTED = "int Answer() { return 42; }\n"
    UNFORMATTED = "int   Answer( ) {return 42;}\n"

    def run_in_tree(self, files):
        with tempfile.TemporaryDirectory() as tree:
            os.mkdir(os.path.join(tree, "scripts"))
            shutil.copy(os.path.join(SOURCE, "scripts", "check-format"),
                        os.path.join(tree, "scripts"))
            shutil.copy(os.path.join(SOURCE, ".clang-format"), tree)
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                with open(os.path.join(tree, name), "w") as source:
                    source.write(text)
            return subprocess.run([os.path.join(tree, "scripts", "check-format")],
                                  capture_output=True, text=True, cwd=tree)

    def test_fallback(self):
        # (files of the tree, exit status, what standard error holds)
        cases = [
            ({"src/a.cpp": self.FORMATTED, "bench/b.h": self.FORMATTED,
              "fuzz/c/d.cpp": self.FORMATTED}, 0, "check-format: 3 files formatted"),
            ({"src/a.cpp": self.FORMATTED, "fuzz/c/d.cpp": self.UNFORMATTED}, 1,
             "fuzz/c/d.cpp"),
            ({"src/deep/er/a.h": self.UNFORMATTED}, 1, "run clang-format -i"),
            ({}, 1, "check-format: no C++ sources found"),
            # Only src/, bench/ and fuzz/ hold the project's sources.
            ({"tests/e2e/a.cpp": self.UNFORMATTED, "src/notes.txt": "x\n"}, 1,
             "check-format: no C++ sources found"),
        ]
        for files, status, message in cases:
            with self.subTest(files=sorted(files)):
                done = self.run_in_tree(files)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("fatal:", done.stderr)


if __name__ == "__main__":
    unittest.main()
