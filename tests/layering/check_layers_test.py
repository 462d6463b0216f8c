#!/usr/bin/env python3
"""The layering check on small throw-away trees: each row is a tree and the violations it must report."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

CASES = [
    ("downward includes and links pass", {
        "base/result.hpp": "#pragma once\n#include <string>\n",
        "platform/url.hpp": '#include "base/result.hpp"\n',
        "store/db.cpp": '#include "platform/url.hpp"\n#include "store/db.hpp"\n',
        "host/run.cpp": '#include "store/db.hpp"\n#include "host/assets/embedded.hpp"\n',
        "store/CMakeLists.txt": "add_library(lib_store STATIC db.cpp)\ntarget_link_libraries(lib_store PUBLIC lib_platform)\n",
        "platform/CMakeLists.txt": "add_library(lib_platform STATIC url.cpp)\n",
    }, []),
    ("upward includes", {
        "base/result.hpp": '#include "platform/url.hpp"\n',
        "platform/url.hpp": '  #  include "store/result.hpp"  // spaced\n',
        "store/payer.cpp": '\n#include "host/tef_relay.hpp"\n',
        "host/run.cpp": '#include "store/db.hpp"\n',
    }, [
        "base/result.hpp:1: base/ includes platform/url.hpp of the higher layer platform/",
        "platform/url.hpp:1: platform/ includes store/result.hpp of the higher layer store/",
        "store/payer.cpp:2: store/ includes host/tef_relay.hpp of the higher layer host/",
    ]),
    ("includes from outside the layers", {
        "store/x.cpp": '#include "tests/support/temp_dir.hpp"\n#include "sqlite3.h"\n',
        "host/y.cpp": '#include "erp-sim/sim.hpp"\n',
    }, [
        "host/y.cpp:1: host/ includes erp-sim/sim.hpp from outside the layers",
        "store/x.cpp:1: store/ includes tests/support/temp_dir.hpp from outside the layers",
    ]),
    ("a higher layer's source or library in a lower layer's build", {
        "host/CMakeLists.txt": "add_library(lib_commands STATIC args.cpp)\n",
        "store/CMakeLists.txt": ("add_library(lib_store STATIC\n  a.cpp\n  ${CMAKE_SOURCE_DIR}/host/tef_relay.cpp  # shared\n"
                                 "  ../platform/url.cpp\n)\ntarget_link_libraries(lib_store\n  PUBLIC lib_commands)\n"),
    }, [
        "store/CMakeLists.txt: compiles host/tef_relay.cpp of the higher layer host/",
        "store/CMakeLists.txt: links lib_commands of the higher layer host/",
    ]),
]


def violations(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        return sorted(check_layers.include_violations(root)) + sorted(check_layers.cmake_violations(root))


class CheckLayers(unittest.TestCase):
    def test_reports_exactly_the_upward_dependencies(self):
        for what, files, expected in CASES:
            with self.subTest(what):
                self.assertEqual(violations(files), expected)


if __name__ == "__main__":
    unittest.main()
