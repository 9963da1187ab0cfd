// Build-time tool: turns the message catalog's text files (one per language) into a C++ source
// file, so the texts are compiled into every program and nothing is read at run time.
//
//   kv_catalog_gen OUTPUT.cpp LANGUAGE.txt...
//
// A file holds header lines (KEY<TAB>VALUE: base, language, locales, entries, direction) and
// entry lines (NUMBER<TAB>TEXT). A text with a blank at either end is written between double
// quotes, which are not part of it; an unquoted text never starts or ends with a blank, so a
// stray space in an editor is an error here rather than a wrong status line. Lines starting with
// '#' and empty lines are comments. Any mistake stops the build with FILE:LINE and the reason.
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every generated table gets exactly this many literals, while catalog_data.h declares the tables
// with the runtime's kMessageCount, so the two values have to agree. Message numbers in the files
// are checked against it.
constexpr int kMessageCount = 116;

// One parsed language file. Base and Entries stay -1 until their header lines are read, which lets
// Read tell "missing" from "given". Texts is an ordered map, so the highest message number is its
// last key and a repeated number is caught on insertion.
struct Language {
    std::string File;
    long Base = -1;
    std::string EnglishName;
    std::string Locales;
    long Entries = -1;
    bool RightToLeft = false;
    std::map<long, std::string> Texts;
};

// Prints "FILE:LINE: reason" (or just FILE for whole-file checks) to stderr and exits with 1,
// which stops the build. It never returns, so callers need no error path after it.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", where.c_str(), why.c_str());
    std::exit(1);
}

// Accepts only 1 to 9 ASCII digits. Nine digits keep the value below 10^9, so std::stol can
// neither throw nor overflow, and no sign can slip in to make Base negative. Leading zeros pass:
// "007" gives 7.
long ParseNumber(const std::string& s, const std::string& where) {
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        Fail(where, "not a number: " + s);
    return std::stol(s);
}

Language Read(const std::string& path) {
    // Binary mode keeps any '\r' in the line so the check below can see it, instead of the stream
    // translating line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path, "cannot read the file");
    Language lang;
    lang.File = path;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string where = path + ":" + std::to_string(lineNo);
        // This runs before the comment test, so a comment or empty line saved with CRLF ends still
        // fails.
        if (!line.empty() && line.back() == '\r')
            Fail(where, "carriage return: save the file with LF line ends");
        // Checked on every line, comments included, so the whole file has to be valid UTF-8.
        if (!kv::core::IsValidUtf8(line)) Fail(where, "not valid UTF-8");
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        // Only the first TAB splits the line. A line that starts with a TAB has an empty key;
        // key[0] is then the string's terminating null, which is neither a digit nor a known key,
        // so the line fails as an unknown key.
        if (tab == std::string::npos) Fail(where, "no TAB between the number or key and the text");
        const std::string key = line.substr(0, tab);
        std::string text = line.substr(tab + 1);
        if (text.find('\t') != std::string::npos) Fail(where, "a second TAB: texts hold no TABs");
        // Applies to header values and message texts alike. Bytes of 0x80 and above (UTF-8
        // sequences) pass, so no newline or other control byte can reach a generated literal.
        for (unsigned char c : text)
            if (c < 0x20 || c == 0x7F) Fail(where, "a control character in the text");
        if (key[0] >= '0' && key[0] <= '9') {
            // A key that starts with a digit must be a whole number: "12a" fails in ParseNumber.
            const long n = ParseNumber(key, where);
            if (n >= kMessageCount)
                Fail(where, "message numbers end at " + std::to_string(kMessageCount - 1));
            if (text.empty()) Fail(where, "empty text: leave the number out instead");
            // Only the outer pair of quotes is removed and inner quotes are kept: "a"b" becomes
            // a"b. A text that really begins and ends with quotes therefore needs a second pair
            // around it. A lone " fails the size test, and "" fails as empty.
            if (text.front() == '"') {
                if (text.size() < 2 || text.back() != '"') Fail(where, "a quoted text must end with a quote");
                text = text.substr(1, text.size() - 2);
                if (text.empty()) Fail(where, "empty text: leave the number out instead");
            } else if (text.front() == ' ' || text.back() == ' ') {
                Fail(where, "a text with a blank at either end must be written between double quotes");
            }
            // emplace leaves the map unchanged and reports false when the number is already there.
            if (!lang.Texts.emplace(n, text).second) Fail(where, "message " + key + " appears twice");
        } else if (key == "base") {
            // Header keys may repeat; each later line overwrites the earlier value.
            lang.Base = ParseNumber(text, where);
        } else if (key == "language") {
            lang.EnglishName = text;
        } else if (key == "locales") {
            lang.Locales = text;
        } else if (key == "entries") {
            lang.Entries = ParseNumber(text, where);
        } else if (key == "direction") {
            // Without a direction line the language stays left-to-right.
            if (text != "ltr" && text != "rtl") Fail(where, "direction is ltr or rtl");
            lang.RightToLeft = text == "rtl";
        } else {
            Fail(where, "unknown key: " + key);
        }
    }
    // The whole-file checks run only after the last line, because header and entry lines may come
    // in any order.
    if (lang.Base < 0) Fail(path, "no base line");
    if (lang.EnglishName.empty()) Fail(path, "no language line");
    if (lang.Locales.empty()) Fail(path, "no locales line");
    if (lang.Entries < 1 || lang.Entries > kMessageCount) Fail(path, "entries must lie in 1..116");
    // Because the map is ordered, the last key is the highest number. For example, entries 90 with
    // a text numbered 95 fails here.
    if (!lang.Texts.empty() && lang.Texts.rbegin()->first >= lang.Entries)
        Fail(path, "message " + std::to_string(lang.Texts.rbegin()->first) + " lies beyond the language's " +
                       std::to_string(lang.Entries) + " entries");
    // Every language needs message 0, since the runtime takes the language's own name from it.
    if (!lang.Texts.count(0)) Fail(path, "message 0, the language's own name, is missing");
    return lang;
}

