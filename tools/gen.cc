// tapedex-gen: writes a synthetic but plausible collection into a directory, through the
// keyed-file layer, for trying the program, for tests and for benchmarks. The same seed
// gives the same collection.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/collection.h"
#include "data/cp437.h"
#include "data/files.h"
#include "data/format.h"
#include "data/keyed_file.h"
#include "data/loans.h"

namespace {

// Printed to stdout for --help and to stderr after wrong arguments. The limits it states are
// enforced elsewhere, in ParseArgs and in Generator::Loans, so a change there needs a change here.
constexpr const char* kUsage =
    "usage: tapedex-gen DIR --videos N [--loans L] [--seed S]\n"
    "       tapedex-gen --database URI --videos N [--loans L] [--seed S]\n"
    "\n"
    "Writes a synthetic video collection into DIR (created when missing): the five code\n"
    "tables, a few hundred actors, N videos on tapes with several videos each, two\n"
    "printers and the settings record. The owner identifier is taken from TAPEDEX_OWNER\n"
    "as the program takes it. DIR must not hold a collection yet.\n"
    "With --database the collection is written to a PostgreSQL server (a libpq\n"
    "connection string or URI, as tapedex --database takes it) instead.\n"
    "\n"
    "  --videos N   number of videos (0 to 10000000)\n"
    "  --loans L    L tapes out (at most one a tape), lent in the last 60 days to a\n"
    "               few hundred borrowers, due 28 days after; some overdue\n"
    "  --seed S     seed of the generator (default 1); the same seed, the same collection\n"
    "  --help       this text\n";

// splitmix64: small, fast, and the same on every platform (unlike the standard
// distributions), so a seed names one collection everywhere.
class Rng {
 public:
  // The seed is the whole state. Next moves the state on before mixing it, so the seed itself is
  // not handed out as a number.
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The unsigned addition wraps at 2^64 by design. The state is a plain counter with an odd
    // step; the shifts and multiplications below only scramble a copy of it.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int Range(int lo, int hi) {
    // The remainder gives an offset from 0 to hi - lo: Range(20, 210) takes it by 191 and so
    // yields 20 to 210. hi must not be below lo, since Range(1, 0) would divide by zero.
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // Takes one number from the generator whatever the answer, so changing a percentage alone does
  // not shift the numbers drawn after it.
  bool Chance(int percent) { return Range(1, 100) <= percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }

