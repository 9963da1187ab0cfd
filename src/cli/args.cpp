#include "cli/args.h"

#include "core/catalog.h"
#include "core/startup.h"
#include "core/text.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <climits>
#include <cstdio>
#include <fnmatch.h>

namespace kv::cli {

namespace {

constexpr const char* kUsage = R"(usage:
  kelvaro-cli scan [--json | --tsv] [--stats] [SORT] [FILTER] VOLUME...
  kelvaro-cli undelete --target DIR [--flat] [--no-times] [--json] [--stats]
                       [--id LETTER:ENTRY_ID]... [FILTER] VOLUME...
  kelvaro-cli drives [--json] [VOLUME...]
  kelvaro-cli preview --id LETTER:ENTRY_ID --out FILE.png [--width N] [--admin] VOLUME...
  kelvaro-cli messages
  kelvaro-cli COMMAND --help
  kelvaro-cli --help | --version

Every command takes -q (no status lines, errors still shown), -v (say what each volume holds),
--utc (times in UTC instead of local time) and --language BASE|CODE (the language of this run's
texts, a catalog base such as 30000 or a locale code such as de or zh_TW, in place of the stored
setting).

SORT:   --sort name|path|status|size|created|modified [--desc]
        smallest, oldest, worst or A first; --desc reverses
FILTER: --name TEXT  (a part of the name, case ignored; with * ? or [ a shell wildcard
        over the whole name, e.g. '*.jpg')
        --modified FROM..TO | --created FROM..TO (YYYY-MM-DD, both days included)
        --at-least KB | --at-most KB (strictly more or less than KB x 1024 bytes)
        --hide-overwritten  --hide-temporary
        --zone-identifiers  (NTFS: also list the Zone.Identifier streams of deleted files;
        their other named streams are always listed, as NAME:STREAM)

VOLUME is [LETTER=]PATH: a disk-image file (a bare file system) or a block device.
Volumes are opened read-only; nothing is ever written to them. Use -- before a
VOLUME whose name starts with "-".

undelete never replaces a file in DIR: a recovered file whose name is taken gets "name (2).ext";
one identical to a file there already is not written again. Files get their original modified
time (--no-times: the time of writing). Each run writes a manifest into DIR,
kelvaro-recovery-YYYYMMDD-HHMMSS.csv, listing every file with the SHA-256 of what was written;
--json prints its rows on stdout too.

--stats prints at the end, on stderr, one line per volume and work: bytes and reads taken
from the volume, unreadable sectors, records examined, files and bytes written, seconds.

Exit codes: 0 all scanned and written, 1 a volume or file failed, 2 usage error.
)";

constexpr const char* kVolumeHelp =
    "VOLUME is [LETTER=]PATH: a disk-image file or a block device, opened read-only.\n";

// Help rows show an option's value name only; which options exclude each other is in the text.
class HelpFormatter final : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
        return " " + opt->get_type_name();
    }
};

// The SORT and FILTER options as typed, before their values are checked.
struct RawList {
    CLI::Option* Sort = nullptr;
    CLI::Option* Name = nullptr;
    CLI::Option* Modified = nullptr;
    CLI::Option* Created = nullptr;
    CLI::Option* AtLeast = nullptr;
    CLI::Option* AtMost = nullptr;
    std::string SortText, NameText, ModifiedText, CreatedText, AtLeastText, AtMostText;
};

// Options every command takes; also accepted before the command.
void AddCommon(CLI::App* app, Options& o, std::string& languageText) {
    auto* quiet = app->add_flag("-q,--quiet", o.Quiet, "No status lines; errors are still shown");
    auto* verbose =
        app->add_flag("-v,--verbose", o.Verbose, "Say which letter and file system each volume has");
    quiet->excludes(verbose);
    app->add_flag("--utc", o.Utc, "Times in UTC (stated as +00:00) instead of local time");
    app->add_option("--language", languageText, "Texts in this language: a catalog base or a locale code")
        ->type_name("BASE|CODE")
        ->check([](const std::string& v) {
            return core::ParseLanguage(v) < 0
                       ? "not a language: \"" + v +
                             "\" (give a catalog base such as 30000, or a code such as de)"
                       : std::string();
        });
}

