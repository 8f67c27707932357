"""The include check against small made-up source trees: each wrong arrow is reported with its
file and line, and the arrows the layers allow pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"


def run_check(files):
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch) / "src"
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        result = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True,
                                text=True, timeout=60)
        return result.returncode, result.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_allowed_arrows_pass(self):
        code, err = run_check({
            "text/a.cpp": '#include "text/b.h"\n#include <string>\n#include <queue>\n',
            "host/desktop.h": '#include "text/text.h"\n',
            "http/x.cpp": '#include "host/desktop.h"\n#include "text/text.h"\n',
            "app/y.cpp": '#include "http/url.h"\n#include "host/desktop.h"\n',
            "remote/z.cpp": '#include "app/program.h"\n#include "http/x.h"\n',
            "platform/qt/w.cpp": '#include <QWidget>\n#include "app/main_window.h"\n',
            "main.cpp": '#include "platform/qt/w.h"\n#include <QApplication>\n',
        })
        self.assertEqual(code, 0, err)

    def test_each_wrong_arrow_is_named_with_file_and_line(self):
        cases = {
            "text/a.cpp": '#include "host/desktop.h"\n',
            "host/b.h": '// one\n#include "http/url.h"\n',
            "http/c.cpp": '#include "app/main_window.h"\n',
            "app/d.cpp": '#include "remote/update_check.h"\n',
            "app/e.cpp": '#  include "platform/qt/window_view.h"\n',
            "remote/f.cpp": '#include <QString>\n',
            "text/g.h": '#include <QtCore/qglobal.h>\n',
            "main.cpp": '#include "bench/startup/shown_probe.h"\n',
        }
        for name, text in cases.items():
            with self.subTest(name=name):
                code, err = run_check({name: text})
                self.assertEqual(code, 1, err)
                line = text.count("\n", 0, text.index("#")) + 1
                self.assertIn(f"src/{name}:{line}:", err)


if __name__ == "__main__":
    unittest.main()