 private:
  uint64_t state_;
};

// AddCodes numbers the entries of these code lists from 1 by position, and FillVideo writes those
// numbers into the videos. Reordering a list changes what they mean, and the upper bounds 5, 3 and
// 6 in FillVideo must follow the list lengths.
const char* const kStatuses[] = {"OK", "LENT", "WANT", "BAD", "ERAS"};
const char* const kSpeeds[] = {"SP", "LP", "EP"};
const char* const kRatings[] = {"G", "PG", "PG-13", "R", "NC-17", "NR"};
const char* const kColours[] = {"COL", "B&W", "MIX"};
// The forms take code descriptions and actor names in capitals, so the collection holds
// them that way too.
const char* const kTypes[] = {"DRAMA",     "COMEDY",  "WESTERN",  "SCIENCE FICTION",
                              "HORROR",    "MUSICAL", "THRILLER", "DOCUMENTARY",
                              "ANIMATION", "WAR",     "MYSTERY",  "ADVENTURE",
                              "ROMANCE",   "FAMILY",  "SPORTS",   "CONCERT"};

// Source text is UTF-8, so every use goes through Cp. The 40 first and 40 last names give 1600
// pairs, and Actors relies on there being more pairs than kActors.
const char* const kFirstNames[] = {
    "James", "Mary",    "John",     "Patricia", "Robert", "Linda", "Michael", "Barbara",
    "Cary",  "Grace",   "Humphrey", "Ingrid",   "Gene",   "Judy",  "Paul",    "Audrey",
    "Jack",  "Meryl",   "Clint",    "Sophia",   "Sean",   "Jane",  "Dustin",  "Diane",
    "Peter", "Shirley", "Marlon",   "Doris",    "Henry",  "Bette", "Kirk",    "Natalie",
    "Steve", "Faye",    "Burt",     "Goldie",   "Tom",    "Sally", "Gérard",  "Björn"};
const char* const kLastNames[] = {
    "Smith",    "Johnson", "Brooks", "Stewart", "Grant",    "Kelly",   "Bogart",    "Fonda",
    "Hepburn",  "Garland", "Newman", "Davis",   "Douglas",  "Wood",    "Lancaster", "Hawn",
    "Hanks",    "Field",   "Keaton", "Streep",  "Eastwood", "Loren",   "Connery",   "Hoffman",
    "MacLaine", "Day",     "Brando", "Dunaway", "Sellers",  "McQueen", "Redford",   "Nicholson",
    "O'Hara",   "Lemmon",  "Curtis", "Taylor",  "Wayne",    "Harlow",  "Müller",    "Ångström"};

const char* const kAdjectives[] = {"Long",   "Silent",  "Last",     "Dark",    "Golden",  "Lost",
                                   "Wild",   "Hidden",  "Broken",   "Secret",  "Endless", "Burning",
                                   "Frozen", "Distant", "Little",   "Great",   "Quiet",   "Crimson",
                                   "Empty",  "Final",   "Midnight", "Strange", "Lonely",  "Savage"};
const char* const kNouns[] = {
    "Night",  "River",  "Road",     "Summer", "City",   "Heart",   "Mountain", "Island",
    "Star",   "Train",  "Garden",   "Storm",  "Border", "Harbour", "Kingdom",  "Season",
    "Mirror", "Desert", "Frontier", "Voyage", "Shadow", "Promise", "Horizon",  "Station",
    "Café",   "Canyon", "Empire",   "Valley", "Legend", "Affair",  "Escape",   "Return"};
// Title appends an entry directly to the title, which is why the entries bring their own leading
// space or colon.
const char* const kSuffixes[] = {"",         "",          "",         "",
                                 " II",      " III",      " Returns", ": The Beginning",
                                 " of Doom", " in Paris", " at Dawn", " (Director's Cut)"};

// FillVideo fits each sentence into exactly 66 characters, so a longer one added here would lose
// its end.
const char* const kMemoLines[] = {
    "Recorded off the air; the first minutes are missing.",
    "Commercials cut out by hand; a little snow at the start.",
    "Widescreen version, original language with subtitles.",
    "Lent to the neighbours twice, still in good shape.",
    "Taped from the late show. Ends just before the credits.",
    "Second copy on the tape with the holiday films.",
    "Sound is slightly out of step in the last reel.",
    "Bought at the flea market, label in poor condition.",
    "Best scene at about one hour in: worth the wait.",
    "Colour is faded; keep for the music alone.",
};

// Text for a field: UTF-8 source text into the code page of the records.
std::string Cp(std::string_view utf8) { return data::Utf8ToCp437(utf8); }

// What ParseArgs leaves for main. After a successful parse exactly one of dir and database is set.
struct Options {
  std::filesystem::path dir;
  std::string database;  // a server instead of a directory
  // -1 stands for "not given", which lets ParseArgs demand --videos while still taking 0 as a real
  // count.
  int64_t videos = -1;
  int64_t loans = 0;
  uint64_t seed = 1;
};

// Reads a whole decimal number and writes *out only on success. Negative numbers pass here; the
// caller turns them away.
bool ParseInt(const char* s, int64_t* out) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a failure of this call.
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  // Three refusals: out of range, no digits at all (end has not moved from s), and trailing
  // characters, as in "12x", where end stops at the x.
  if (errno != 0 || end == s || *end != '\0') return false;
  *out = v;
  return true;
}