void AddSort(CLI::App* app, RawList& raw, Options& o) {
    raw.Sort = app->add_option("--sort", raw.SortText,
                               "Sort by name|path|status|size|created|modified, "
                               "smallest, oldest or A first")
                   ->type_name("COLUMN");
    app->add_flag("--desc", o.List.Descending, "Reverse the sort");
}

void AddFilter(CLI::App* app, RawList& raw, Options& o) {
    raw.Name = app->add_option("--name", raw.NameText,
                               "Names holding TEXT (case ignored); with * ? or [ a shell wildcard")
                   ->type_name("TEXT");
    raw.Modified = app->add_option("--modified", raw.ModifiedText, "Modified FROM..TO (YYYY-MM-DD)")
                       ->type_name("FROM..TO");
    raw.Created =
        app->add_option("--created", raw.CreatedText, "Created FROM..TO (YYYY-MM-DD)")->type_name("FROM..TO");
    raw.Modified->excludes(raw.Created);
    raw.AtLeast = app->add_option("--at-least", raw.AtLeastText, "Larger than KB kilobytes")->type_name("KB");
    raw.AtMost = app->add_option("--at-most", raw.AtMostText, "Smaller than KB kilobytes")->type_name("KB");
    raw.AtLeast->excludes(raw.AtMost);
    app->add_flag("--hide-overwritten", o.List.Filter.HideOverwritten, "Hide overwritten files");
    app->add_flag("--hide-temporary", o.List.Filter.HideTemporary, "Hide temporary files");
    app->add_flag("--zone-identifiers", o.ZoneIdentifiers,
                  "Also list the Zone.Identifier streams (a browser's mark on a download) of NTFS files");
}

void AddStats(CLI::App* app, Options& o) {
    app->add_flag(
        "--stats", o.Stats,
        "At the end, on stderr: what was read from and written for each volume, and how long it took");
}

void AddVolumes(CLI::App* app, Options& o) {
    app->add_option("VOLUME", o.Volumes, "Disk-image file or block device, [LETTER=]PATH")->type_name("");
    app->footer(kVolumeHelp);
}

// A day written YYYY-MM-DD.
bool ParseIsoDay(const std::string& s, std::int64_t& day) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    const auto d = browse::ParseShortDate(s, {browse::ShortDateFormat::YMD, '-'}, 0);
    if (d) day = *d;
    return d.has_value();
}

bool ParseDateRange(const std::string& opt, const std::string& v, std::uint8_t kind, browse::TCustomFilter& f,
                    std::string& bad) {
    const auto dots = v.find("..");
    std::int64_t from = 0, to = 0;
    if (dots == std::string::npos || !ParseIsoDay(v.substr(0, dots), from) ||
        !ParseIsoDay(v.substr(dots + 2), to)) {
        bad = "bad " + opt + " (FROM..TO, YYYY-MM-DD): " + v;
        return false;
    }
    f.DateEnabled = true;
    f.DateKind = kind;
    f.FromDate = static_cast<double>(from);
    f.ToDate = static_cast<double>(to) + 0.99999999;
    return true;
}

bool ParseKb(const std::string& opt, const std::string& v, std::uint8_t kind, browse::TCustomFilter& f,
             std::string& bad) {
    bool digits = !v.empty() && v.size() <= 18;
    for (const char c : v)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    const std::int64_t kb = digits ? std::stoll(v) : -1;
    if (kb < 0 || kb > INT64_MAX / 1024) {
        bad = "bad " + opt + " (KB, 0 to " + std::to_string(INT64_MAX / 1024) + "): " + v;
        return false;
    }
    f.SizeEnabled = true;
    f.SizeKind = kind;
    f.SizeBytes = kb * 1024;
    return true;
}

