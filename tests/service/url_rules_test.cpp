#include <gtest/gtest.h>

#include <string>

#include "panel/service/url_rules.h"

namespace {

struct Case {
    std::string url;
    bool token;
    bool upload;
    bool link;
    bool result;
};

bool check(bool (*rule)(const HttpUrl&), const std::string& text) {
    const auto url = HttpUrl::parse(text);
    return url && rule(*url);
}

// Each row: the URL, then whether the token-endpoint, upload, external-link and result rules
// admit it.
const Case kCases[] = {
    // The hosts themselves, with ports, paths, queries and capitals.
    {"https://lumivo.example/", true, true, true, false},
    {"https://www.lumivo.example/", true, true, true, false},
    {"https://auth.lumivo.example/oauth/token", true, true, true, false},
    {"https://cdn.lumivo.example/a.png", false, true, true, true},
    {"https://storage.googleapis.com/bucket/object?X-Goog-Signature=ab", false, true, false, false},
    {"HTTPS://AUTH.LUMIVO.EXAMPLE/Token", true, true, true, false},
    {"https://auth.lumivo.example:8443/p/q?x=1&y=2#frag", true, true, true, false},
    // Subdomains: only the upload rule takes them, and not below the storage host.
    {"https://a.b.lumivo.example/", false, true, false, false},
    {"https://uploads.lumivo.example/x", false, true, false, false},
    {"https://a.storage.googleapis.com/", false, false, false, false},
    // Hosts that merely end with or start with an allowed host.
    {"https://evillumivo.example/", false, false, false, false},
    {"https://lumivo.example.evil.com/", false, false, false, false},
    {"https://notstorage.googleapis.com/", false, false, false, false},
    // User information: allowed for the token endpoint only.
    {"https://user:pw@auth.lumivo.example/", true, false, false, false},
    {"https://user@lumivo.example/", true, false, false, false},
    {"https://:pw@lumivo.example/", true, false, false, false},
    {"https://@lumivo.example/", true, false, false, false},
    // "@" tricks and backslashes.
    {"https://lumivo.example@evil.com/", false, false, false, false},
    {"https://lumivo.example:443@evil.com/", false, false, false, false},
    {"https://lumivo.example\\@evil.com/", false, false, false, false},
    {"https://evil.com\\.lumivo.example/", false, false, false, false},
    {"https://evil.com\\@lumivo.example/", false, false, false, false},
    {"https://evil.com#@lumivo.example/", false, false, false, false},
    {"https://evil.com?@lumivo.example/", false, false, false, false},
    // Percent-encoded, Unicode and odd hosts.
    {"https://l%75mivo.example/", false, false, false, false},
    {"https://evil.com%2f.lumivo.example/", false, false, false, false},
    {"https://lum\xc4\xb1vo.example/", false, false, false, false},
    {"https://\xef\xbd\x81.lumivo.example/", false, false, false, false},
    {"https://a_b.lumivo.example/", false, false, false, false},
    {"https://lumivo.example./", false, false, false, false},
    {"https://x.lumivo.example./", false, false, false, false},
    {"https://.lumivo.example/", false, false, false, false},
    {"https://a..lumivo.example/", false, false, false, false},
    {"https://127.0.0.1/", false, false, false, false},
    {"https://0x7f.1/", false, false, false, false},
    {"https://[::1]/", false, false, false, false},
    // White space and control characters.
    {" https://lumivo.example/", false, false, false, false},
    {"https://lumivo.example /x", false, false, false, false},
    {"https://lumivo.example\t/x", false, false, false, false},
    {"https://lumivo.example/\x01", false, false, false, false},
    {"https://lumivo.example\n/", false, false, false, false},
    {std::string("https://lumivo.example\0.evil.com/", 33), false, false, false, false},
    // Missing or odd schemes.
    {"http://lumivo.example/", false, false, false, false},
    {"ftp://lumivo.example/", false, false, false, false},
    {"file:///etc/passwd", false, false, false, false},
    {"javascript:alert(1)", false, false, false, false},
    {"https:lumivo.example", false, false, false, false},
    {"https:/lumivo.example/", false, false, false, false},
    {"https:///lumivo.example/", false, false, false, false},
    {"//lumivo.example/", false, false, false, false},
    {"lumivo.example/x", false, false, false, false},
    {"", false, false, false, false},
    // The result rule: the CDN host exactly, on the default port, and nothing that leads
    // elsewhere.
    {"HTTPS://CDN.LUMIVO.EXAMPLE/results/C-1.PNG?v=2", false, true, true, true},
    {"https://cdn.lumivo.example:443/results/c.png", false, true, true, true},
    {"https://cdn.lumivo.example:8443/results/c.png", false, true, true, false},
    {"https://cdn.lumivo.example:80/results/c.png", false, true, true, false},
    {"https://a.cdn.lumivo.example/c.png", false, true, false, false},
    {"https://cdn.lumivo.example.evil.com/c.png", false, false, false, false},
    {"https://evilcdn.lumivo.example/c.png", false, true, false, false},
    {"https://evil.com/cdn.lumivo.example/c.png", false, false, false, false},
    {"https://evil.com/?cdn.lumivo.example", false, false, false, false},
    {"https://user@cdn.lumivo.example/c.png", false, false, false, false},
    {"https://cdn.lumivo.example@evil.com/c.png", false, false, false, false},
    {"https://cdn.lumivo.example:443@evil.com/c.png", false, false, false, false},
    {"https://cdn.lumivo.example\\@evil.com/c.png", false, false, false, false},
    {"https://cdn.lumivo.example%2f@evil.com/", false, false, false, false},
    {"https://c%64n.lumivo.example/c.png", false, false, false, false},
    {"https://cdn.lumivo.example./c.png", false, false, false, false},
    {"http://cdn.lumivo.example/c.png", false, false, false, false},
    {"file://cdn.lumivo.example/etc/passwd", false, false, false, false},
    {"data:image/png;base64,iVBORw0KGgo=", false, false, false, false},
    {"lumivo-lane://panel/0123/preview", false, false, false, false},
};

TEST(UrlRules, EachRuleAdmitsOnlyItsHosts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(check(&isAllowedTokenEndpoint, c.url), c.token);
        EXPECT_EQ(check(&isAllowedUploadUrl, c.url), c.upload);
        EXPECT_EQ(check(&isAllowedExternalLink, c.url), c.link);
        EXPECT_EQ(check(&isAllowedResultUrl, c.url), c.result);
    }
}

}  // namespace
