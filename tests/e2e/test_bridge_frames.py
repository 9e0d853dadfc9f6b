"""The bridge in the real engine answers the main frame only, once per call."""

import unittest

from zivra_run import AppTestCase


class BridgeFrames(AppTestCase):
    pages = "frames"

    def test_only_the_main_frame_is_answered_and_each_call_once(self):
        app = self.launch_folder()
        process = app.start()
        state = app.wait_state("done", timeout=60)
        self.assertIsNotNone(state, "the page never saved its findings")
        # No frame's direct post was served: same folder, srcdoc, sandboxed srcdoc,
        # about:blank and data: frames alike.
        # The same-folder and about:blank frames did post; the srcdoc and data: frames are
        # stopped by the navigation policy before any of their script runs.
        self.assertEqual(state["posted"], {"same-folder": True, "blank": True})
        self.assertEqual(state["seen"], {})
        self.assertEqual(state["resolved"], 20)
        # The first loadState was answered by the state the window read as it opened, so the
        # twenty calls after it are the only ones answered by reply calls.
        self.assertFalse(state["loadStateReplied"])
        answers = dict(state["answers"])
        self.assertEqual(sorted(answers, key=int), [str(i) for i in range(1, 21)])
        self.assertTrue(all(count == 1 for count in answers.values()), answers)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
