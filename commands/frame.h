#pragma once
// What every command shares: its options, the collection it works on, the messages it
// gives (a screenful at most, then a count of the rest), its progress bar and its exit
// status.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "data/collection.h"
#include "data/files.h"

namespace commands {

enum ExitStatus : int { kDone = 0, kDataError = 1, kUsage = 2 };

// One option of a command: "--name VALUE" (or "--name=VALUE") when it takes a value,
// "--name" alone when not. Repeated options add to the list.
struct OptionDef {
  std::string name;  // without the dashes
  bool takes_value;
};

class Args {
 public:
  // Parses `argv` (after the command's name) against `defs`; --dir, --database and
  // --help are understood by every command. Returns false with *error set on a mistake.
  bool Parse(int argc, char** argv, const std::vector<OptionDef>& defs, std::string* error);

  bool Has(std::string_view name) const;
  // The last value given for `name`, or `fallback`.
  std::string Get(std::string_view name, std::string fallback = {}) const;
  std::vector<std::string> All(std::string_view name) const;
  const std::vector<std::string>& operands() const { return operands_; }
  bool help() const { return Has("help"); }

 private:
  std::vector<std::pair<std::string, std::string>> given_;
  std::vector<std::string> operands_;
};

// Messages about data, each "PLACE: TEXT" on its own line of standard error. The first
// kShown are printed as they come; the rest are counted, and Finish says how many.
class Problems {
 public:
  static constexpr int kShown = 20;
  explicit Problems(std::FILE* out = stderr) : out_(out) {}
  void Add(const std::string& place, const std::string& text);
  int64_t count() const { return count_; }
  bool any() const { return count_ > 0; }
  // Prints the count of the messages not shown, if any.
  void Finish();

 private:
  std::FILE* out_;
  int64_t count_ = 0;
};

// A progress bar with rate and time left on standard error, drawn only when standard
// error is a terminal. Cheap to call for every record.
class Progress {
 public:
  // `total` in units of `unit` ("records", "bytes"); 0 when unknown.
  Progress(std::string label, int64_t total, std::string unit);
  ~Progress();
  void Set(int64_t done);
  void Add(int64_t n = 1) { Set(done_ + n); }
  // Shows the bar as complete with `note` in place of its rate ("building the keys"),
  // for work at the end whose progress is not counted; it stays until End.
  void Hold(const std::string& note);
  // Clears the bar's line.
  void End();

 private:
  void Draw(const std::string& note = {});
  std::string label_, unit_;
  int64_t total_, done_ = 0;
  int64_t checked_ = 0;  // done_ when the clock was last looked at
  bool on_ = false;
  bool drawn_ = false;
  int64_t start_ns_ = 0, last_ns_ = 0;
};

// The collection a command works on: the data files of a directory, or of a schema on a
// PostgreSQL server. Opening is done in one place, OpenCollection.
class Collection {
 public:
  data::Collection& collection() { return *collection_; }
  data::Files& files() { return *files_; }
  // Empty for a collection on a server: nothing of it lies on a local path.
  const std::filesystem::path& directory() const { return directory_; }
  // Where the collection is, for a message: its directory, or "the server collection".
  std::string Where() const;
  // Every data file with its record buffer, in slot order.
  struct Slot {
    data::DataFile* file;
    void* buffer;
  };
  const std::vector<Slot>& slots() const { return slots_; }
  Slot SlotOf(const data::FileDef& def) const;

 private:
  friend std::unique_ptr<Collection> OpenCollection(const Args&, bool, std::string*, int*);
  std::filesystem::path directory_;
  std::unique_ptr<data::Collection> collection_;
  std::unique_ptr<data::Files> files_;
  std::vector<Slot> slots_;
};

// The collection named by the options: a server with --database (else the setting
// TAPEDEX_DATABASE), else the directory of --dir, else the current directory. With
// `create`, a directory that does not exist is made (a server's schema is made by the
// files' own creation). No file is opened yet. nullptr with *error set when there is
// none to work on, and *status the exit status to give: kUsage for options that do
// not go together or a connection string that may not be used, kDataError otherwise.
std::unique_ptr<Collection> OpenCollection(const Args& args, bool create, std::string* error,
                                           int* status);

// The text of a failed file operation, for a message: "VIDEO.DAT: DATA FILE IS DAMAGED".
std::string FileError(const data::FileDef& def, const data::Status& s);

// Prints "tapedex COMMAND: message" to standard error and returns `status`.
int Fail(std::string_view command, const std::string& message, int status);

// A file written under a temporary name in its directory and renamed to its name by
// Commit, so that no reader ever finds it half written. Dropped uncommitted, the
// temporary file is removed. The name "-" is standard output, written as it comes.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path);
  ~OutputFile();
  // Opens the temporary file; false with *error set.
  bool Open(std::string* error);
  std::FILE* stream() { return out_; }
  // Flushes, syncs and renames; false with *error set (the temporary file is removed).
  bool Commit(std::string* error);
  const std::filesystem::path& path() const { return path_; }

 private:
  bool ToStdout() const { return path_ == "-"; }
  std::filesystem::path path_, temp_;
  std::FILE* out_ = nullptr;
};

// Each command: its arguments after its name; returns the exit status.
int Export(int argc, char** argv);
int Import(int argc, char** argv);
int Backup(int argc, char** argv);
int Check(int argc, char** argv);
int Loans(int argc, char** argv, const Printouts& printouts);
int Lend(int argc, char** argv);
int Return(int argc, char** argv);
int Copy(int argc, char** argv);
int Find(int argc, char** argv);

}  // namespace commands
