// Two stations on a server 20 ms away, in a real terminal: the server in a network
// namespace of its own, joined to this side by a vde2 hub and a wirefilter that delays
// every frame 10 ms each way (bench/delayed_link.sh). A station starts, pages, changes
// and saves a video; the other station sees the change at its next key.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

// The link and its server, made for one test and removed after it. Its names and
// addresses carry the test's process id, so that two runs side by side keep apart.
class DelayedLink {
 public:
  DelayedLink() {
    const std::string id = std::to_string(getpid());
    name_ = "tdxe" + id.substr(id.size() > 9 ? id.size() - 9 : 0);
    net_ = "10.198." + std::to_string(getpid() % 250);
    // Whether namespaces can be made here at all: not without root, nor in a sandbox
    // that refuses them.
    const std::string probe = name_ + "p";
    if (std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "network namespaces cannot be made here (ip netns add failed; it needs root)";
      return;
    }
    (void)std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str());
    dir_ = tests::MakeScratchDir("tapedex-link");
    made_ = true;
    // A test killed on the way runs no destructor: a watcher of its own session takes
    // the link down once this process is gone (at most 15 minutes on).
    const std::string down = Env() + " sh \"" + Script() + "\" down \"" + dir_.string() + "\"";
    (void)std::system(("setsid -f sh -c 'i=0; while kill -0 " + std::to_string(getpid()) +
                       " 2>/dev/null && [ $i -lt 900 ]; do sleep 1; i=$((i+1)); done; " + down +
                       "' </dev/null >/dev/null 2>&1")
                          .c_str());
    const std::string run =
        Env() + " sh '" + Script() + "' up '" + dir_.string() + "' 2>" + dir_.string() + "/up.err";
    FILE* out = popen(run.c_str(), "r");
    if (out == nullptr) {
      why_ = "the link's script could not run";
      return;
    }
    char line[512];
    while (fgets(line, sizeof line, out) != nullptr) conninfo_ = line;
    const int status = pclose(out);
    while (!conninfo_.empty() && (conninfo_.back() == '\n' || conninfo_.back() == '\r')) {
      conninfo_.pop_back();
    }
    if (status != 0 || conninfo_.empty()) {
      why_ = "the delayed link did not come up; see " + dir_.string();
      conninfo_.clear();
    }
  }
  ~DelayedLink() {
    if (!made_) return;
    (void)std::system(
        (Env() + " sh '" + Script() + "' down '" + dir_.string() + "' >/dev/null 2>&1").c_str());
    if (!conninfo_.empty()) RemoveTree(dir_);
  }
  DelayedLink(const DelayedLink&) = delete;
  DelayedLink& operator=(const DelayedLink&) = delete;

  // Whether namespaces can be made here; when they can, the link must come up.
  bool possible() const { return made_; }
  const std::string& conninfo() const { return conninfo_; }
  const std::string& why() const { return why_; }

 private:
  static std::string Script() { return std::string(TAPEDEX_SOURCE_DIR) + "/bench/delayed_link.sh"; }
  std::string Env() const {
    return "LINK_NAME=" + name_ + " LINK_NET=" + net_ + " LINK_DB=tapedex";
  }

  std::string name_;
  std::string net_;
  std::filesystem::path dir_;
  bool made_ = false;
  std::string conninfo_;
  std::string why_;
};

class DelayedLinkE2eTest : public TapedexTest {
 protected:
  void SetUp() override {
    if (!link_.possible()) GTEST_SKIP() << link_.why();
    ASSERT_FALSE(link_.conninfo().empty()) << link_.why();
    database_ = link_.conninfo() + " connect_timeout=10";
  }
  // The programs end before their server does.
  void TearDown() override { tmux_.reset(); }

  DelayedLink link_;
  std::string database_;
};

TEST_F(DelayedLinkE2eTest, AStationsSaveShowsAtAnotherStationsNextKey) {
  {
    data::Collection col(data::Collection::Server{database_});
    ASSERT_NO_FATAL_FAILURE(AddCollectionTo(col));
  }
  {
    Tmux other(Binary() + " --database '" + database_ + "'", dir_.string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(Start("--database '" + database_ + "'"));
    ASSERT_NO_FATAL_FAILURE(AnotherStationsSavesShow(other));
  }
  Esc();
  Esc();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
  data::Collection col(data::Collection::Server{database_});
  data::Files f(col);
  ASSERT_TRUE(f.VID.Share().ok());
  ASSERT_TRUE(f.VID.Get(data::RecNo{1}).ok());
  EXPECT_EQ(f.VID.YEAR, 2005);
}

}  // namespace
}  // namespace e2e
