#include "data/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "data/engine.h"
#include "data/files.h"
#include "data/schema.h"

namespace data {
namespace {

constexpr const char* kFirstLine = "TAPEDEX JOURNAL 1";

struct Line {
  const FileDef* def;
  bool empty;
  RecNo highest;
};

void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `text` to `path` whole: under a name of its own, synced, then renamed.
Status WriteWhole(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path made = path;
  made += ".new";
  const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err(CodeOfErrno(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int err = written ? 0 : (errno != 0 ? errno : ENOSPC);
  const bool synced = written && ::fsync(fd) == 0;
  const int sync_err = synced ? 0 : (err != 0 ? err : errno);
  ::close(fd);
  if (!synced || ::rename(made.c_str(), path.c_str()) != 0) {
    const int why = synced ? errno : sync_err;
    ::unlink(made.c_str());
    return Err(CodeOfErrno(why));
  }
  SyncDirectory(path.parent_path());
  return {};
}

// The lines of the journal at `path`: kFileNotFound when there is none, kDamaged when it is not one
// of ours.
Status ReadJournal(const std::filesystem::path& path, std::vector<Line>* lines) {
  std::ifstream in(path);
  if (!in) return Err(errno == ENOENT ? kFileNotFound : CodeOfErrno(errno));
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return Err(kDamaged);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string label, how;
    long long highest = 0;
    if (!(words >> label >> how)) return Err(kDamaged);
    const FileDef* def = nullptr;
    for (const FileDef* d : AllFileDefs()) {
      if (d->label == label) def = d;
    }
    const bool empty = how == "empty";
    if (!empty && (how != "above" || !(words >> highest) || highest < 0)) return Err(kDamaged);
    if (def == nullptr) return Err(kDamaged);
    lines->push_back({def, empty, static_cast<RecNo>(highest)});
  }
  return {};
}

Status RemoveJournal(const Collection& col) {
  if (::unlink(col.JournalPath().c_str()) != 0 && errno != ENOENT) {
    return Err(CodeOfErrno(errno));
  }
  SyncDirectory(col.Directory());
  return {};
}

// Undoes the journal on disk, which nobody is writing (this station holds the mark).
Status Settle(Collection& col) {
  std::vector<Line> lines;
  Status s = ReadJournal(col.JournalPath(), &lines);
  if (s.code == kFileNotFound) return {};  // finished meanwhile
  if (!s.ok()) return s;
  col.SetSettlingJournal(true);
  {
    Files files(col);
    for (const Line& line : lines) {
      DataFile& file = *files.Of(*line.def);
      s = file.OpenExclusive();
      if (s.code == kFileNotFound) {
        s = {};  // never made: nothing to undo
        continue;
      }
      if (s.ok()) s = UndoWrites(file, line.empty, line.highest);
      file.Close();
      if (!s.ok()) break;
    }
  }
  col.SetSettlingJournal(false);
  return s.ok() ? RemoveJournal(col) : s;
}

}  // namespace

Status UndoWrites(DataFile& file, bool empty, RecNo highest) {
  if (file.Records() == 0) return {};
  if (empty) return file.Empty();
  // From the end of the file in record-number order, every record past the old highest.
  Status s = file.BeginBatch();
  while (s.ok()) {
    s = file.SetFile();
    if (s.ok()) s = file.Previous();
    if (s.code == kPastEnd || (s.ok() && file.Pointer() <= highest)) {
      s = {};
      break;
    }
    if (s.ok()) s = file.Delete();
  }
  return s.ok() ? file.EndBatch() : s;
}

Journal::~Journal() { Release(); }

void Journal::Note(DataFile& file) {
  const bool empty = file.Records() == 0;
  noted_.push_back({&file, empty, empty ? 0 : file.HighestRecNo()});
}

Status Journal::Start() {
  if (col_.kind() != Collection::Kind::kFiles) {
    started_ = true;
    return {};
  }
  Status error;
  if (!col_.TakeJournalMark(&error)) return error.ok() ? Err(kInUse) : error;
  std::string text = std::string(kFirstLine) + "\n";
  for (const Noted& n : noted_) {
    text += n.file->Def().label + (n.empty ? " empty" : " above " + std::to_string(n.highest));
    text += "\n";
  }
  Status s = WriteWhole(col_.JournalPath(), text);
  if (!s.ok()) {
    col_.DropJournalMark();
    return s;
  }
  started_ = true;
  return {};
}

Status Journal::Finish() {
  if (!started_) return {};
  Status s = col_.kind() == Collection::Kind::kFiles ? RemoveJournal(col_) : Status{};
  if (s.ok()) Release();
  return s;
}

Status Journal::Undo() {
  Status s;
  for (const Noted& n : noted_) {
    Status undone = UndoWrites(*n.file, n.empty, n.highest);
    if (s.ok()) s = undone;
  }
  // A file that could not be undone now is undone by the next open.
  if (s.ok() && started_ && col_.kind() == Collection::Kind::kFiles) s = RemoveJournal(col_);
  Release();
  return s;
}

void Journal::Release() {
  if (started_ && col_.kind() == Collection::Kind::kFiles) col_.DropJournalMark();
  started_ = false;
}

Status SettleJournal(Collection& col) {
  if (col.kind() != Collection::Kind::kFiles || col.SettlingJournal() || col.HoldsJournalMark()) {
    return {};
  }
  struct stat st;
  if (::stat(col.JournalPath().c_str(), &st) != 0) return {};
  // An import left unfinished cannot be undone where nothing can be written, and its
  // files must not be read as if it had been: half of it is in them.
  if (col.ReadOnly()) return Err(kReadOnly);
  Status error;
  // Taken by a writer still at work, whose files are its own until it ends.
  if (!col.TakeJournalMark(&error)) return error;
  Status s = Settle(col);
  col.DropJournalMark();
  return s;
}

}  // namespace data
