"""Takes the README's picture of the calendar: the demo's own sample week
with the clock pinned, drawn by headless Chromium. Python 3:

    python3 demo/screenshot.py [OUT.png]     (default demo/calendar.png)
"""
import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))
import browserlib  # noqa: E402


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "calendar.png")
    server = browserlib.DemoServer(now="2026-03-11 10:00")
    browser = None
    try:
        server.sign_in()
        browser = browserlib.Browser()
        browser.set_cookie(server.base, server.cookie)
        browser.call("Emulation.setDeviceMetricsOverride", width=1280, height=860,
                     deviceScaleFactor=1, mobile=False)
        browser.goto(server.base + "/calendar?view=week&tz=345")
        shot = browser.call("Page.captureScreenshot", format="png")
        with open(out, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print(out)
    finally:
        if browser:
            browser.close()
        server.stop()


if __name__ == "__main__":
    main()
