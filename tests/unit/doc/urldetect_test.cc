// The URL detector as a table: each row a text, the client setting and
// charset, and what detection mode reports ("U:" URLs, "M:" mail addresses,
// each with its offset). Stream mode must give back every byte: the
// ordinary bytes and the addresses, in order, are the input again, minus
// nothing.
#include "doc/urldetect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Recorder : public CURLDetector {
 public:
  Recorder(tURLDetectorMode how, int client) : CURLDetector(how, client) {}
  std::string found, stream, handled;
  void HandleChar(unsigned char c) override {
    stream += char(c);
    handled += char(c);
  }
  void DetectedURLAt(size_t at, size_t) override { found += "U" + std::to_string(at) + ":"; }
  void DetectedURL(char* url) override {
    found += std::string(url) + " ";
    stream += std::string("{") + url + "}";
  }
  void DetectedMailtoAt(size_t at, size_t) override { found += "M" + std::to_string(at) + ":"; }
  void DetectedMailto(char* addr) override {
    found += std::string(addr) + " ";
    stream += std::string("{") + addr + "}";
  }
};

std::string Unbraced(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '{' && c != '}') out += c;
  return out;
}

TEST(URLDetector, Table) {
  const struct {
    std::string text;
    int inClient;
    tZQCharset charset;
    std::string found;
  } cases[] = {
      {"see www.example.com. Then", 1, 10000, "U4:www.example.com "},
      {"(http://a.com/x) and", 1, 10000, "U1:http://a.com/x "},
      {"http://a.com/a(b)c", 1, 10000, "U0:http://a.com/a "},
      {"[http://a.com/a(b)c]", 1, 10000, "U1:http://a.com/a(b)c "},
      {"mail me@example.com, ok", 1, 10000, "M5:me@example.com "},
      {"me@localhost", 1, 10000, ""},
      {"to: me@[10.0.0.1] now", 1, 10000, "M4:me@[10.0.0.1] "},
      {"me@[10.0.1]", 1, 10000, ""},
      {"foo.bar", 1, 10000, ""},
      {"http://intranet/x", 1, 10000, "U0:http://intranet/x "},
      {"www..example.com", 1, 10000, ""},
      {"go to http://a..b.com", 1, 10000, "U6:http://a "},
      {"a @ b.com", 1, 10000, ""},
      {"a @ b.com", 0, 10000, "M0:a @ b.com "},
      {"\"john smith\"@example.com", 1, 10000, "M0:\"john smith\"@example.com "},
      {"mailto:a@b.com", 1, 10000, "U0:mailto:a@b.com "},
      {"news:comp.lang.c", 1, 10000, "U0:news:comp.lang.c "},
      {"ftp.example.com?", 1, 10000, "U0:ftp.example.com "},
      {"WWW.Example.COM", 1, 10000, "U0:WWW.Example.COM "},
      {"javascript://x/%0aalert(1)", 1, 10000, "U0:javascript://x/%0aalert "},
      {"caf\xc3\xa9 www.a.com", 1, 65001, "U6:www.a.com "},
      // Shift_JIS: the trail byte of a two-byte character is '@' (0x81 0x40)
      // and does not start the domain.
      {"ab\x81\x40x.com", 1, 932, ""},
      {"ab\x81\x40x.com", 1, 10000, ""},
      {"ab\x81\x40x.com c@d.com", 1, 932, "M10:c@d.com "},
      {std::string(2000, 'a') + ".com", 1, 10000, ""},
      // A long address is cut to 256 bytes; the rest is passed on as text.
      {std::string(300, 'a') + "@b.com", 1, 10000, "M0:" + std::string(256, 'a') + " "},
      // A backslash in a quoted part escapes the next byte, but never a NUL:
      // addresses are handed over as NUL-terminated texts, so a NUL ends
      // the candidate and the bytes after it are read again as text.
      {std::string("\"a\\\0 b@c.com x", 14), 1, 10000, "M5:b@c.com "},
      {std::string("mailto:\"a\\\0b\"@c.com x", 21), 1, 10000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " inClient " + std::to_string(c.inClient));
    Recorder d(eudDetection, c.inClient);
    d.SetCharset(c.charset);
    d.Input(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    d.Input(nullptr, 0);
    EXPECT_EQ(c.found, d.found);
    EXPECT_EQ("", d.handled);

    Recorder s(eudStream, c.inClient);
    s.SetCharset(c.charset);
    s.Input(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    s.Input(nullptr, 0);
    EXPECT_EQ(c.found, s.found);
    EXPECT_EQ(c.text, Unbraced(s.stream));
  }
}

TEST(EncodeURI, Rules) {
  char out[16];
  EXPECT_EQ(13u, EncodeURI("a b\"<~x%\x80", out, sizeof out, nullptr, ZQUnknownCharset));
  EXPECT_STREQ("a%20b%22%3C~x", out);  // "%25" no longer fits in 16
  char small[4];
  EXPECT_EQ(3u, EncodeURI("abcdef", small, sizeof small, nullptr, ZQUnknownCharset));
  EXPECT_STREQ("abc", small);
  char room[64];
  EncodeURI("a/b:c?d", room, sizeof room, "/:?", ZQUnknownCharset);
  EXPECT_STREQ("a%2Fb%3Ac%3Fd", room);
}

}  // namespace