// Returns 0 to go on, or the exit status (after printing usage or an error).
int ParseArgs(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // A negative value tells main to stop with status 0, since asking for help is no error.
      return -1;
    }
    if (arg == "--database") {
      if (i + 1 >= argc || !*argv[i + 1]) {
        std::fprintf(stderr, "tapedex-gen: --database needs a connection string\n");
        return 2;
      }
      opt->database = argv[++i];
      continue;
    }
    if (arg == "--videos" || arg == "--seed" || arg == "--loans") {
      int64_t v = 0;
      // The seed shares this check, so it runs from 0 to the largest int64_t although its field is
      // unsigned.
      if (i + 1 >= argc || !ParseInt(argv[i + 1], &v) || v < 0) {
        std::fprintf(stderr, "tapedex-gen: %s needs a number of 0 or more\n", argv[i]);
        return 2;
      }
      // Steps over the value, which would otherwise be read as the directory in the next round.
      ++i;
      if (arg == "--videos") {
        opt->videos = v;
      } else if (arg == "--loans") {
        opt->loans = v;
      } else {
        opt->seed = static_cast<uint64_t>(v);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tapedex-gen: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else if (opt->dir.empty()) {
      opt->dir = argv[i];
    } else {
      std::fprintf(stderr, "tapedex-gen: more than one directory given\n");
      return 2;
    }
  }
  // The two empty() results are equal when both targets are missing and also when both are given,
  // so one comparison refuses either mistake.
  if (opt->dir.empty() == opt->database.empty() || opt->videos < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The limit also keeps the tape and loan numbers, which are int32_t, far from overflowing.
  if (opt->videos > 10000000) {
    std::fprintf(stderr, "tapedex-gen: at most 10000000 videos\n");
    return 2;
  }
  return 0;
}

// Writes one collection through data::Files, drawing every choice from a single Rng. Because all
// steps share that sequence, an added, removed or moved draw changes everything generated after
// it. Two results pass between steps: actors_ from Actors to Star, and tapes_ from Videos to
// Loans.
class Generator {
 public:
  Generator(data::Collection& collection, uint64_t seed) : files_(collection), rng_(seed) {}

  // The && chain stops at the first step that fails, and the order matters: Star needs the actors,
  // and Loans needs the tapes made by Videos. With Loans last, a different loan count leaves the
  // videos of a seed as they are.
  bool Run(int64_t videos, int64_t loans) {
    return CreateAll() && CodeTables() && Actors() && Printers() && Videos(videos) &&
           Loans(loans) && CloseAll();
  }

 private:
  const std::vector<data::DataFile*>& AllFiles() const { return files_.All(); }

  // `count` tapes out, spread over the collection's tapes, each to one of a few hundred
  // borrowers, lent in the last 60 days and due 28 days later.
  bool Loans(int64_t count) {
    // Returns before any borrower is made, so a collection without loans has no borrower records
    // either.
    if (count == 0) return true;
    // At most one loan a tape. With no videos the count drops to 0 here: the borrowers are still
    // written and the loan loop does nothing.
    if (count > static_cast<int64_t>(tapes_.size())) count = static_cast<int64_t>(tapes_.size());
    auto& bor = files_.BOR;
    auto& loa = files_.LOA;
    // The pairs already used, last name first. They are held in capitals, so names that differ
    // only in case count as the same.
    std::set<std::pair<std::string, std::string>> names;
    if (!Check(bor.BeginBatch(), "BORROWER")) return false;
    int32_t borrowers = 0;
    // The limit of 30000 draws ends the loop even if the name lists were shortened below 300
    // pairs. There would then be fewer borrowers, which is why the loans below draw from the
    // number actually made.
    for (int tries = 0; borrowers < kBorrowers && tries < 100 * kBorrowers; ++tries) {
      const std::string first = Cp(rng_.Pick(kFirstNames));
      const std::string last = Cp(rng_.Pick(kLastNames));
      if (!names.insert({data::Cp437UpperText(last), data::Cp437UpperText(first)}).second) {
        continue;  // the name key is unique
      }
      bor.Clear();
      // Counted up only after the name was accepted, so the numbers run from 1 without gaps and
      // any draw from 1 to borrowers finds a record.
      bor.BORRNUM = ++borrowers;
      bor.LASTN = last;
      bor.FIRSTN = first;
      bor.PHONE = "555-" + std::to_string(1000 + borrowers);
      if (!Check(bor.Add(), "BORROWER")) return false;
    }
    if (!Check(bor.EndBatch(), "BORROWER")) return false;
    if (!Check(loa.BeginBatch(/*defer_keys=*/true), "LOAN")) return false;
    // Read once, so a run that crosses midnight still measures all its loans from the same day.
    const int32_t today = data::Today();
    // Spreads the loans evenly: 10 tapes and 4 loans give a step of 2.5 and the tapes at 0, 2, 5
    // and 7. The cap on count keeps the step at 1 or more, so no tape is picked twice.
    const double step = static_cast<double>(tapes_.size()) / static_cast<double>(count);
    for (int64_t i = 0; i < count; ++i) {
      const data::Tape& tape = tapes_[static_cast<std::size_t>(static_cast<double>(i) * step)];
      loa.Clear();
      loa.LOANNUM = static_cast<int32_t>(i + 1);
      data::SetTape(tape, &loa);
      loa.BORRNUM = rng_.Range(1, borrowers);
      // A loan of 60 days ago was due 32 days ago, while one made today has 28 days to go. The
      // range being longer than the loan period is what produces overdue loans.
      loa.LENT = today - rng_.Range(0, 60);
      loa.DUE = data::DueDate(loa.LENT, 28);
      if (!Check(loa.Add(), "LOAN")) return false;
    }
    return Check(loa.EndBatch(), "LOAN");
  }

  // Turns a Status into a bool for the && chains and early returns, printing the failure where it
  // is found. Callers therefore return false without a message of their own.
  bool Check(const data::Status& s, const char* what) {
    if (s.ok()) return true;
    std::fprintf(stderr, "tapedex-gen: %s: %d %s\n", what, s.code, s.text.c_str());
    return false;
  }

  bool CreateAll() {
    for (data::DataFile* file : AllFiles()) {
      // Each file is created and opened before the next one is touched. A failure leaves the files
      // made so far in place.
      if (!Check(file->Create(), "create") || !Check(file->OpenExclusive(), "open")) return false;
    }
    return true;
  }

  bool CloseAll() {
    // Reached only when every step before it succeeded. The fixed true lets it stand at the end of
    // the chain in Run.
    for (data::DataFile* file : AllFiles()) file->Close();
    return true;
  }

  // Writes one record for each text, numbered from 1. The type of the file picks the Fill overload
  // that knows its columns, so a further code table needs an overload of its own.
  template <typename F>
  bool AddCodes(F& file, const char* const* texts, size_t n, const char* what) {
    for (size_t i = 0; i < n; ++i) {
      file.Clear();
      Fill(file, static_cast<int>(i + 1), texts[i]);
      if (!Check(file.Add(), what)) return false;
    }
    return true;
  }
  // The number must fit the column: uint8_t in four of these tables, int16_t for the types.
  static void Fill(data::File<data::StatusRecord>& f, int n, const char* t) {
    f.STATUSNUM = static_cast<uint8_t>(n);
    f.STATUSDESC = t;
  }
  static void Fill(data::File<data::SpeedRecord>& f, int n, const char* t) {
    f.SPEEDNUM = static_cast<uint8_t>(n);
    f.SPEEDDESC = t;
  }
  static void Fill(data::File<data::RatingRecord>& f, int n, const char* t) {
    f.RATENUM = static_cast<uint8_t>(n);
    f.RATEDESC = t;
  }
  static void Fill(data::File<data::ColorRecord>& f, int n, const char* t) {
    f.COLORNUM = static_cast<uint8_t>(n);
    f.COLORDESC = t;
  }
  static void Fill(data::File<data::TypeRecord>& f, int n, const char* t) {
    f.TYPENUM = static_cast<int16_t>(n);
    f.TYPEDESC = t;
  }

  bool CodeTables() {
    return AddCodes(files_.STA, kStatuses, std::size(kStatuses), "STATUS") &&
           AddCodes(files_.SPE, kSpeeds, std::size(kSpeeds), "SPEED") &&
           AddCodes(files_.RAT, kRatings, std::size(kRatings), "RATING") &&
           AddCodes(files_.COL, kColours, std::size(kColours), "COLOR") &&
           AddCodes(files_.TYP, kTypes, std::size(kTypes), "TYPE");
  }

  // Draws pairs until kActors different names are stored. There is no limit on the tries, so
  // kActors must stay below the 1600 pairs the lists can form; above that the loop would not end.
  bool Actors() {
    std::set<std::pair<std::string, std::string>> names;
    auto& act = files_.ACT;
    if (!Check(act.BeginBatch(), "ACTORS")) return false;
    while (actors_ < kActors) {
      // Put in capitals before the duplicate check, so the set compares exactly the text that is
      // stored.
      std::string first = data::Cp437UpperText(Cp(rng_.Pick(kFirstNames)));
      std::string last = data::Cp437UpperText(Cp(rng_.Pick(kLastNames)));
      if (!names.insert({last, first}).second) {
        continue;  // the name key is unique
      }
      act.Clear();
      act.ACTORSNUM = static_cast<int16_t>(++actors_);
      act.FIRSTN = first;
      act.LASTN = last;
      // The result is dereferenced without a check, so every draw has to be a real date. Stopping
      // at day 28 makes that true in February too.
      act.BIRTH = *data::DayNumber(rng_.Range(1895, 1985), rng_.Range(1, 12), rng_.Range(1, 28));
      if (!Check(act.Add(), "ACTORS")) return false;
    }
    return Check(act.EndBatch(), "ACTORS");
  }

  bool Printers() {
    auto& pri = files_.PRI;
    auto& prt = files_.PRT;
    const char* const names[] = {"Epson FX-80", "Plain text printer"};
    for (int i = 0; i < 2; ++i) {
      pri.Clear();
      pri.PRT_NUM = static_cast<int16_t>(i + 1);
      pri.PRT_DESCR = names[i];
      if (!Check(pri.Add(), "PRINTER")) return false;
    }
    // Condensed print for the wide listings, normal width for the labels.
    const std::pair<const char*, std::string> codes[] = {{"LABEL", "\x12"}, {"REPORT", "\x0f"}};
    // Both sequences belong to printer 1; printer 2 gets none.
    for (const auto& [name, seq] : codes) {
      prt.Clear();
      prt.PRT_NUM = 1;
      prt.PRT_CODE = name;
      prt.PRT_SEQ = seq;
      if (!Check(prt.Add(), "PRT_CODE")) return false;
    }
    // The settings record selects printer 1 and repeats its description, so PRTR_DESCR has to
    // match the first entry of names.
    auto& kst = files_.KST;
    kst.Clear();
    kst.PRINTER = 1;
    kst.PRTR_DESCR = names[0];
    return Check(kst.Add(), "KASSETT");
  }

  // Builds one of four patterns with equal odds, such as "The Silent River", "Silent River", "The
  // River of the Night" or "River 42", and then adds a suffix.
  std::string Title() {
    std::string t;
    switch (rng_.Range(0, 3)) {
      case 0:
        t = std::string("The ") + rng_.Pick(kAdjectives) + " " + rng_.Pick(kNouns);
        break;
      case 1:
        t = std::string(rng_.Pick(kAdjectives)) + " " + rng_.Pick(kNouns);
        break;
      case 2:
        t = std::string("The ") + rng_.Pick(kNouns) + " of the " + rng_.Pick(kNouns);
        break;
      default:
        t = std::string(rng_.Pick(kNouns)) + " " + std::to_string(rng_.Range(2, 99));
        break;
    }
    // Now and then in small letters, as typed by someone in a hurry.
    if (rng_.Chance(3)) {
      // The cast matters because accented letters in the UTF-8 text have bytes that are negative
      // as a signed char, which tolower must not be given.
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The suffix comes after the lower-casing, so it keeps its capitals even in a hurried title.
    return Cp(t + rng_.Pick(kSuffixes));
  }

  // 0 means no star. Otherwise the number is one that Actors has stored, so Actors must have run
  // first; with actors_ at 0 the range would be empty.
  int Star(int percent) { return rng_.Chance(percent) ? rng_.Range(1, actors_) : 0; }

  // Fills the record buffer but does not add it. Videos does that, and afterwards reads LENGTH
  // from the same buffer to place the next film.
  void FillVideo(char letter, int32_t tape, char dup, int32_t time, int16_t location) {
    auto& vid = files_.VID;
    vid.Clear();
    vid.ALPHA = std::string(1, letter);
    vid.TAPENUM = tape;
    vid.DUP = std::string(1, dup);
    vid.TIME = time;
    vid.LOCATION = location;
    vid.TITLE = Title();
    // Lengths from 20 minutes to 3 1/2 hours, in whole minutes.
    vid.LENGTH = *data::TimeValue(0, 0, 0) + rng_.Range(20, 210) * 6000;
    vid.YEAR = static_cast<int16_t>(rng_.Range(1930, 1995));
    // Status 1 in 85 of 100 cases; the others share 2 to 5 evenly.
    vid.STATUSNUM = static_cast<uint8_t>(rng_.Chance(85) ? 1 : rng_.Range(2, 5));
    vid.SPEEDNUM = static_cast<uint8_t>(rng_.Range(1, 3));
    vid.RATENUM = static_cast<uint8_t>(rng_.Range(1, 6));
    // Films before 1955 are all black and white (2). Later ones are in colour (1) nine times out
    // of ten and mixed (3) otherwise.
    vid.COLORNUM = static_cast<uint8_t>(vid.YEAR < 1955 ? 2 : rng_.Chance(90) ? 1 : 3);
    vid.TYPENUM = static_cast<int16_t>(rng_.Range(1, static_cast<int>(std::size(kTypes))));
    // The four stars are drawn independently with falling odds, so a later one can be set while an
    // earlier one is 0, and the same actor can come up twice.
    vid.STAR1 = static_cast<int16_t>(Star(90));
    vid.STAR2 = static_cast<int16_t>(Star(70));
    vid.STAR3 = static_cast<int16_t>(Star(40));
    vid.STAR4 = static_cast<int16_t>(Star(15));
    if (rng_.Chance(30)) {
      std::string memo;
      const int lines = rng_.Range(1, 4);
      for (int i = 0; i < lines; ++i) {
        std::string line = Cp(rng_.Pick(kMemoLines));
        // Lines are joined by position, without a newline: three sentences make a text of 198
        // characters.
        line.resize(66, ' ');
        memo += line;
      }
      vid.DESCRIPTION = memo;
    }
  }

  // Tapes of several letters, numbered per letter, with one to six videos each at
  // increasing times and counter readings; some tapes have no letter, a few a suffix.
  bool Videos(int64_t count) {
    const char letters[] = {' ', 'A', 'B', 'C', 'D', 'K', 'M', 'S', 'V', 'X'};
    // Last number given out for each letter, at the same index as in letters.
    int32_t next_number[std::size(letters)] = {};
    auto& vid = files_.VID;
    const auto start = std::chrono::steady_clock::now();
    // One transaction, keys made once at the end: a large load spends its time sorting
    // rather than inserting into fourteen keys at random places.
    if (!Check(vid.BeginBatch(/*defer_keys=*/true), "VIDEO")) return false;
    int64_t done = 0;
    while (done < count) {
      const size_t li = rng_.Next() % std::size(letters);
      const char letter = letters[li];
      // Counts from 1 for each letter and starts over after 999999. Even ten million videos, at
      // about 3.5 a tape, need only some 290000 numbers a letter, so the restart is a guard.
      const int32_t tape = ++next_number[li] > 999999 ? (next_number[li] = 1) : next_number[li];
      const char dup = rng_.Chance(5) ? static_cast<char>('A' + rng_.Range(0, 2)) : ' ';
      const int per_tape = rng_.Range(1, 6);
      // Noted before its videos are added. The outer loop still has a video to place here, so each
      // tape listed gets at least one.
      tapes_.push_back(data::Tape{letter, tape, dup});
      int32_t time = data::kFirstTime;
      int location = 0;
      // Also stops on the total, so the last tape may hold fewer videos than were drawn for it.
      for (int v = 0; v < per_tape && done < count; ++v, ++done) {
        FillVideo(letter, tape, dup, time, static_cast<int16_t>(location));
        if (!Check(vid.Add(), "VIDEO")) return false;
        // The next one starts after this one and a short gap.
        time += vid.LENGTH - 1 + rng_.Range(0, 5) * 6000;
        // Keeps the start time within the last one allowed.
        if (time > data::kLastTime) time = data::kLastTime;
        // The counter moves 9 units a minute, so a film of 90 minutes adds 810. Six films of 210
        // minutes reach 11340; the cap guards the cast to int16_t.
        location = std::min(location + static_cast<int>((vid.LENGTH - 1) / 6000 * 9), 32767);
      }
      if (terminal_) {
        ShowShare("adding the videos", done * 100 / std::max<int64_t>(count, 1));
      } else if (done % 100000 < static_cast<int64_t>(per_tape) && done >= 100000) {
        // done rises by up to per_tape at a time and may jump over a round number. A remainder
        // below per_tape marks the crossing: from 99998, five videos lead to 100003, and 3 is
        // below 5.
        std::fprintf(stderr, "tapedex-gen: %lld videos, %.1f s\n", static_cast<long long>(done),
                     Seconds(start));
      }
    }
    if (terminal_) EndShare();
    if (count >= 100000 && !terminal_) std::fprintf(stderr, "tapedex-gen: building the keys\n");
    // Stays empty when stderr is not a terminal.
    std::function<void(int)> progress;
    if (terminal_) progress = [this](int percent) { ShowShare("building the keys", percent); };
    if (!Check(vid.EndBatch(progress), "VIDEO")) return false;
    if (terminal_) EndShare();
    if (count >= 100000) {
      std::fprintf(stderr, "tapedex-gen: done, %.1f s\n", Seconds(start));
    }
    return true;
  }

  // Progress on a terminal: one line, rewritten in place as the share grows.
  void ShowShare(const char* what, int64_t percent) {
    // Skips repeats, since this is called after each tape but the percentage seldom changes. what
    // is compared as a pointer, which works because each caller passes a string literal.
    if (percent == shown_percent_ && what == shown_what_) return;
    shown_percent_ = percent;
    shown_what_ = what;
    // The carriage return goes back to the start of the line, and the fixed width of the number
    // makes each text cover the one before.
    std::fprintf(stderr, "\rtapedex-gen: %s, %3lld%%", what, static_cast<long long>(percent));
    std::fflush(stderr);
  }
  void EndShare() {
    // Without a line shown there is nothing to end. The reset that follows lets the next stage
    // start at any percentage.
    if (shown_what_ != nullptr) std::fputc('\n', stderr);
    shown_what_ = nullptr;
    shown_percent_ = -1;
  }

  static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }

  static constexpr int kActors = 300;
  static constexpr int kBorrowers = 300;
  data::Files files_;
  Rng rng_;
  // Progress is shown in place only to a person watching a terminal.
  bool terminal_ = isatty(STDERR_FILENO) == 1;
  const char* shown_what_ = nullptr;
  int64_t shown_percent_ = -1;
  int actors_ = 0;
  std::vector<data::Tape> tapes_;  // every tape made, in the order made
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  // ParseArgs has already printed its message; its negative value for --help becomes status 0.
  if (const int rc = ParseArgs(argc, argv, &opt); rc != 0) return rc < 0 ? 0 : rc;
  // Checked before anything is created, so a bad owner setting leaves no half-made collection
  // behind.
  if (const std::string problem = data::Collection::OwnerSettingProblem(); !problem.empty()) {
    std::fprintf(stderr, "tapedex-gen: %s\n", problem.c_str());
    return 1;
  }
  if (!opt.database.empty()) {
    if (const std::string problem = data::Collection::DatabaseProblem(opt.database);
        !problem.empty()) {
      std::fprintf(stderr, "tapedex-gen: %s\n", problem.c_str());
      return 2;
    }
    // Declared before the generator, so it is destroyed after the files that were opened through
    // it.
    data::Collection collection(data::Collection::Server{opt.database});
    Generator gen(collection, opt.seed);
    return gen.Run(opt.videos, opt.loans) ? 0 : 1;
  }
  std::error_code ec;
  // A directory that already exists is no error here; whether it holds a collection is tested
  // next.
  std::filesystem::create_directories(opt.dir, ec);
  if (ec) {
    std::fprintf(stderr, "tapedex-gen: cannot make %s: %s\n", opt.dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // The video file alone stands for a whole collection. Other files in the directory do not stop
  // the run at this point.
  if (std::filesystem::exists(opt.dir / "VIDEO.DAT")) {
    std::fprintf(stderr, "tapedex-gen: %s already holds a collection\n", opt.dir.c_str());
    return 1;
  }
  data::Collection collection(opt.dir);
  Generator gen(collection, opt.seed);
  if (!gen.Run(opt.videos, opt.loans)) return 1;
  return 0;
}
