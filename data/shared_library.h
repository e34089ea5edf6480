#pragma once
// Libraries that only some runs need, opened when first used rather than by the
// dynamic loader at start. The PostgreSQL client and cairo bring some fifty libraries
// with them; mapping and binding those took some 9 ms of every start (two fifths of the
// time to the first screen), whether the run spoke to a server or printed a PDF or not.
//
// A library is named by its soname and found as the dynamic loader finds a program's
// own libraries. Its functions are bound all at once when it is opened, so a library
// that lacks one is refused then, not at the call.
//
// A table of functions is a struct with a pointer member per function, named as the
// function, a static `kSoname`, and `void Bind(SharedLibrary&)` that binds each member;
// TAPEDEX_FUNCTION_TABLE writes one from a list of the functions' names.

#include <string>

namespace data {

class SharedLibrary {
 public:
  // Opens `soname`. The library stays loaded for the life of the process.
  explicit SharedLibrary(const char* soname);

  // Sets `slot` to the library's function `name`; nullptr, and Problem() says so, when
  // the library lacks it or could not be opened.
  template <class Fn>
  void Bind(Fn*& slot, const char* name) {
    slot = reinterpret_cast<Fn*>(Find(name));
  }

  // "" when the library opened and had every function asked for, else the first
  // thing that went wrong, as the dynamic loader tells it.
  const std::string& Problem() const { return problem_; }

 private:
  void* Find(const char* name);

  void* handle_ = nullptr;
  std::string problem_;
};

// The table `Table`, opened and bound on the first call in the process (later calls,
// from any thread, get the same answer). nullptr when it cannot be used, with *why (when
// given) set to what went wrong.
template <class Table>
const Table* LoadTable(std::string* why) {
  struct Loaded {
    Table table{};
    std::string problem;
  };
  static const Loaded loaded = [] {
    Loaded l;
    SharedLibrary library(Table::kSoname);
    l.table.Bind(library);
    l.problem = library.Problem();
    return l;
  }();
  if (loaded.problem.empty()) return &loaded.table;
  if (why) *why = loaded.problem;
  return nullptr;
}

}  // namespace data

// TAPEDEX_FUNCTION_TABLE(Name, "libfoo.so.1", LIST) defines the table `Name` of the
// library "libfoo.so.1", where LIST(F) is F(foo_open) F(foo_close) ... over the
// functions of its header that are called.
// NOLINTNEXTLINE(bugprone-macro-parentheses): `fn` is the name declared.
#define TAPEDEX_FUNCTION_SLOT(fn) decltype(&::fn) fn;
#define TAPEDEX_FUNCTION_BIND(fn) library.Bind(fn, #fn);
#define TAPEDEX_FUNCTION_TABLE(Name, soname, LIST)                            \
  struct Name {                                                               \
    static constexpr const char* kSoname = soname;                            \
    LIST(TAPEDEX_FUNCTION_SLOT)                                               \
    void Bind(::data::SharedLibrary& library) { LIST(TAPEDEX_FUNCTION_BIND) } \
  }
