#!/usr/bin/env python3
"""Cases of scripts/check-includes, each on a small source tree of its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes")
REAL_SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")

# (file that includes, what it includes, whether the include is allowed)
CASES = [
    ("support/a_win.cpp", "support/b.h", True),
    ("support/a_win.cpp", "driver/run_installer.h", False),
    ("support/a.h", "installer/installer_state.h", False),
    ("support/a.cpp", "security/sid.h", False),
    ("ui/dialog_win.cpp", "support/b.h", True),
    ("ui/dialog_win.cpp", "installer/installer_state.h", False),
    ("security/sid.cpp", "ui/msg_box_win.h", False),
    ("installer/installer_state.h", "support/lazy_singleton.h", True),
    ("installer/installer_message_win.cpp", "ui/msg_box_win.h", True),
    ("installer/error_policy.cpp", "security/sid.h", False),
    ("installer/error_policy.cpp", "payload/rules.h", False),
    ("installer/exit_codes.h", "driver/cmd_line.h", False),
    ("operations/x_win.cpp", "installer/installer_state.h", True),
    ("operations/x_win.cpp", "installer/error_policy.h", True),
    ("operations/x_win.cpp", "security/sid.h", True),
    ("operations/x_win.cpp", "driver/run_installer.h", False),
    ("operations/x_win.cpp", "driver/installer_options.h", False),
    ("operations/x_win.cpp", "payload/rules.h", False),
    ("payload/x.cpp", "operations/journal.h", True),
    ("payload/x.cpp", "driver/cmd_line.h", False),
    ("upgrade/x_win.cpp", "payload/rules.h", True),
    ("upgrade/x_win.cpp", "driver/run_installer.h", False),
    ("driver/run_installer_win.cpp", "payload/rules.h", True),
    ("driver/run_installer_win.cpp", "upgrade/x.h", True),
    ("driver/cmd_line.cpp", "installer/exit_codes.h", True),
]


def run_on(files):
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        for including, included, allowed in CASES:
            with self.subTest(including=including, included=included):
                result = run_on({including: f'#pragma once\n\n#include <windows.h>\n#include "{included}"\n'})
                if allowed:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f'{including}:4: includes "{included}"', result.stdout)

    def test_every_crossing_is_named_and_counted(self):
        result = run_on({
            "support/a.cpp": '#include "support/a.h"\n#include "installer/product.h"\n',
            "ui/b_win.cpp": '// #include "payload/not_an_include.h" in a comment\n  #  include "payload/rules.h"\n',
            "tools/c.cpp": '#include "driver/cmd_line.h"\n',
        })
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        self.assertIn('support/a.cpp:2: includes "installer/product.h": support may not include installer', lines)
        self.assertIn('ui/b_win.cpp:2: includes "payload/rules.h": ui may not include payload', lines)
        self.assertEqual(lines[-1], "check-includes: 2 include(s) cross the layers")

    def test_the_real_tree_passes_and_one_wrong_include_in_a_copy_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "src")
            shutil.copytree(REAL_SRC, copy)
            self.assertEqual(subprocess.run([sys.executable, SCRIPT, copy], capture_output=True).returncode, 0)
            victim = os.path.join(copy, "installer", "exit_codes.h")
            with open(victim, encoding="utf-8") as source:
                lines = source.read().count("\n")
            with open(victim, "a", encoding="utf-8") as out:
                out.write('#include "driver/run_installer.h"\n')
            result = subprocess.run([sys.executable, SCRIPT, copy], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(f'installer/exit_codes.h:{lines + 1}: includes "driver/run_installer.h": '
                          "installer may not include driver", result.stdout)

    def test_missing_folder_is_an_error(self):
        result = subprocess.run([sys.executable, SCRIPT, "/nonexistent/src"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
