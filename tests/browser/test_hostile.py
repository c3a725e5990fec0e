"""A hostile message (script in the body, script addresses in links, quotes
in link titles, table titles and font names) renders with no script run:
the module's fragment carries no handler, script element or script address,
and the page's own policy refuses inline script besides."""
import unittest

from browserlib import BrowserTest

# Everything a fragment could smuggle in, collected in the page.
FINDINGS = r"""(() => {
  const body = document.getElementById('qvbody');
  const found = [];
  for (const e of body.querySelectorAll('*')) {
    const tag = e.tagName.toLowerCase();
    if (['script', 'iframe', 'object', 'embed', 'svg', 'style', 'link', 'meta', 'base', 'form'].includes(tag))
      found.push('element ' + tag);
    for (const a of e.attributes) {
      const v = a.value.replace(/[\u0000-\u0020\u007f-\u00a0\u00ad\u200b-\u200f\ufeff]/g, '').toLowerCase();
      if (a.name.startsWith('on')) found.push('handler ' + a.name);
      if (['href', 'src', 'action', 'formaction', 'xlink:href'].includes(a.name) &&
          /^(javascript|vbscript|livescript|data:text)/.test(v)) found.push(a.name + ' ' + a.value);
      if (a.name === 'style' && /(expression\(|url\(|javascript:)/.test(v)) found.push('style ' + a.value);
    }
  }
  // Hover and focus everything, as a reader's pointer would.
  for (const e of body.querySelectorAll('*'))
    for (const type of ['mouseover', 'mouseenter', 'focus'])
      e.dispatchEvent(new Event(type, {bubbles: true}));
  return found;
})()"""

INLINE_PROBE = r"""(() => {
  const s = document.createElement('script');
  s.textContent = 'window.__inline = 1';
  document.body.appendChild(s);
  return window.__inline === 1;
})()"""


class HostileMessageTest(BrowserTest):
    def test_no_script_runs(self):
        status, headers, _ = self.server.request("/mail/m4")
        self.assertEqual(status, 200)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        page = self.open("/mail/m4")
        # The fragment was rendered (the message's text is there) ...
        text = page.js("document.getElementById('qvbody').textContent")
        self.assertIn("Claim now", text)
        self.assertIn("<script>window.__pwned = 1;", text)
        # ... as text: no element, handler or address that can run script.
        self.assertEqual(page.js(FINDINGS), [])
        self.assertIn("<script>", page.js("document.querySelector('h1.subject').textContent"))
        self.assertIsNone(page.js("window.__pwned"))
        # Nothing tried to run and was stopped by the policy either: the
        # fragment is safe on its own.
        self.assertEqual(page.js("window.cspViolations"), [])
        self.assertEqual(page.dialogs, [])
        # The page's own defence: inline script is refused.
        self.assertFalse(page.js(INLINE_PROBE))
        self.assertEqual(page.dialogs, [])


if __name__ == "__main__":
    unittest.main()
