// kelvaro-cli's command line: every command, option and value check lives here, so adding an
// option is a field in Options and a line in args.cpp.
#pragma once

#include "browse/file_list.h"
#include "browse/filter.h"
#include "cli/output.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv::cli {

enum class Command { None, Scan, Undelete, Drives, Preview, Messages };

// The list's column sort and the filter's criteria, as SORT and FILTER give them. The command
// line states the direction plainly: smallest, oldest or A first unless --desc.
struct ListOptions {
    std::int32_t SortColumn = browse::kNoColumn;
    bool Descending = false;
    browse::TCustomFilter Filter;
    // --name with *, ? or [: a shell wildcard over the whole name, in place of the substring rule.
    std::string NamePattern;
};

// A record named on the command line as LETTER:ENTRY_ID.
struct RecordId {
    char Letter = 0;
    std::int32_t EntryId = 0;
    std::string Text; // as given, for messages
};

struct Options {
    Command Cmd = Command::None;
    bool Quiet = false;         // -q: no status lines, errors still shown
    bool Verbose = false;       // -v: what each volume is, before the scan
    bool Utc = false;           // --utc: times in UTC, "+00:00" stated
    std::int32_t Language = -1; // --language: a catalog base for this run; -1 the stored setting
    bool Stats = false;         // --stats: scan and undelete print what each volume cost

    // scan: the listing's format; undelete: Json prints the manifest's rows (--json)
    Format Output = Format::Table;
    ListOptions List;
    bool ZoneIdentifiers = false; // scan and undelete: list the Zone.Identifier streams too

    // undelete
    std::string Target;
    bool Flat = false;
    bool AllowSameDisk = false;
    bool NoTimes = false; // --no-times: files keep the time of writing
    std::vector<RecordId> Ids;

    // preview
    std::string PreviewOut;
    std::int32_t PreviewWidth = 500;
    bool Admin = false;

    std::vector<std::string> Volumes;
};

// Parses the words after the program name. Returns -1 when the command should run; otherwise the
// exit code: 0 after --help or --version were printed, 2 after a usage error (one line on stderr
// naming the bad argument).
int ParseArguments(int argc, const char* const* argv, Options& out);

// True when the record's name matches the --name wildcard (always, when there is none).
bool MatchesNamePattern(const ListOptions& list, std::string_view name);

// "kelvaro-cli: WHAT (try --help)" on stderr; returns the usage-error exit code, 2.
int UsageError(const std::string& what);

} // namespace kv::cli
