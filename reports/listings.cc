// The three catalogue listings of the collection: by tape and time, by tape and counter
// location, and by title. Each asks for its range, then prints one line per video in
// key order, a line of its stars when it has any and the filled lines of its
// description, 52 body lines a page under a five-line heading.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/format.h"
#include "data/records.h"
#include "reports/key_order.h"
#include "reports/print_run.h"
#include "reports/range_prompts.h"
#include "reports/report_writer.h"
#include "station/catalogue.h"
#include "station/code_texts.h"
#include "station/station.h"
#include "ui/stop_box.h"

namespace reports {

using station::Station;

namespace {

using data::Picture;

constexpr int kBodyLines = 52;
// The last print position of the widest listing.
constexpr int kPageWidth = 151;
constexpr int kActorsWidth = 120;
constexpr int kMemoLines = 4;
constexpr int kMemoWidth = 66;
// Line 2 of every page heading.
constexpr std::string_view kNotice = "TAPEDEX LISTING";
constexpr int kNoticeAt = 68;

// What a line prints besides the video's own fields, looked up when its entry is read.
struct EntryTexts {
  explicit EntryTexts(Station& st) : codes(st) {}

  station::CodeTexts codes;
  data::Str<4> status;
  data::Str<2> speed;
  data::Str<5> rating;
  data::Str<3> color;
  data::Str<15> type;
  data::Str<kActorsWidth> actors;
  data::Str<kMemoWidth> memo_line;

  void LookUp(Station& st) {
    status = codes.Status(st.VID.STATUSNUM);
    speed = codes.Speed(st.VID.SPEEDNUM);
    rating = codes.Rate(st.VID.RATENUM);
    color = codes.Color(st.VID.COLORNUM);
    type = data::Centre(codes.Type(st.VID.TYPENUM), 15);
  }