// Checks the SORT and FILTER values and turns them into the list's sort and the filter.
bool ConvertList(const RawList& raw, ListOptions& o, std::string& bad) {
    browse::TCustomFilter& f = o.Filter;
    if (raw.Sort && raw.Sort->count()) {
        static const char* const kColumns[] = {"name", "path", "status", "size", "created", "modified"};
        for (std::int32_t c = 0; c < 6; ++c)
            if (raw.SortText == kColumns[c]) o.SortColumn = c;
        if (o.SortColumn == browse::kNoColumn) {
            bad = "bad --sort (name|path|status|size|created|modified): " + raw.SortText;
            return false;
        }
    }
    if (raw.Name && raw.Name->count()) {
        if (raw.NameText.size() > 255) {
            bad = "--name longer than 255 bytes";
            return false;
        }
        if (raw.NameText.find_first_of("*?[") != std::string::npos)
            o.NamePattern = raw.NameText;
        else
            f.NameEnabled = true, f.NameText = raw.NameText;
    }
    if (raw.Modified && raw.Modified->count() &&
        !ParseDateRange("--modified", raw.ModifiedText, browse::kDateModified, f, bad))
        return false;
    if (raw.Created && raw.Created->count() &&
        !ParseDateRange("--created", raw.CreatedText, browse::kDateCreated, f, bad))
        return false;
    if (raw.AtLeast && raw.AtLeast->count() &&
        !ParseKb("--at-least", raw.AtLeastText, browse::kSizeAtLeast, f, bad))
        return false;
    if (raw.AtMost && raw.AtMost->count() &&
        !ParseKb("--at-most", raw.AtMostText, browse::kSizeAtMost, f, bad))
        return false;
    return true;
}

// LETTER:ENTRY_ID, the entry id from 0 to 2^31 - 1.
bool ParseRecordId(const std::string& v, RecordId& id) {
    if (v.size() < 3 || v[1] != ':' || !std::isalpha(static_cast<unsigned char>(v[0]))) return false;
    std::int64_t n = 0;
    for (std::size_t i = 2; i < v.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
        n = n * 10 + (v[i] - '0');
        if (n > INT32_MAX) return false;
    }
    id = {static_cast<char>(v[0] | 0x20), static_cast<std::int32_t>(n), v};
    return true;
}

// CLI11's texts, on one line.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

int UsageError(const std::string& what) {
    std::fprintf(stderr, "kelvaro-cli: %s (try --help)\n", OneLine(what).c_str());
    return 2;
}

