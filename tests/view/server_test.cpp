// The view's server over real HTTP on loopback, as a browser (or another site's page) reaches
// it: what it serves with its token, and what it refuses.
#include <gtest/gtest.h>

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"
#include "view/server.h"

namespace {

// What request() got back. The status stays 0 and the body stays empty when mg_download made no
// connection, so a case that expects a real status fails on the status check itself.
struct Reply {
    int status = 0;
    std::string body;
};

// One GET (or another method) with the given extra header lines; status 0 when no answer came.
Reply request(int port, const std::string& method, const std::string& path, const std::string& headers = "",
              const std::string& host = "") {
    char error[256] = {};
    // An empty host makes the Host header name the server's own loopback address and port; a case
    // passes another name to see the server refuse it by name alone.
    const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
    // The request line and headers are written by hand through mg_download's format, so the
    // method, the Host and any extra header lines (each already ending in CRLF) go out exactly as
    // given. Connection: close has the server end its reply, which ends the read loop below.
    mg_connection* conn = mg_download("127.0.0.1", port, 0, error, sizeof error, "%s %s HTTP/1.1\r\nHost: %s\r\n%sConnection: close\r\n\r\n",
                                      method.c_str(), path.c_str(), h.c_str(), headers.c_str());
    if (conn == nullptr) return {};
    Reply r;
    r.status = mg_get_response_info(conn)->status_code;
    char buf[4096];
    // Reads until mg_read gives 0 or less and appends only the bytes it gave, so a body longer
    // than buf still arrives whole.
    for (int n; (n = mg_read(conn, buf, sizeof buf)) > 0;) r.body.append(buf, static_cast<std::size_t>(n));
    mg_close_connection(conn);
    return r;
}

void write(const std::filesystem::path& p, const std::string& text) {
    // The parent folders are made first, so a nested path in the scratch folder can be written in
    // one call.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(ViewServer, ServesThePageAndTheRecordWithItsTokenAndRefusesTheRest) {
    test::ScratchDir dir;
    // A page and a library go under web, and a view file, a summary and a plots folder go under
    // record. secret.txt sits outside both folders, for the cases that try to climb out of them.
    write(dir.path() / "web" / "index.html", "<html>the page</html>");
    write(dir.path() / "web" / "cesium" / "Cesium.js", "library");
    write(dir.path() / "record" / "01-x-view.json", R"({"format":"tavri-view 1"})");
    write(dir.path() / "record" / "summary.txt", "Summary");
    write(dir.path() / "record" / "01-x-plots" / "altitude.png", "png");
    write(dir.path() / "secret.txt", "not for the page");
    view::ServerOptions options;
    options.web_dir = dir.path() / "web";
    options.record_dir = dir.path() / "record";
    view::Server server(options);
    const int port = server.port();
    const std::string t = "/" + server.token();
    // The token is the first path segment of every address the server answers. The 'another token'
    // case uses 32 zeros, so that only its value differs from the real one.
    ASSERT_EQ(server.token().size(), 32u);
    EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(port) + t + "/");

    // One request and the status it must get. The what field names the case in the failure trace.
    struct Case {
        const char* what;
        std::string method, path, headers, host;
        int status;
        std::string body;  // held by the reply ("" for any)
    };
    // 'the token and more' adds one character, so the real token is only a prefix of the path. The
    // '%2e%2e' case is the plain '..' climb with its dots percent-encoded. The Origin case that
    // gets 200 names localhost, which is not the address the client connected to.
    const Case cases[] = {
        {"the page", "GET", t + "/", "", "", 200, "the page"},
        {"the library", "GET", t + "/cesium/Cesium.js", "", "", 200, "library"},
        {"the record's view data", "GET", t + "/record/01-x-view.json", "", "", 200, "tavri-view 1"},
        {"the page without its slash", "GET", t, "", "", 302, ""},
        {"no token", "GET", "/", "", "", 403, "token"},
        {"no token, the library", "GET", "/cesium/Cesium.js", "", "", 403, ""},
        {"another token", "GET", "/" + std::string(32, '0') + "/", "", "", 403, ""},
        {"the token and more", "GET", t + "0/", "", "", 403, ""},
        {"another site's page", "GET", t + "/", "Origin: http://attacker.example\r\n", "", 403, "other sites"},
        {"another host name", "GET", t + "/", "", "attacker.example:80", 403, ""},
        {"the page's own origin", "GET", t + "/", "Origin: http://localhost:" + std::to_string(port) + "\r\n", "", 200, ""},
        {"out of the record", "GET", t + "/record/../secret.txt", "", "", 404, ""},
        {"out of the record, encoded", "GET", t + "/record/%2e%2e/secret.txt", "", "", 404, ""},
        {"out of the page", "GET", t + "/../secret.txt", "", "", 404, ""},
        {"a folder", "GET", t + "/record/01-x-plots", "", "", 404, ""},
        {"no such file", "GET", t + "/record/none.json", "", "", 404, ""},
        {"a write", "PUT", t + "/record/summary.txt", "Content-Length: 0\r\n", "", 405, ""},
        {"a delete", "DELETE", t + "/record/summary.txt", "", "", 405, ""},
    };
    for (const auto& c : cases) {
        // Every case runs in this one loop, so each failure is tagged with its case's name.
        SCOPED_TRACE(c.what);
        const Reply r = request(port, c.method, c.path, c.headers, c.host);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.body.empty()) {
            EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
        }
    }
    // The 405 replies alone do not show that nothing was written, so the file must also still hold
    // its text.
    EXPECT_EQ(test::read_file(dir.path() / "record" / "summary.txt"), "Summary");

    // The record's index is expected to list the view files, the summary, and the plots keyed by
    // the view's prefix (01-x for 01-x-view.json), each plot path relative to the record folder.
    const Reply index = request(port, "GET", t + "/api/record");
    ASSERT_EQ(index.status, 200);
    const auto j = nlohmann::json::parse(index.body);
    EXPECT_EQ(j["name"], "record");
    EXPECT_EQ(j["views"], nlohmann::json::array({"01-x-view.json"}));
    EXPECT_EQ(j["summary"], "summary.txt");
    EXPECT_EQ(j["plots"]["01-x"], nlohmann::json::array({"01-x-plots/altitude.png"}));
    EXPECT_EQ(nlohmann::json::parse(request(port, "GET", t + "/api/session").body)["mode"], "replay");
}