// Only '"' and '\\' need escaping, because control bytes were rejected while reading. UTF-8 bytes
// are copied as they are into a narrow string literal.
std::string Literal(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// argv[1] is the output file and argv[2..] are the language files, so at least one language is
// required. The first bad file stops the run.
int main(int argc, char** argv) {
    if (argc < 3) Fail("kv_catalog_gen", "usage: kv_catalog_gen OUTPUT.cpp LANGUAGE.txt...");
    std::vector<Language> langs;
    for (int i = 2; i < argc; ++i)
        langs.push_back(Read(argv[i]));
    // Sorting by base gives the base order that catalog_data.h's parallel tables promise. The
    // table names kTexts0, kTexts1, ... follow the sorted position, not the order of the
    // arguments.
    std::sort(langs.begin(), langs.end(),
              [](const Language& a, const Language& b) { return a.Base < b.Base; });
    // Each language takes the numbers Base..Base+Entries-1. For example, after base 0 with 116
    // entries, the next base must be at least 116. Two equal bases always fail, because Entries is
    // at least 1.
    for (std::size_t i = 1; i < langs.size(); ++i)
        if (langs[i].Base < langs[i - 1].Base + langs[i - 1].Entries)
            Fail(langs[i].File, "its base overlaps the entries of " + langs[i - 1].File);

    std::ostringstream o;
    o << "// Generated by kv_catalog_gen from src/core/catalog/*.txt; edit those files, not this one.\n"
      << "#include \"core/catalog_data.h\"\n\nnamespace kv::core::catalog_data {\n\n";
    for (std::size_t i = 0; i < langs.size(); ++i) {
        o << "static const char* const kTexts" << i << "[kMessageCount] = {\n";
        for (int n = 0; n < kMessageCount; ++n) {
            auto it = langs[i].Texts.find(n);
            // Numbers that a language lacks become "", which the runtime reads as "no text here"
            // and then falls back to English.
            o << "    " << Literal(it == langs[i].Texts.end() ? "" : it->second) << ",\n";
        }
        o << "};\n";
    }
    // kInfos, kLocales and kTexts are written in the same loop order, so row i of each belongs to
    // the same language.
    o << "\nconst LanguageInfo kInfos[] = {\n";
    for (const auto& l : langs)
        o << "    {" << l.Base << ", " << Literal(l.EnglishName) << ", " << l.Entries << ", "
          << (l.RightToLeft ? "true" : "false") << "},\n";
    o << "};\nconst char* const kLocales[] = {\n";
    for (const auto& l : langs)
        o << "    " << Literal(l.Locales) << ",\n";
    o << "};\nconst char* const* const kTexts[] = {\n";
    for (std::size_t i = 0; i < langs.size(); ++i)
        o << "    kTexts" << i << ",\n";
    o << "};\nconst std::size_t kLanguageCount = " << langs.size()
      << ";\n\n} // namespace kv::core::catalog_data\n";

    const std::string text = o.str();
    // Rewrite only on change, so a touched but unchanged file rebuilds nothing.
    {
        std::ifstream old(argv[1], std::ios::binary);
        std::ostringstream ss;
        ss << old.rdbuf();
        // A missing output file leaves old in a failed state, so the file is written. An empty or
        // different file fails the comparison and is rewritten too.
        if (old && ss.str() == text) return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open leaves the stream bad, and the write does nothing, so this check reports it.
    if (!out) Fail(argv[1], "cannot write the file");
    return 0;
}