bool MatchesNamePattern(const ListOptions& list, std::string_view name) {
    if (list.NamePattern.empty()) return true;
    return ::fnmatch(list.NamePattern.c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

int ParseArguments(int argc, const char* const* argv, Options& o) {
    CLI::App app("Finds deleted files on FAT and NTFS volumes and undeletes them.", "kelvaro-cli");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.require_subcommand(0, 1);
    app.formatter(std::make_shared<HelpFormatter>());
    bool version = false;
    app.add_flag("--version", version, "Print the version and exit");
    std::string languageText;
    AddCommon(&app, o, languageText);

    // Each command has its own options; the values of the command given are checked below.
    RawList scanRaw, undeleteRaw;
    std::vector<std::string> idTexts;

    CLI::App* scan = app.add_subcommand("scan", "Scan volumes and list the deleted files found");
    AddCommon(scan, o, languageText);
    bool jsonWanted = false, tsvWanted = false;
    auto* json = scan->add_flag("--json", jsonWanted, "One JSON object per record and line");
    auto* tsv = scan->add_flag("--tsv", tsvWanted, "A header line, then tab-separated records");
    json->excludes(tsv);
    AddStats(scan, o);
    AddSort(scan, scanRaw, o);
    AddFilter(scan, scanRaw, o);
    AddVolumes(scan, o);

    CLI::App* undelete =
        app.add_subcommand("undelete", "Scan volumes and write the deleted files found into DIR");
    AddCommon(undelete, o, languageText);
    undelete->add_option("--target", o.Target, "The folder to write into (on another disk)")
        ->type_name("DIR");
    undelete->add_flag("--flat", o.Flat, "All files straight into DIR, without their folders");
    undelete
        ->add_option("--id", idTexts, "Only this record (LETTER:ENTRY_ID, as scan lists them); repeatable")
        ->type_name("LETTER:ENTRY_ID")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    undelete->add_flag("--allow-same-disk", o.AllowSameDisk,
                       "Write even onto the disk the files were found on (can destroy them)");
    undelete->add_flag("--no-times", o.NoTimes, "Keep the time of writing instead of the original times");
    bool undeleteJson = false;
    undelete->add_flag("--json", undeleteJson, "Print the manifest's rows as JSON lines on stdout");
    AddStats(undelete, o);
    AddFilter(undelete, undeleteRaw, o);
    AddVolumes(undelete, o);

    CLI::App* drives = app.add_subcommand("drives", "List the volumes Kelvaro can see (and those named)");
    AddCommon(drives, o, languageText);
    bool drivesJson = false;
    drives->add_flag("--json", drivesJson, "One JSON object per volume and line");
    AddVolumes(drives, o);

    CLI::App* preview =
        app.add_subcommand("preview", "Draw a record's preview as the window shows it, as PNG");
    AddCommon(preview, o, languageText);
    std::string previewId;
    preview->add_option("--id", previewId, "The record (LETTER:ENTRY_ID)")->type_name("LETTER:ENTRY_ID");
    preview->add_option("--out", o.PreviewOut, "The PNG file to write")->type_name("FILE.png");
    preview->add_option("--width", o.PreviewWidth, "Width of the preview in pixels")
        ->type_name("N")
        ->check(CLI::Range(1, 10000));
    preview->add_flag("--admin", o.Admin, "Administrator mode: the hex view for any file");
    AddVolumes(preview, o);

    CLI::App* messages = app.add_subcommand(
        "messages", "Print the language's message catalog, one NUMBER<TAB>TEXT line per number");
    AddCommon(messages, o, languageText);

    // A first word that is neither an option nor a command is named as such.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({}))
            known = known || sub->get_name() == argv[1];
        if (!known) return UsageError(std::string("unknown command: ") + argv[1]);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const auto parsed = app.get_subcommands();
        if (parsed.empty())
            std::fputs(kUsage, stdout);
        else
            std::fputs(parsed.front()->help("kelvaro-cli").c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    if (version) {
        std::printf("kelvaro-cli %s\n", core::VersionNumber.c_str());
        return 0;
    }
    if (app.got_subcommand(scan)) {
        o.Cmd = Command::Scan;
        o.Output = jsonWanted ? Format::Json : tsvWanted ? Format::Tsv : Format::Table;
    } else if (app.got_subcommand(undelete)) {
        o.Cmd = Command::Undelete;
        if (undeleteJson) o.Output = Format::Json;
    } else if (app.got_subcommand(drives)) {
        o.Cmd = Command::Drives;
        o.Output = drivesJson ? Format::Json : Format::Table;
    } else if (app.got_subcommand(preview)) {
        o.Cmd = Command::Preview;
    } else if (app.got_subcommand(messages)) {
        o.Cmd = Command::Messages;
    } else {
        return UsageError("no command given");
    }

    if (!languageText.empty()) o.Language = core::ParseLanguage(languageText);
    std::string bad;
    if (!ConvertList(o.Cmd == Command::Scan ? scanRaw : undeleteRaw, o.List, bad)) return UsageError(bad);
    for (const auto& t : idTexts) {
        RecordId id;
        if (!ParseRecordId(t, id)) return UsageError("bad --id (LETTER:ENTRY_ID): " + t);
        o.Ids.push_back(id);
    }
    if (o.Cmd == Command::Undelete && o.Target.empty()) return UsageError("--target DIR is required");
    if (o.Cmd == Command::Preview) {
        RecordId id;
        if (previewId.empty()) return UsageError("--id LETTER:ENTRY_ID is required");
        if (!ParseRecordId(previewId, id)) return UsageError("bad --id (LETTER:ENTRY_ID): " + previewId);
        o.Ids.push_back(id);
        if (o.PreviewOut.empty()) return UsageError("--out FILE.png is required");
    }
    if (o.Cmd != Command::Drives && o.Cmd != Command::Messages && o.Volumes.empty())
        return UsageError("no volume given");
    return -1;
}

} // namespace kv::cli