TEST(ViewServer, AMissingPageOrRecordIsAnErrorBeforeListening) {
    test::ScratchDir dir;
    view::ServerOptions options;
    options.web_dir = dir.path() / "web";
    options.record_dir = dir.path();
    // The constructor must throw in both cases: first when web has no index.html, then, once the
    // page exists, when the record folder does not exist.
    EXPECT_THROW(view::Server{options}, std::runtime_error);
    write(dir.path() / "web" / "index.html", "page");
    options.record_dir = dir.path() / "no-record";
    EXPECT_THROW(view::Server{options}, std::runtime_error);
}

// A live page's socket, spoken plainly over TCP as a browser speaks it (the Host header with
// its port); only the short unmasked text frames the server sends are read.
class PageSocket {
public:
    // Connects and sends the upgrade request by hand. On any failure open_ stays false and the
    // caller tries again with a new socket. Origin repeats the Host, so the page looks like one
    // the server itself served.
    PageSocket(int port, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) head += c;
        // Only a 101 reply counts as open; a refusal or a closed connection leaves open_ false.
        open_ = head.starts_with("HTTP/1.1 101");
    }
    ~PageSocket() { ::close(fd_); }
    PageSocket(const PageSocket&) = delete;
    PageSocket& operator=(const PageSocket&) = delete;

    bool open() const { return open_; }
    // The next text message; empty when the socket closed or sent something else.
    std::string message() {
        unsigned char head[2];
        // The low four bits of the first byte are the opcode, and it must be 1, for text. The top
        // bit of the second byte must be clear, because a server's frames carry no mask. Its low
        // seven bits must be under 126, because 126 and 127 announce a longer length field that
        // this reader does not parse. 'hello' gives a second byte of 5.
        if (!read(head, 2) || (head[0] & 0x0F) != 0x1 || (head[1] & 0x80) != 0 || (head[1] & 0x7F) >= 126) return {};
        std::string text(head[1] & 0x7F, '\0');
        return read(text.data(), text.size()) ? text : std::string();
    }

private:
    // Loops because recv may give fewer bytes than asked. Returns false when the socket is closed
    // or fails, leaving the buffer partly filled.
    bool read(void* to, std::size_t n) {
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            const ssize_t got = ::recv(fd_, p, n, 0);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    int fd_ = -1;
    bool open_ = false;
};

// The flight's thread sends states as often as it can while pages come and go, as a live flight
// at a high time acceleration does: every page hears its greeting before anything else.
TEST(ViewServer, ALivePageHearsItsGreetingFirst) {
    test::ScratchDir dir;
    write(dir.path() / "web" / "index.html", "page");
    view::ServerOptions options;
    options.web_dir = dir.path() / "web";
    std::atomic<bool> greet = false;
    // The callback only raises a flag; the flight's thread does the greeting. The greeting
    // therefore comes from the same thread that sends states and races them, as it would in a live
    // flight.
    options.pilot_connected = [&] { greet = true; };
    options.pilot_message = [](const std::string&) {};
    view::Server server(options);
    std::jthread flight([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            // exchange clears the flag as it reads it, so each connection is greeted once.
            if (greet.exchange(false)) server.greet("hello");
            // A state goes out on every pass with no pause, yet the page must still hear hello
            // before the first state.
            server.send("state");
        }
    });
    const std::string path = "/" + server.token() + "/ws";
    for (int page = 0; page < 30; ++page) {
        // The last page's socket may not have closed on the server's side yet: one pilot at a time.
        std::unique_ptr<PageSocket> socket;
        // Up to 500 tries, 10 ms apart after the first, give the server about five seconds to let
        // go of the last page.
        for (int attempt = 0; attempt < 500 && !(socket && socket->open()); ++attempt) {
            if (socket) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            socket = std::make_unique<PageSocket>(server.port(), path);
        }
        ASSERT_TRUE(socket->open()) << "page " << page;
        EXPECT_EQ(socket->message(), "hello") << "page " << page;
        // A state must come next, which shows that states follow the greeting and that nothing
        // came before it.
        EXPECT_EQ(socket->message(), "state") << "page " << page;
    }
}

}  // namespace
