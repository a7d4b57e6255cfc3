// A proxy address typed by the owner must yield exactly the host, port and credentials meant,
// and the environment's proxy variables must be read as other tools read them: a wrong pick
// sends the download (and its credentials) somewhere else.

#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace kivrel {
namespace {

TEST(ParseProxyAddress, SplitsHostPortAndCredentials) {
    struct Case {
        std::wstring_view text;
        std::wstring_view hostPort;
        std::wstring_view user;
        std::wstring_view password;
    };
    constexpr Case cases[] = {
        {L"http://proxy.corp.example:3128", L"proxy.corp.example:3128", L"", L""},
        {L"HTTP://proxy:8080/", L"proxy:8080", L"", L""},
        {L"proxy:8080", L"proxy:8080", L"", L""},
        {L"http://proxy", L"proxy:80", L"", L""},
        {L"http://[::1]:3128", L"[::1]:3128", L"", L""},
        {L"http://kivrel:s3cret@10.0.0.1:3128", L"10.0.0.1:3128", L"kivrel", L"s3cret"},
        // Percent-encoded user information, and an '@' in the password.
        {L"http://DOMAIN%5Cuser:p%40ss%3Aw@proxy:3128", L"proxy:3128", L"DOMAIN\\user", L"p@ss:w"},
        {L"http://a:b@c@proxy:1", L"proxy:1", L"a", L"b@c"},
        {L"http://user@proxy:1", L"proxy:1", L"user", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const std::optional<ProxyServer> proxy = ParseProxyAddress(c.text);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->hostPort, c.hostPort);
        EXPECT_EQ(proxy->user, c.user);
        EXPECT_EQ(proxy->password, c.password);
    }
}

TEST(ParseProxyAddress, RefusesWhatIsNotAnHttpProxy) {
    for (const std::wstring_view text :
         {L"", L"https://proxy:3128", L"socks5://proxy:1080", L"http://", L"http://:3128",
          L"http://proxy:0", L"http://proxy:65536", L"http://proxy:port", L"http://proxy:3128/path",
          L"http://proxy:3128?x", L"http://@proxy:1", L"http://:pass@proxy:1",
          L"http://us%zz@proxy:1", L"http://pro xy:1"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_FALSE(ParseProxyAddress(text));
    }
}

TEST(ProxyFromEnvironment, PicksTheVariableForTheSchemeLowerCaseFirst) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool secure;
        EnvironmentProxy expected;
    };
    const Case cases[] = {
        {"nothing set", {}, false, {"", ""}},
        {"http_proxy",
         {{"http_proxy", "http://a:1"}, {"https_proxy", "http://b:2"}},
         false,
         {"http://a:1", ""}},
        {"https_proxy",
         {{"http_proxy", "http://a:1"}, {"https_proxy", "http://b:2"}},
         true,
         {"http://b:2", ""}},
        {"lower case wins",
         {{"http_proxy", "http://a:1"}, {"HTTP_PROXY", "http://b:2"}},
         false,
         {"http://a:1", ""}},
        {"upper case", {{"HTTPS_PROXY", "http://b:2"}}, true, {"http://b:2", ""}},
        {"an empty variable is unset",
         {{"http_proxy", ""}, {"HTTP_PROXY", "http://b:2"}},
         false,
         {"http://b:2", ""}},
        {"all_proxy when the scheme has none",
         {{"ALL_PROXY", "http://c:3"}},
         true,
         {"http://c:3", ""}},
        {"no_proxy",
         {{"http_proxy", "http://a:1"}, {"NO_PROXY", "localhost,10.0.0.0/8"}},
         false,
         {"http://a:1", "localhost,10.0.0.0/8"}},
        // As a CGI program, HTTP_PROXY is the client's "Proxy:" header.
        {"HTTP_PROXY under CGI",
         {{"HTTP_PROXY", "http://evil:1"}, {"REQUEST_METHOD", "GET"}},
         false,
         {"", ""}},
        {"http_proxy under CGI",
         {{"http_proxy", "http://a:1"}, {"REQUEST_METHOD", "GET"}},
         false,
         {"http://a:1", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(ProxyFromEnvironment(c.secure, lookup), c.expected);
    }
}

}  // namespace
}  // namespace kivrel
