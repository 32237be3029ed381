/*
 * Checks `link_allowed` against a table of allowed and refused URLs, then at its length limit.
 * Each row carries its reason, which is printed when the row fails.
 */
#include "designer/links.h"

#include <gtest/gtest.h>

#include <string>

namespace qvdesigner {
namespace {

TEST(Links, AllowList) {
  struct Row {
    const char* url;
    bool open;
    const char* why;
  };
  // Neighbouring rows often end at different checks. The six-digit port fails on its length, while
  // 99999 has five digits and fails on its value. The script URL stops at the missing double
  // slash, but the file URL gets past that with an empty host and is refused for its scheme.
  const Row rows[] = {
      {"https://quorvel.com/looks", true, "the web site"},
      {"https://studio.quorvel.com/", true, "the web app"},
      {"https://staging.quorvel.com", true, "the staging site"},
      {"HTTPS://LOCALHOST:8443/x", true, "scheme and host compare lower-cased; any port"},
      {"http://127.0.0.1:3000/cb?x=1", true, "plain http to loopback"},
      {"http://localhost/", true, "plain http to localhost"},
      {"http://quorvel.com/", false, "plain http to a web host"},
      {"https://evil.quorvel.com/", false, "an unlisted subdomain"},
      {"https://notquorvel.com/", false, "a host that only ends in an allowed name"},
      {"https://quorvel.com.evil.net/", false, "an allowed name as a prefix"},
      {"https://quorvel.com./", false, "a trailing dot is another host"},
      {"https://quorvel.com@evil.net/", false, "user info before another host"},
      {"https://evil.net@quorvel.com/", false, "user info at all"},
      {"https://user:pw@localhost/", false, "credentials at all"},
      {"https://[::1]/", false, "an IPv6 loopback is not listed"},
      {"https://[::ffff:127.0.0.1]/", false, "nor a mapped IPv4 address"},
      {"https://localhost:abc/", false, "a port that is not a number"},
      {"https://localhost:123456/", false, "a port too long"},
      {"https://localhost:99999/", false, "a port above 65535"},
      {"https://localhost:65535/", true, "the highest port"},
      {"https://quorvel.com\\@evil.net/", false, "a backslash"},
      {"https://quorvel.com /", false, "a blank"},
      {"file:///etc/passwd", false, "file URLs never open"},
      {"javascript:alert(1)", false, "script URLs never open"},
      {"https:quorvel.com", false, "no authority"},
      {"", false, "empty"},
      {"quorvel.com", false, "not a URL"},
  };
  for (const Row& r : rows) EXPECT_EQ(link_allowed(r.url), r.open) << r.url << ": " << r.why;
  const std::string path = "https://quorvel.com/";
  // The prefix has 20 bytes, so 4076 filler bytes make exactly 4096, which is still allowed.
  EXPECT_TRUE(link_allowed(path + std::string(kMaxLinkBytes - path.size(), 'a'))) << "at the length bound";
  // The filler alone is 1,048,576 bytes, so the length check refuses it before any byte is
  // scanned.
  EXPECT_FALSE(link_allowed(path + std::string(1 << 20, 'a'))) << "a 1 MB address";
}

}  // namespace
}  // namespace qvdesigner
