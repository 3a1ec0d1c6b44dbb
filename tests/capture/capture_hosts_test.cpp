// The capture and the hosts it meets on the loopback interface: one that
// cannot be reached, one whose certificate is not trusted. Linux only: the
// dead ports and the https server are made with its sockets and OpenSSL.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_loop.h"
#include "platform/http_client.h"
#include "support/capture_stick.h"
#include "support/dead_port.h"
#include "support/https_server.h"
#include "support/scoped_env.h"
#include "support/temp_drives.h"

namespace torvane::capture {
namespace {

using test::TempDrives;

class CaptureHosts : public ::testing::Test, protected test::CaptureStick {};

// A host that cannot be reached is tried once in a run: its later files, on
// this page and the next, fail at once with the same log; the next run tries
// it again.
TEST_F(CaptureHosts, AHostThatCannotBeReachedIsTriedOncePerRun) {
    for (int n : {1, 4}) {
        SCOPED_TRACE(n);
        test::DeadPort dead(test::DeadPort::Kind::Refusing);
        Serve("a.html", "<img src=\"" + dead.Url("/a0.gif") + "\"><img src=\"img/p0.gif\"><img src=\"" +
                            dead.Url("/a1.gif") + "\">\n");
        Serve("b.html", "<img src=\"" + dead.Url("/b0.gif") + "\"><img src=\"" + dead.Url("/b1.gif") + "\">\n");
        Serve("img/p0.gif", "GIF");
        names.Clear();
        urls.Clear();
        Page(server->Url("/a.html"));
        Page(server->Url("/b.html"));
        for (const auto& name : WwwFiles()) std::filesystem::remove(Www(name));
        window.log.clear();
        // The host would answer from the second page on.
        bool revived = false;
        window.onPump = [&](int) {
            if (!revived && Count("phase [1] \t" + server->Url("/b.html")) == 1) {
                revived = true;
                dead.Revive();
            }
        };
        Capture(Parallel(n));
        window.onPump = nullptr;
        const std::string phase2 = "phase [2] (1分程度)\t";
        const std::string phase3 = "phase [3] \t 関連ファイルのダウンロードループ開始";
        EXPECT_EQ(window.log, (std::vector<std::string>{
                                  "phase [1] \t" + server->Url("/a.html"), phase2 + server->Url("/a.html"), phase3,
                                  dead.Url("/a0.gif"), server->Url("/img/p0.gif"), dead.Url("/a1.gif"),
                                  "phase [1] \t" + server->Url("/b.html"), phase2 + server->Url("/b.html"), phase3,
                                  dead.Url("/b0.gif"), dead.Url("/b1.gif")}));
        EXPECT_EQ(WwwFiles(), (std::set<std::string>{"DL0.html", "DL0_1.gif", "DL1.html"}));
        EXPECT_EQ(dead.Connections(), 0);

        Capture(Parallel(n));
        EXPECT_EQ(TempDrives::ReadFile(Www("DL1_1.gif")), "alive");
        EXPECT_EQ(dead.Connections(), 4);
    }
}

// With https on, a certificate that is not trusted says why in the log, for
// a page as for a related file; with https off the log is as it was.
TEST_F(CaptureHosts, ARefusedCertificateIsLoggedWithItsReason) {
    if (!platform::HttpsAvailable()) GTEST_SKIP() << "this build has no https";
    test::HttpsServer expired(site, "127.0.0.1", test::ServerCertificate::Expired);
    test::ScopedEnv trust("SSL_CERT_FILE", expired.AuthorityFile());
    Serve("a.html", "<img src=\"" + expired.Url("/p0.gif") + "\">\n");
    Serve("p0.gif", "GIF");
    Page(expired.Url("/a.html"));
    Page(server->Url("/a.html"));
    const std::string reason = "certificate not trusted: expired";
    struct Case {
        bool https;
        int parallel;
    };
    for (const Case c : {Case{true, 1}, Case{true, 4}, Case{false, 1}}) {
        SCOPED_TRACE(std::to_string(c.https) + " " + std::to_string(c.parallel));
        window.log.clear();
        CaptureOptions options = Parallel(c.parallel);
        options.https = c.https;
        Capture(options);
        std::vector<std::string> expected{"phase [1] \t" + expired.Url("/a.html")};
        if (c.https) expected.push_back(reason);
        for (const std::string& line : {"phase [1] \t" + server->Url("/a.html"),
                                        "phase [2] (1分程度)\t" + server->Url("/a.html"),
                                        std::string("phase [3] \t 関連ファイルのダウンロードループ開始"),
                                        expired.Url("/p0.gif")})
            expected.push_back(line);
        if (c.https) expected.push_back(reason);
        EXPECT_EQ(window.log, expected);
        EXPECT_EQ(WwwFiles(), (std::set<std::string>{"DL1.html"}));
    }
}

} // namespace
} // namespace torvane::capture
