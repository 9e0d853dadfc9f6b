#pragma once

// A loopback HTTPS server for tests of the network clients.
//
//   zivra::testing::HttpsTestServer server;
//   server.on("/v8/finance/chart/SPY", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content(R"({"chart":{"result":[{}]}})", "application/json");
//   });
//   Settings settings;
//   settings.chartPrimaryHost = server.host();          // "127.0.0.1:PORT"
//   settings.caBundle = HttpsTestServer::caBundle();    // trusts the test authority only
//   ... run the client ...
//   auto seen = server.requests();                      // what arrived, in arrival order
//
// The certificate authority and the server certificate (for 127.0.0.1 and localhost) are made
// in memory once per test process; only the authority's certificate is written, to a PEM file
// in the temporary folder, for the client's CA bundle. Each server listens on 127.0.0.1 on a
// port of the system's choosing and serves on threads of its own until `stop` or destruction.
//
// "127.0.0.1:PORT" and "localhost:PORT" are two different host texts for one server, both
// served by the same certificate; a second instance is a second host on another port.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zivra::testing {

// One request as the server parsed it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, exactly as sent on the request line
  std::string path;    // the path without the query, percent-decoding undone by the server
  // Headers as the server's parser keeps them: ordered by name without regard to letter
  // case, values of one name in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (name in any letter case), or "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class HttpsTestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // The certificate the server shows: the good one, or one a hostile peer would show (signed
  // by the test authority but expired, or for another host name only; or for 127.0.0.1 by an
  // authority of the same name that the clients were never told to trust).
  enum class Presents {
    trustedCertificate,
    expiredCertificate,
    otherHostCertificate,
    untrustedAuthority
  };

  // Listens at once; connections made right after construction are served.
  HttpsTestServer();
  explicit HttpsTestServer(Presents certificate);
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;
  ~HttpsTestServer();

  // The PEM file of the test authority, for Settings::caBundle.
  static const std::string& caBundle();

  // Serves requests of any method whose path (without the query) equals `path`. Replaces an
  // earlier handler of that path. Unmatched paths get 404 "not found". Safe while serving.
  void on(std::string path, Handler handler);
  // Serves every request that no `on` handler matches.
  void otherwise(Handler handler);

  int port() const { return port_; }
  std::string host() const;           // "127.0.0.1:PORT"
  std::string localhostHost() const;  // "localhost:PORT": the same server under another host
  std::string url(std::string_view pathAndQuery) const;  // "https://127.0.0.1:PORT" + path

  // Every request received so far, in arrival order (recorded before its handler runs).
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // TLS handshakes started by clients: a connection that never sent a request counts too.
  std::size_t connections() const;

  // For handlers that must stall (a server that goes silent): waits until the server stops
  // or the duration passes. Returns true when the server is stopping.
  bool waitForStop(std::chrono::milliseconds atMost);

  // Sets a redirect: the status (301, 302, 303, 307, 308) and the Location header.
  static void redirect(httplib::Response& res, std::string location, int status = 302);

  // Stops listening, wakes stalled handlers and joins the server's threads. Idempotent.
  void stop();

 private:
  void serve(const httplib::Request& req, httplib::Response& res);
  static void countHandshake(const SSL* ssl, int where, int ret);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  Handler otherwise_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
};

}  // namespace zivra::testing
