// --proxy and --ca-file: a malformed value must stop the command before anything is fetched,
// and the proxy must carry every download of the run (the version file and the archive), not
// only the first.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "cli/main.h"
#include "tests/support/cli_runner.h"
#include "tests/support/http_test_server.h"
#include "tests/support/local_services.h"

namespace kivrel {
namespace {

namespace fs = std::filesystem;

TEST(NetworkOptions, AreReadWhereverTheyStandAndRefusedWhenMalformed) {
    const fs::path ca = fs::temp_directory_path() / "kivrel-network-options-ca.pem";
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    {
        CLI::App app;
        cli::GlobalOptions options;
        cli::CommandTable commands;
        cli::BuildCommandLine(app, options, commands);
        const std::vector<std::string> args = {"check", "--proxy",
                                               "http://kivrel:p%40ss@proxy.example:3128",
                                               "--ca-file", ca.string()};
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
        ASSERT_TRUE(options.network.proxy);
        EXPECT_EQ(options.network.proxy->hostPort, L"proxy.example:3128");
        EXPECT_EQ(options.network.proxy->user, L"kivrel");
        EXPECT_EQ(options.network.proxy->password, L"p@ss");
        EXPECT_EQ(fs::path(options.network.caFile), ca);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--proxy", "https://proxy.example:3128", "check"},
          std::vector<std::string>{"check", "--proxy", "proxy.example:port"},
          std::vector<std::string>{"check", "--ca-file", (ca.string() + ".missing")}}) {
        SCOPED_TRACE(args[1]);
        const test::CliResult result = test::RunCli(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(args[0] == "check" ? args[1] : args[0]), std::string::npos)
            << result.err;
    }
    fs::remove(ca);
}

TEST(NetworkOptions, TheProxyCarriesTheVersionFileAndTheArchive) {
    if (!test::LocalServices::Installed("/usr/bin/tinyproxy")) {
        GTEST_SKIP() << "tinyproxy is not installed here (scripts/bootstrap installs it)";
    }
    test::LocalServices services;
    const std::uint16_t port = test::LocalServices::FreePort();
    ASSERT_TRUE(services.WriteFile(
        "proxy.conf",
        "Port " + std::to_string(port) + "\nListen 127.0.0.1\nBasicAuth kivrel s3cret\n"));
    ASSERT_TRUE(services.Start("/usr/bin/tinyproxy -d -c proxy.conf > proxy.out 2>&1", {port}));
    test::HttpTestServer server;
    ASSERT_TRUE(server.Started());
    // An archive that is not there: the run ends after asking for it.
    server.ServeText("/version.txt", "20240501\r\n" + server.Url("/db/camera-db.zip") + "\r\n");
    const std::string unit = services.LocalPath("unit").string();
    ::setenv("XDG_CACHE_HOME", services.LocalPath("cache").c_str(), 1);
    ASSERT_EQ(test::RunCli({"sim", "create", unit}).status, 0);

    const test::CliResult result =
        test::RunCli({"--device", "sim:" + unit, "update", "--online", "--version-url",
                      server.Url("/version.txt"), "--yes", "--proxy",
                      "http://kivrel:s3cret@127.0.0.1:" + std::to_string(port)});
    ::unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(result.status, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u) << result.err;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos);
    }
    EXPECT_EQ(requests[1].path, "/db/camera-db.zip");
}

}  // namespace
}  // namespace kivrel
