# The paths a person walks through the real program: the demo build under its own X server, real
# clicks and keys, stand-in services on 127.0.0.1, and what the person sees or gets at the end.
#   TORVESSA_DEMO_BUILD=build/demo python3 -m unittest discover -s tests/walk -v
import os
import subprocess
import time
import unittest
import urllib.parse

import walk

BUILD = os.path.abspath(os.environ.get("TORVESSA_DEMO_BUILD", "build/demo"))

# Points of the window's client area (the layout's pixels).
LINK_BOX = (288, 20)     # 编辑框1
LINK_BOX_END = (470, 20)  # 编辑框1 past the end of its text: white unless covered
RESOLVE = (536, 20)      # 按钮1
COPY = (184, 44)         # 按钮2
BROWSER = (376, 44)      # 按钮7
WHITE = (255, 255, 255)


class Walk(unittest.TestCase):
    def setUp(self):
        self.screen = walk.Screen()
        self.home = walk.scratch_home()
        self.services = None
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()
            if self._outcome.result.failures or self._outcome.result.errors:
                left, top, width, height = self.program.geometry
                try:
                    self.screen.save_png(os.path.join(self.home, "screen.png"), left, top,
                                         width, height)
                    print("walk left its home at", self.home)
                except Exception:
                    pass
        if self.services:
            self.services.close()
        self.screen.close()
        if not (self._outcome.result.failures or self._outcome.result.errors):
            walk.remove_home(self.home)

    def start(self, services=None, settings=None):
        self.services = services or walk.StandIns()
        self.program = walk.Program(BUILD, self.screen, self.home, settings)
        return self.program

    def look_up(self, link, keys_to_start=("Return",)):
        """Clicks into the link box, replaces its text by typing, and starts the lookup."""
        p = self.program
        p.click(*LINK_BOX)
        p.key("ctrl+a")
        p.type(link)
        p.key(*keys_to_start)

    def wait_for_lookups(self, count):
        return walk.wait_for(lambda: len(self.services.lookups()) >= count and
                             any(r["method"] == "HEAD" for r in self.services.requests[-1:]),
                             timeout=20)

    def test_keys_typed_after_a_lookup_go_to_the_link_box(self):
        p = self.start()
        self.look_up("http://pan.example.com/s/one")
        self.assertTrue(self.wait_for_lookups(1), self.services.requests)
        time.sleep(0.5)  # the command's end: the controls come back
        p.type("4")
        p.click(*RESOLVE)
        self.assertTrue(self.wait_for_lookups(2), self.services.requests)
        # The key went into the box the person was typing in, not the hidden attempt counter.
        self.assertEqual(self.services.lookups(),
                         ["http://pan.example.com/s/one", "http://pan.example.com/s/one4"])
        self.assertIsNone(p.box("失败原因", timeout=1.5))

    def test_an_https_link_resolves_and_its_address_is_copied_and_opened(self):
        p = self.start()
        link = "https://pan.example.com/s/small-report"
        # Pasted, as people do: from the clipboard with Ctrl+V.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=link.encode(),
                       env={**os.environ, "DISPLAY": self.screen.name}, check=True)
        p.click(*LINK_BOX)
        p.key("ctrl+a", "ctrl+v")
        p.click(*RESOLVE)
        self.assertTrue(self.wait_for_lookups(1), self.services.requests)
        self.assertEqual(self.services.lookups(), [link])
        address = self.services.file_address(link)
        head = [r for r in self.services.requests if r["method"] == "HEAD"]
        self.assertEqual(head[-1]["target"], "/files/small-report.zip")

        time.sleep(0.5)
        p.click(*COPY)
        box = p.box("提示")
        self.assertTrue(box, "the copy button asks whether to open the address")
        p.answer_box(box, yes=True)
        self.assertEqual(walk.wait_for(lambda: walk.clipboard_text(self.screen) == address),
                         True, walk.clipboard_text(self.screen))
        opened = walk.wait_for(lambda: os.path.exists(p.browser_log) and
                               walk.read_text(p.browser_log).split())
        self.assertEqual(opened, [address])

    def test_a_self_hosted_resolver_named_in_the_settings_is_asked(self):
        settings = "[resolver]\nkind = nfd\nurl = http://127.0.0.1:%d\n" % walk.DEMO_PORT
        p = self.start(settings=settings)
        link = "https://pan.example.com/s/1abcd?pwd=x7k2"
        self.look_up(link)
        self.assertTrue(walk.wait_for(
            lambda: any(r["method"] == "HEAD" for r in self.services.requests), timeout=20),
            self.services.requests)
        asked = [r["target"] for r in self.services.requests if r["target"].startswith("/json/")]
        self.assertEqual(len(asked), 1, self.services.requests)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(asked[0]).query)
        self.assertEqual(query["url"], [link])
        self.assertEqual(query["pwd"], ["x7k2"])
        self.assertEqual(self.services.lookups(), [], "the built-in resolver is not asked")
        time.sleep(0.5)
        p.click(*COPY)
        p.answer_box(p.box("提示"), yes=False)
        self.assertEqual(walk.wait_for(lambda: walk.clipboard_text(self.screen)),
                         self.services.base + "/files/nfd-report.zip")

    def test_a_copied_address_outlives_the_window(self):
        manager = walk.ClipboardManager(self.screen.name)
        manager.start()
        try:
            p = self.start()
            link = "http://pan.example.com/s/small-report"
            self.look_up(link)
            self.assertTrue(self.wait_for_lookups(1))
            time.sleep(0.5)
            p.click(*COPY)
            p.answer_box(p.box("提示"), yes=False)
            address = self.services.file_address(link)
            self.assertTrue(walk.wait_for(lambda: walk.clipboard_text(self.screen) == address))
            p.close()
            self.assertIsNotNone(p.wait(10), "closing the window ends the program")
            self.assertEqual(walk.clipboard_text(self.screen), address)
        finally:
            manager.stop()

    def test_closing_is_prompt_without_a_clipboard_manager(self):
        p = self.start()
        self.look_up("http://pan.example.com/s/small-report")
        self.assertTrue(self.wait_for_lookups(1))
        time.sleep(0.5)
        p.click(*COPY)
        p.answer_box(p.box("提示"), yes=False)
        p.close()
        self.assertIsNotNone(p.wait(10), "closing the window ends the program")

    def test_a_download_cut_short_by_closing_leaves_no_finished_looking_file(self):
        p = self.start()
        self.look_up("http://pan.example.com/s/held")
        self.assertTrue(self.wait_for_lookups(1))
        time.sleep(0.5)
        p.click(*BROWSER)
        downloads = os.path.join(self.home, "Downloads")
        partial = os.path.join(downloads, "held.bin.download")
        self.assertTrue(walk.wait_for(lambda: os.path.exists(partial) and
                                      os.path.getsize(partial) == 4000, timeout=30),
                        os.listdir(downloads))
        p.close()
        self.assertIsNotNone(p.wait(10))
        self.assertNotIn("held.bin", os.listdir(downloads))

    def test_the_demo_window_stays_usable_unless_a_newer_version_is_asked_for(self):
        for newer in (False, True):
            with self.subTest(newer=newer):
                services = subprocess.Popen(
                    [os.path.join(BUILD, "tools", "demo", "demo_services"),
                     str(walk.DEMO_PORT)] + (["--new-version"] if newer else []),
                    stdout=subprocess.DEVNULL)
                try:
                    time.sleep(0.3)
                    self.program = walk.Program(BUILD, self.screen, self.home)
                    left, top, _, _ = self.program.geometry
                    link_box = (left + LINK_BOX_END[0], top + LINK_BOX_END[1])
                    box = self.program.box("发现新版本", timeout=6 if newer else 4)
                    if newer:
                        self.assertTrue(box, "the newer version is announced")
                        self.program.answer_box(box, yes=False)
                        covered = walk.wait_for(
                            lambda: self.screen.pixel(*link_box) != WHITE, timeout=2)
                        self.assertTrue(covered, "the notice covers the window")
                    else:
                        self.assertIsNone(box)
                        self.assertTrue(walk.wait_for(
                            lambda: self.screen.pixel(*link_box) == WHITE, timeout=2),
                            self.screen.pixel(*link_box))
                        # The main job works: the copy button finds an address to copy.
                        self.look_up("http://pan.example.com/s/small-report")
                        time.sleep(2)
                        self.program.click(*COPY)
                        copied = self.program.box("提示")
                        self.assertTrue(copied, "the lookup found an address")
                        self.program.answer_box(copied, yes=False)
                        self.assertIn("/files/4404019/",
                                      walk.wait_for(lambda: walk.clipboard_text(self.screen)))
                finally:
                    self.program.kill()
                    self.program = None
                    services.terminate()
                    services.wait(10)


if __name__ == "__main__":
    unittest.main()