  // The stars' names, "/" before each of the second to fourth that is set.
  void BuildActors(Station& st) {
    const int16_t stars[] = {st.VID.STAR1, st.VID.STAR2, st.VID.STAR3, st.VID.STAR4};
    std::string text;
    for (int i = 0; i < 4; ++i) {
      if (stars[i] == 0) continue;
      if (i > 0) text += '/';
      text += codes.Actor(stars[i]);
    }
    actors = text;
  }
};

// One column of a listing: its heading, the underline run beneath it, and the values
// it places on the detail line.
struct Column {
  std::string_view heading;
  int heading_at;
  int underline_from;
  int underline_to;
  std::vector<reports::PlacedField> values;
  bool tape = false;  // left blank on a continuation line
};

struct Layout {
  std::string_view title;
  int title_at;
  std::vector<Column> columns;
  int text_at;  // where the actors and memo lines print
  bool continuation;
  std::string_view job_title;  // of a spooler job
};

Field Fixed(std::string_view text) {
  return reports::TextFrom([text] { return std::string(text); }, static_cast<int>(text.size()));
}

// The tape identifier as every listing shows it, from `at`: letter, 6-digit number,
// suffix.
std::vector<reports::PlacedField> TapeValues(Station& st, int at) {
  return {{at, Text(st.VID.ALPHA)},
          {at + 1, Pictured(st.VID.TAPENUM, Picture::ZeroFilled(6))},
          {at + 7, Text(st.VID.DUP)}};
}

// The columns from the title on, which the three listings share; `shift` is how far
// right of the tape listings they stand.
std::vector<Column> CommonColumns(Station& st, const EntryTexts& t, int shift) {
  const int s = shift;
  return {
      {"TITLE", 61 + s, 28 + s, 95 + s, {{28 + s, Text(st.VID.TITLE)}}},
      {"LENGTH", 98 + s, 97 + s, 104 + s, {{97 + s, Pictured(st.VID.LENGTH, Picture::Time())}}},
      {"YEAR", 106 + s, 106 + s, 109 + s, {{106 + s, Pictured(st.VID.YEAR, Picture::Number(4))}}},
      {"SPD", 111 + s, 111 + s, 113 + s, {{112 + s, Text(t.speed)}}},
      {"RATING", 115 + s, 115 + s, 120 + s, {{115 + s, Text(t.rating)}}},
      {"TYPE", 127 + s, 122 + s, 136 + s, {{122 + s, Text(t.type)}}},
      {"STAT", 139 + s, 139 + s, 142 + s, {{139 + s, Text(t.status)}}},
      {"COLOR", 144 + s, 144 + s, 148 + s, {{145 + s, Text(t.color)}}},
  };
}

// `first` columns, then `rest`.
std::vector<Column> Join(std::vector<Column> first, std::vector<Column> rest) {
  for (Column& c : rest) first.push_back(std::move(c));
  return first;
}

Layout TapeTimeLayout(Station& st, const EntryTexts& t) {
  return {"TPDX VIDEO COLLECTION Ver 7.0 (By Tape, Time)",
          67,
          Join({{"TAPE #", 11, 10, 17, TapeValues(st, 10), true},
                {"TIME", 21, 19, 26, {{19, Pictured(st.VID.TIME, Picture::Time())}}}},
               CommonColumns(st, t, 0)),
          28,
          true,
          "TAPEDEX listing by tape and time"};
}

Layout TapeLocationLayout(Station& st, const EntryTexts& t) {
  return {
      "TPDX VIDEO COLLECTION Ver 7.0 (By Tape, Location)",
      67,
      Join({{"TAPE #", 11, 10, 17, TapeValues(st, 10), true},
            {"LOCATION", 19, 19, 26, {{21, Pictured(st.VID.LOCATION, Picture::ZeroFilled(4))}}}},
           CommonColumns(st, t, 0)),
      28,
      true,
      "TAPEDEX listing by tape and location"};
}

Layout DescriptionLayout(Station& st, const EntryTexts& t) {
  return {"TAPEDEX VIDEO COLLECTION Ver 7.0 (By Description)",
          64,
          Join({{"TAPE #", 9, 8, 15, TapeValues(st, 8), true},
                {"TIME/LOCATION",
                 17,
                 17,
                 29,
                 {{17, Pictured(st.VID.TIME, Picture::Time())},
                  {25, Fixed("/")},
                  {26, Pictured(st.VID.LOCATION, Picture::ZeroFilled(4))}}}},
               CommonColumns(st, t, 3)),
          31,
          false,
          "TAPEDEX listing by description"};
}

// The report of a listing and its bands. The bands read the video's buffer and the
// entry's texts as each prints.
class Listing {
 public:
  // REQUIRES: st and texts outlive the listing.
  Listing(Station& st, const Layout& layout, EntryTexts& texts)
      : def{kBodyLines, Heading(st, layout), Footer(st), kPageWidth, std::string(layout.job_title)},
        full(Detail(layout, false)),
        continuation(Detail(layout, true)),
        actors({PrintLine().Add(layout.text_at, Text(texts.actors))}),
        memo({PrintLine().Add(layout.text_at, Text(texts.memo_line))}),
        has_continuation(layout.continuation) {}

  reports::ReportDef def;
  Band full;
  Band continuation;
  Band actors;
  Band memo;
  Band empty = Band::ZeroLine();
  bool has_continuation;

 private:
  static Band Heading(Station& st, const Layout& layout) {
    PrintLine headings, underlines;
    for (const Column& c : layout.columns) {
      headings.Put(c.heading_at, c.heading);
      underlines.Run(c.underline_from, c.underline_to, '-');
    }
    return Band({PrintLine().Add(1, Sequence(st.GLO.REPORT_SEQ)).Put(layout.title_at, layout.title),
                 PrintLine().Put(kNoticeAt, kNotice), PrintLine(), headings, underlines});
  }

  static Band Footer(Station& st) {
    return Band({PrintLine(),
                 PrintLine().Put(71, "PAGE").Add(76, Pictured(st.GLO.PAGE, Picture::Number(3)))},
                reports::BandEnd::kFormFeed);
  }

