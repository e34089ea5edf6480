#pragma once
// The private PostgreSQL cluster of a test run: started once per run (by CTest's
// fixture, which runs this program with TAPEDEX_TEST_CLUSTER=start or stop) or, when
// a test program runs alone, by the program itself on first use and stopped when it
// ends. It lives in a temporary directory,
// listens on a Unix socket there and on a free port of 127.0.0.1, and never touches a
// system-wide instance.

#include <string>

namespace data::testing {

enum class Store { kFiles, kServerSocket, kServerTcp };

// The connection string of the test database over the socket or over TCP; empty with
// *why set when no cluster can be started here.
std::string TestServer(Store store, std::string* why);

// A connection string for a schema of its own, made fresh for each call.
std::string FreshSchema(Store store, std::string* why);

// Drops what FreshSchema made for `conninfo`.
void DropSchema(const std::string& conninfo);

// A cluster of a test's own, for what would disturb the run's shared one (a restart).
class PrivateCluster {
 public:
  // Started; empty conninfo() when it could not be. Tests run without fsync; `durable`
  // keeps it, for figures of writes. `max_connections` as the server's setting.
  explicit PrivateCluster(bool durable = false, int max_connections = 500);
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;
  const std::string& conninfo() const { return conninfo_; }
  const std::string& why() const { return why_; }
  bool Stop();   // the server goes away; its data stays
  bool Start();  // and comes back on the same port
  // Stops at once, as a crash does (every session cut without a word), and starts
  // again on the same port.
  bool CrashAndRestart();

 private:
  std::string dir_;
  int port_ = 0;
  bool durable_ = false;
  int max_connections_ = 500;
  std::string conninfo_;
  std::string why_;
};

}  // namespace data::testing
