/*
 * Makes throwaway PostgreSQL clusters by running the server's own tools through the shell and
 * hands tests libpq connection strings to them. A static initializer runs before main: with both
 * environment variables set it starts or stops the run's cluster and exits, otherwise it registers
 * the teardown. The first request for a connection string either adopts the cluster named in the
 * info file or starts one, and keeps the outcome in state shared under a mutex. Private clusters
 * go through the same start and stop helpers but keep their own directory and port.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace data::testing {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin";
constexpr const char* kInfoVariable = "TAPEDEX_TEST_SERVER_INFO";
constexpr const char* kClusterVariable = "TAPEDEX_TEST_CLUSTER";

struct Cluster {
  std::string dir;
  int port = 0;
  bool durable = false;  // fsync on, as a real server runs
  int max_connections = 500;
};

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed so that the server can bind the port itself. Returns 0 when either call fails.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Runs a shell command as the cluster's owner: the postgres user when we are root.
bool AsOwner(const std::string& command) {
  std::string quoted = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so each one
  // closes, escapes and reopens: it's becomes 'it'\''s'.
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string run =
      geteuid() == 0 ? "su postgres -s /bin/sh -c " + quoted : "/bin/sh -c " + quoted;
  return std::system(run.c_str()) == 0;
}

// Port, socket directory and limits are passed on the command line, not written to the
// configuration, so every start or restart must come through here with the same values. `what`
// goes last and may carry its own flags, as in "-m immediate restart".
std::string PgCtl(const Cluster& c, const std::string& what) {
  return std::string(kBin) + "/pg_ctl -D " + c.dir + "/data -l " + c.dir + "/pg.log -w -o \"-k " +
         c.dir + "/sock -c listen_addresses=127.0.0.1 -p " + std::to_string(c.port) +
         " -c max_connections=" + std::to_string(c.max_connections) +
         (c.durable ? "" : " -c fsync=off") + "\" " + what + " >/dev/null";
}

bool Start(Cluster* c, std::string* why) {
  if (!std::filesystem::exists(std::string(kBin) + "/initdb")) {
    *why = std::string("no PostgreSQL server in ") + kBin;
    return false;
  }
  std::string pattern = (std::filesystem::temp_directory_path() /
                         ("tapedex-pg-" + std::to_string(getpid()) + "-XXXXXX"))
                            .string();
  if (!mkdtemp(pattern.data())) {
    *why = "cannot make a temporary directory";
    return false;
  }
  c->dir = pattern;
  chmod(c->dir.c_str(), 0755);
  // initdb refuses to run as root, so AsOwner switches to postgres, who must own the directory to
  // create anything in it.
  if (geteuid() == 0) {
    if (passwd* pw = getpwnam("postgres")) {
      if (chown(c->dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        *why = "cannot hand the cluster directory to postgres";
        return false;
      }
    }
  }
  c->port = FreePort();
  const std::string bin = kBin;
  const std::string d = c->dir;
  const std::string port = std::to_string(c->port);
  // The order matters: the server puts its socket in sock, and createdb needs a running server.
  // The first failure skips the rest.
  const bool ok =
      AsOwner(bin + "/initdb -D " + d + "/data -A trust -U postgres -E UTF8 --locale=C >" + d +
              "/initdb.log 2>&1") &&
      AsOwner("mkdir " + d + "/sock") && AsOwner(PgCtl(*c, "start")) &&
      AsOwner(bin + "/createdb -h " + d + "/sock -p " + port + " -U postgres tapedex");
  if (!ok) *why = "the test cluster did not start; see " + d;
  return ok;
}

void Stop(const Cluster& c) {
  // An empty dir means nothing was created, so callers may pass a default Cluster.
  if (c.dir.empty()) return;
  AsOwner(std::string(kBin) + "/pg_ctl -D " + c.dir + "/data -m fast -w stop >/dev/null 2>&1");
  std::error_code ec;
  std::filesystem::remove_all(c.dir, ec);
}

// The cluster of this run and whether this process started it.
struct State {
  std::mutex mu;
  bool tried = false;
  bool ours = false;
  Cluster cluster;
  std::string why;
};
State& Shared() {
  // Created on first use and never destroyed, so it does not depend on the order of static
  // construction or destruction.
  static State* state = new State;
  return *state;
}

class StopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    State& s = Shared();
    std::lock_guard lock(s.mu);
    if (s.ours) Stop(s.cluster);
    s.ours = false;
  }
};

// The CTest fixture's entry: start or stop the run's cluster, then leave.
const bool kClusterCommand = [] {
  const char* what = std::getenv(kClusterVariable);
  const char* info = std::getenv(kInfoVariable);
  if (!what || !info) {
    ::testing::AddGlobalTestEnvironment(new StopAtEnd);
    return false;
  }
  Cluster c;
  if (std::string(what) == "start") {
    // A start run again (ctest --repeat) finds the run's cluster there: keep it, so that
    // the one stop of the run stops the only cluster.
    std::ifstream(info) >> c.dir >> c.port;
    if (!c.dir.empty() && std::filesystem::exists(c.dir + "/data/postmaster.pid")) std::_Exit(0);
    // Forgets a stale directory and port read from the file before starting anew.
    c = {};
    std::string why;
    if (!Start(&c, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      std::_Exit(1);
    }
    // The temporary stream closes at the end of this statement, which writes the file out; _Exit
    // would not flush it.
    std::ofstream(info) << c.dir << " " << c.port << "\n";
  } else {
    std::ifstream(info) >> c.dir >> c.port;
    Stop(c);
    std::filesystem::remove(info);
  }
  std::_Exit(0);
}();

std::atomic<int> schemas{0};

}  // namespace

std::string TestServer(Store store, std::string* why) {
  State& s = Shared();
  std::lock_guard lock(s.mu);
  if (!s.tried) {
    // Set before the attempt, so a failure is remembered and later calls report the same reason
    // without trying again.
    s.tried = true;
    const char* info = std::getenv(kInfoVariable);
    if (info && std::filesystem::exists(info)) {
      std::ifstream(info) >> s.cluster.dir >> s.cluster.port;
    } else if (Start(&s.cluster, &s.why)) {
      s.ours = true;
    } else {
      // A failed Start may already have filled in dir; clearing it makes the check below report
      // failure.
      s.cluster = {};
    }
  }
  if (s.cluster.dir.empty()) {
    *why = s.why;
    return {};
  }
  // libpq takes a host that begins with a slash as a socket directory; the port is still needed,
  // being part of the socket's file name.
  const std::string host = store == Store::kServerTcp ? "127.0.0.1" : s.cluster.dir + "/sock";
  return "host=" + host + " port=" + std::to_string(s.cluster.port) +
         " user=postgres dbname=tapedex";
}

std::string FreshSchema(Store store, std::string* why) {
  std::string base = TestServer(store, why);
  if (base.empty()) return {};
  // Only names the schema, without contacting the server: process 1234 gets t1234_1, then t1234_2.
  // DropSchema relies on this option ending the string.
  return base + " options='-csearch_path=t" + std::to_string(getpid()) + "_" +
         std::to_string(++schemas) + "'";
}

void DropSchema(const std::string& conninfo) {
  // Skips the 12 characters of "search_path=", leaving t1234_1' for the example above.
  std::string schema = conninfo.substr(conninfo.find("search_path=") + 12);
  schema.pop_back();  // the closing quote
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  if (PQstatus(conn) == CONNECTION_OK) {
    PQclear(PQexec(conn, ("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE").c_str()));
  }
  PQfinish(conn);
}

PrivateCluster::PrivateCluster(bool durable, int max_connections)
    : durable_(durable), max_connections_(max_connections) {
  Cluster c;
  c.durable = durable;
  c.max_connections = max_connections;
  // Qualified because the class's own Start and Stop would hide these. On failure dir_ stays
  // empty, so the destructor has nothing to stop.
  if (!::data::testing::Start(&c, &why_)) {
    ::data::testing::Stop(c);
    return;
  }
  dir_ = c.dir;
  port_ = c.port;
  conninfo_ = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=tapedex";
}

PrivateCluster::~PrivateCluster() {
  ::data::testing::Stop({dir_, port_, durable_, max_connections_});
}

bool PrivateCluster::Stop() {
  return AsOwner(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null");
}

bool PrivateCluster::Start() {
  return AsOwner(PgCtl({dir_, port_, durable_, max_connections_}, "start"));
}

bool PrivateCluster::CrashAndRestart() {
  // Immediate mode skips the shutdown checkpoint, so the server recovers from its write-ahead log
  // as it starts.
  return AsOwner(PgCtl({dir_, port_, durable_, max_connections_}, "-m immediate restart"));
}

}  // namespace data::testing
