// tapedex find: the videos with given words in their title, description or stars' names,
// best first, as the search of the video lists finds them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/csv.h"
#include "commands/frame.h"
#include "data/cp437.h"
#include "data/format.h"
#include "data/schema.h"
#include "data/word_search.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex find WORDS... [--dir DIR | --database URI] [--limit N] [--csv]\n"
    "\n"
    "Prints the videos whose title, description or stars' names hold every word given,\n"
    "best first, one line a video: tape, time, year, title and the word that matched.\n"
    "Letter case and accents do not matter (amelie finds Am\xC3\xA9lie); every word also\n"
    "finds the words it begins (esc finds Escape); words in quotes must follow one\n"
    "another (\"the night\"); a word or quoted words with a minus in front leave out the\n"
    "videos that hold them (-news). Videos with the words in the title come first, then\n"
    "those with them in a star's name, then in the description; whole words before\n"
    "beginnings of words; then in title order.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   the collection in DIR (default: the current directory)\n"
    "  --database URI  the collection on a PostgreSQL server (or TAPEDEX_DATABASE)\n"
    "  --limit N       at most N videos (default: all)\n"
    "  --csv           CSV instead: the header tape,time,title,year, then one row a video\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 videos found, 1 none, 2 usage or a data file that cannot be read.\n";

constexpr std::string_view kName = "find";

// Only ' ' counts as a blank. Once a non-blank is found, find_last_not_of cannot return npos, so
// the length is at least 1; text of blanks alone comes back empty.
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') + 1 - first));
}

// The tape as its label shows it: A000123.
std::string Tape(const data::VideoRecord& v) {
  // A blank letter or suffix falls away at the ends: ' ', 123 and 'B' give 000123B.
  return Trim(std::string(1, v.ALPHA[0]) + data::Picture::ZeroFilled(6).Format(v.TAPENUM) +
              v.DUP[0]);
}

void PrintLine(const data::FoundVideo& f) {
  const data::VideoRecord& v = f.video;
  std::string line = Tape(v);
  // Letter, six digits and suffix make at most 8 characters, so the times line up. The padding
  // counts bytes, which equal characters only while the line is in code page 437; that is why the
  // conversion to UTF-8 comes last.
  line.resize(8, ' ');
  line += ' ' + data::Picture::Time().Format(v.TIME) + "  ";
  // Year 0 becomes four blanks, which keeps the titles in one column.
  line += v.YEAR != 0 ? data::Picture::Number(4).Format(v.YEAR) : std::string(4, ' ');
  line += "  " + std::string(v.TITLE.Trimmed());
  if (!f.word.empty()) line += "  [" + f.word + "]";
  std::printf("%s\n", data::Cp437ToUtf8(line).c_str());
}

void PrintCsv(const std::vector<data::FoundVideo>& found) {
  // The rows reach stdout at the latest in the writer's destructor, which runs before the fflush
  // in Find.
  CsvWriter csv(stdout);
  for (const char* heading : {"tape", "time", "title", "year"}) csv.Field(heading);
  csv.EndRow();
  for (const data::FoundVideo& f : found) {
    csv.Field(data::Cp437ToUtf8(Tape(f.video)));
    // An invalid time leaves its cell empty, so the row keeps its four fields.
    csv.Field(data::IsValidTime(f.video.TIME) ? Trim(data::Picture::Time().Format(f.video.TIME))
                                              : std::string());
    csv.Field(data::Cp437ToUtf8(f.video.TITLE.Trimmed()));
    csv.Number(f.video.YEAR);
    csv.EndRow();
  }
}

// The arguments that are words of the search although they begin with a minus (-news):
// every one but the options themselves, taken out of argv.
std::vector<std::string> TakeLeftOutWords(int* argc, char** argv) {
  std::vector<std::string> words;
  int kept = 0;
  bool options_end = false;
  for (int i = 0; i < *argc; ++i) {
    const std::string_view arg = argv[i];
    // The "--" itself stays in argv: Args::Parse needs it to take what follows as operands.
    options_end = options_end || arg == "--";
    // So -news is taken out while -h, -C and --csv stay; a lone "-" stays too and becomes an
    // operand.
    const bool option = arg.starts_with("--") || arg == "-h" || arg == "-C";
    if (!options_end && arg.size() > 1 && arg[0] == '-' && !option) {
      words.emplace_back(arg);
    } else {
      // Closes the gaps in place; kept never passes i, so no argument is overwritten before it is
      // read.
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return words;
}

}  // namespace

int Find(int argc, char** argv) {
  // Must come before Parse, which would reject -news as an unknown option.
  std::vector<std::string> words = TakeLeftOutWords(&argc, argv);
  Args args;
  std::string error;
  if (!args.Parse(argc, argv, {{"limit", true}, {"csv", false}}, &error)) {
    return Fail(kName, error + " (see tapedex find --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  std::string typed;
  // The words are joined in the character set of the stored titles, the minus words last: "-news
  // esc" becomes "esc -news ". Each word adds a blank, so typed is empty only when no word was
  // given at all.
  for (const std::string& w : args.operands()) typed += data::Utf8ToCp437(w) + ' ';
  for (const std::string& w : words) typed += data::Utf8ToCp437(w) + ' ';
  if (typed.empty()) return Fail(kName, "give the words to find (see tapedex find --help)", kUsage);
  // 0 stands for no limit, which is why a typed 0 is refused below.
  std::size_t limit = 0;
  if (args.Has("limit")) {
    const std::string n = args.Get("limit");
    char* end = nullptr;
    const long long value = std::strtoll(n.c_str(), &end, 10);
    // The test of *end refuses "10x". An empty text needs its own test, because there strtoll
    // leaves end on the closing NUL.
    if (n.empty() || *end != '\0' || value < 1) {
      return Fail(kName, "--limit takes a number of videos, 1 or more", kUsage);
    }
    limit = static_cast<std::size_t>(value);
  }
  int status = kDone;
  std::unique_ptr<Collection> c = OpenCollection(args, false, &error, &status);
  // The status from OpenCollection is not used: kDataError is this command's answer for "nothing
  // found", so failures return kUsage instead.
  if (!c) return Fail(kName, error, kUsage);
  data::Files& files = c->files();
  for (data::DataFile* file :
       {static_cast<data::DataFile*>(&files.VID), static_cast<data::DataFile*>(&files.ACT)}) {
    // Both files are needed, since the stars' names count in the search; a missing one ends the
    // command here.
    const data::Status s = file->Share();
    if (!s.ok()) return Fail(kName, FileError(file->Def(), s), kUsage);
  }
  std::vector<data::FoundVideo> found;
  const data::Status s = data::FindVideos(files.VID, files.ACT, typed, limit, &found);
  if (!s.ok()) return Fail(kName, FileError(data::VideoDef(), s), kUsage);
  if (args.Has("csv")) {
    PrintCsv(found);
  } else {
    for (const data::FoundVideo& f : found) PrintLine(f);
  }
  std::fflush(stdout);
  return found.empty() ? kDataError : kDone;
}

}  // namespace commands
