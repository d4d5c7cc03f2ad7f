#!/usr/bin/env python3
"""scripts/check-layers over small trees of its own: what it lets through, what it stops."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check-layers")


def check(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True,
                              check=False)


# A clean tree: each folder includes itself and the folders before it.
CLEAN = {
    "platform/clock.h": "#pragma once\n#include <chrono>\n",
    "model/show.h": '#include "platform/clock.h"\n',
    "audio/meters/meter.h": '#include "platform/clock.h"\n',
    "audio/engine/mixer.h": '#include "model/show.h"\n#include "audio/meters/meter.h"\n',
    "video/program/compositor.h": '#include "audio/meters/meter.h"\n',
    "app/engine/runtime.cpp": '#include "video/program/compositor.h"\n',
    "tools/main.cpp": '#include "app/engine/runtime.cpp"\n',
    "fuzz/target.cpp": '#include "tools/main.cpp"\n',
    "video/tests/compositor_test.cpp": '#include "video/program/compositor.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_in_the_build_order_passes(self):
        result = check(CLEAN)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_an_upward_include_fails_and_is_named(self):
        cases = [
            ("video/hub/taps.h", '#include "sources/ndi/sample.h"\n', "video/hub/taps.h:1"),
            ("sources/session.h", '\n  # include "app/statistics/snapshot.h"\n',
             "sources/session.h:2"),
            ("app/host.cpp", '#include "ui/shell/toast.h"\n', "app/host.cpp:1"),
            ("model/tests/show_test.cpp", '#include "video/program/compositor.h"\n',
             "model/tests/show_test.cpp:1"),
        ]
        for path, text, where in cases:
            with self.subTest(path=path):
                result = check({**CLEAN, path: text})
                self.assertEqual(result.returncode, 1)
                self.assertIn(where, result.stdout)

    def test_audio_kernels_include_neither_the_model_nor_the_engine(self):
        for included in ("model/show.h", "audio/engine/mixer.h"):
            with self.subTest(included=included):
                result = check({**CLEAN, "audio/loudness/gate.h": f'#include "{included}"\n'})
                self.assertEqual(result.returncode, 1)
                self.assertIn("audio/loudness/gate.h:1", result.stdout)

    def test_system_headers_and_unknown_folders_are_not_layers(self):
        result = check({**CLEAN, "platform/io.h": '#include <app/thing.h>\n#include "gen/x.h"\n'})
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