  static Band Detail(const Layout& layout, bool continuation) {
    PrintLine line;
    for (const Column& c : layout.columns) {
      if (continuation && c.tape) continue;
      for (const reports::PlacedField& v : c.values) line.Add(v.position, v.field);
    }
    return Band({line});
  }
};

// What a listing prints and where its range ends.
struct ListingRun {
  Layout (*layout)(Station&, const EntryTexts&);
  // Whether the entry just read still lies within the range.
  std::function<bool()> in_range;
};

// Reads the next entry of the range into the buffer and looks up its texts; false at
// the end of the file or of the range, and when the read failed (*failed then says why).
bool NextInRange(Station& st, const ListingRun& run, EntryTexts& texts, data::Status* failed) {
  const data::Status read = st.VID.Next();
  if (!read.ok()) {
    if (read.code != data::kPastEnd) *failed = read;
    return false;
  }
  if (!run.in_range()) return false;
  texts.LookUp(st);
  return true;
}

// The stars and the description of the entry in the buffer, polling after each line;
// false when the run was stopped.
bool PrintStarsAndMemo(Station& st, reports::ReportRun& run, Listing& l, EntryTexts& texts) {
  texts.BuildActors(st);
  if (!texts.actors.Blank()) {
    run.Print(l.actors);
    if (!run.Poll()) return false;
  }
  const std::string_view memo = st.VID.DESCRIPTION.View();
  int last = kMemoLines;
  while (last > 0 &&
         data::Str<kMemoWidth>(memo.substr((last - 1) * kMemoWidth, kMemoWidth)).Blank()) {
    --last;
  }
  for (int i = 0; i < last; ++i) {
    texts.memo_line = memo.substr(i * kMemoWidth, kMemoWidth);
    run.Print(l.memo);
    if (!run.Poll()) return false;
  }
  return true;
}

// Prints the listing from the file's position, which stands at the start of the range.
void PrintListing(Station& st, const ListingRun& how) {
  EntryTexts texts(st);
  Listing l(st, how.layout(st, texts), texts);
  reports::PrintRun(st, l.def, [&](reports::ReportRun& run) {
    // Another station's write to VIDEO shows in the listing within a millisecond, which
    // spares the walk a look at the write counter for every entry.
    const data::ReadRun reads(st.VID, std::chrono::milliseconds(1));
    // Only the tape number tells a tape from the one before: 0 before the first entry.
    int32_t previous_tape = 0;
    data::Status failed;
    while (NextInRange(st, how, texts, &failed)) {
      const bool same_tape = st.VID.TAPENUM == previous_tape;
      run.Print(same_tape && l.has_continuation ? l.continuation : l.full);
      previous_tape = st.VID.TAPENUM;
      if (st.ending || !run.Poll() || !PrintStarsAndMemo(st, run, l, texts)) return;
    }
    // A read that failed is no end of the data: the stop box, and the listing ends
    // where it was.
    if (!failed.ok()) {
      if (!ui::StopBox(st.screen, "Error: " + failed.text + " Reading VIDEO")) st.ending = true;
      return;
    }
    run.Print(l.empty);
    run.Poll();
  });
}

// A listing in tape order over `key`, for the tapes of one letter that the user asks for.
void TapeListing(Station& st, std::string_view prompt, data::Key key,
                 Layout (*layout)(Station&, const EntryTexts&)) {
  data::Str<1> alpha;
  int32_t start = 0, end = 0;
  if (!FROM_TO(st, prompt, alpha, start, end) || st.ending) return;
  if (end < start || (start == 0 && end == 0)) return;
  st.VID.Clear();
  st.VID.ALPHA = alpha;
  st.VID.TAPENUM = start;
  (void)st.VID.SetAt(key);  // fails only as the read after it does
  PrintListing(st, {layout, [&st, alpha, end] {
                      return st.VID.TAPENUM <= end && CompareAsKey(st.VID.ALPHA[0], alpha[0]) <= 0;
                    }});
}

}  // namespace

void REP_TAPETIME(Station& st) {
  TapeListing(st, "Reports by Tape, Time", st.VID.TAPETIME_KEY, TapeTimeLayout);
}

void REP_TAPELOC(Station& st) {
  TapeListing(st, "Reports by Tape, Location", st.VID.TAPENUM_KEY, TapeLocationLayout);
}

void REP_DESCRIP(Station& st) {
  data::Str<1> first, last;
  if (!FROM_TO_AZ(st, "Reports by Description", first, last) || st.ending) return;
  if (last.Blank() || CompareAsKey(last[0], first[0]) < 0) return;
  st.VID.Clear(-1);
  st.VID.TITLE = first.View();
  (void)st.VID.SetAt(st.VID.TITLE_KEY);  // fails only as the read after it does
  PrintListing(
      st, {DescriptionLayout, [&st, last] { return CompareAsKey(st.VID.TITLE[0], last[0]) <= 0; }});
}

}  // namespace reports
