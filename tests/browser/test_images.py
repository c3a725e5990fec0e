"""An uploaded image comes back scaled, cropped and as the thumbnail read
back from its resource fork, and the page shows the thumbnail; an upload
the module cannot read gets a page that says so."""
import struct
import unittest
import uuid
import zlib

from browserlib import BrowserTest

IMAGES = """['scaled', 'cropped', 'thumbnail'].map(id => {
  const img = document.querySelector('#' + id + ' img');
  return img ? [id, img.complete, img.naturalWidth, img.naturalHeight] : [id, null, 0, 0];
})"""


def png(width, height):
    """A smooth RGB picture, written by hand (no imaging library needed)."""
    rows = b"".join(b"\0" + bytes(v for x in range(width)
                                  for v in (x * 255 // width, y * 255 // height, 128))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def multipart(name, data):
    boundary = uuid.uuid4().hex
    body = (("--%s\r\nContent-Disposition: form-data; name=\"image\"; filename=\"%s\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode() +
            data + ("\r\n--%s--\r\n" % boundary).encode())
    return body, {"Content-Type": "multipart/form-data; boundary=" + boundary}


class ImagesTest(BrowserTest):
    def upload(self, name, data):
        page = self.open("/images")
        action = page.js("document.querySelector('form[enctype]').getAttribute('action')")
        body, headers = multipart(name, data)
        status, reply, _ = self.server.request(action, body, headers)
        self.assertEqual(status, 303, name)
        return reply["Location"]

    def test_upload(self):
        # (file, what the three panels show: (width, height) or None for a refusal)
        cases = [("wide.png", png(240, 120), [(240, 120), (120, 120), (64, 64)]),
                 ("notes.txt", b"not an image at all\n" * 20, [None, None, None])]
        for name, data, want in cases:
            with self.subTest(name=name):
                page = self.open(self.upload(name, data))
                got = page.js(IMAGES)
                for (panel, complete, w, h), size in zip(got, want):
                    if size is None:
                        self.assertIsNone(complete, panel)
                        self.assertTrue(page.js("!!document.querySelector('#%s.refused')" % panel))
                    else:
                        self.assertTrue(complete, panel)
                        self.assertEqual((w, h), size, panel)
        # Too large: refused before it is read.
        body, headers = multipart("huge.png", b"\0" * (5 * 1024 * 1024))
        action = self.open("/images").js("document.querySelector('form[enctype]').getAttribute('action')")
        status, _, _ = self.server.request(action, body, headers)
        self.assertEqual(status, 413)


if __name__ == "__main__":
    unittest.main()
