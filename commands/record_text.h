#pragma once
// The fields of any data file as the text of an export: numbers as numbers, dates as
// yyyy-mm-dd, times and lengths as hh:mm:ss.cc, text without its padding, the memo as
// its four lines joined by line breaks; all of it UTF-8. Reading the text back gives
// the same bytes.

#include <string>
#include <string_view>

#include "commands/csv.h"
#include "commands/text.h"
#include "data/schema.h"

namespace commands {

enum class FieldKind { kNumber, kDate, kTime, kText, kMemo };
FieldKind KindOf(const data::FileDef& file, const data::FieldDef& field);

// A number field of `record`.
int64_t NumberOf(const data::FieldDef& field, const char* record);

// The field of `record` (a record buffer of `file`) as export text, in place of *out.
void FieldText(const data::FileDef& file, const data::FieldDef& field, const char* record,
               std::string* out);

// Sets the field of `record` from export text in `encoding`. Returns what is wrong with
// the text, or "" when it was taken.
std::string SetField(const data::FileDef& file, const data::FieldDef& field, std::string_view text,
                     Encoding encoding, char* record);

// The memo (four lines of 66 characters, CP437) from text in `encoding` whose lines are
// separated by line breaks; text without a line break is laid into the memo as it
// stands. "" or what is wrong.
std::string MemoFromText(std::string_view text, Encoding encoding, std::string* memo);
// The memo as UTF-8 lines joined by '\n', each without trailing blanks, blank lines at
// the end left out.
std::string MemoToText(std::string_view memo);

}  // namespace commands
