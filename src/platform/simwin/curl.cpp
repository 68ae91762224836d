// curl.exe of the simulated machine: a real client on the machine's network (network.h), with
// the options Vantrel uses and curl's exit codes and messages as Windows' curl.exe prints them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/simwin/files.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/network.h"
#include "platform/simwin/programs.h"

namespace vantrel::simwin {

namespace {

using platform::ProgramExit;
using Args = std::vector<std::string>;

// parse fills this in and curl_program reads it. Left unset, the optional members mean that no
// time limit was asked for, every body goes to the output text and nothing is written after a
// transfer.
struct Options {
    bool follow = false;
    int max_redirs = 50;
    bool fail = false;
    bool silent = false;
    bool show_error = false;
    std::vector<std::string> proto{"http", "https"};
    std::vector<std::string> proto_redir{"http", "https"};
    std::optional<double> max_time;
    bool globoff = false;
    std::optional<std::string> output;
    std::optional<std::string> write_out;
    std::vector<std::string> urls;
};

struct Refusal {
    int code;
    std::string text;
};

const char* const kTryHelp = "curl: try 'curl --help' or 'curl --manual' for more information\r\n";

// "=https", "-all,+https", "http,https": curl's protocol lists.
std::vector<std::string> apply_protocols(std::vector<std::string> set, const std::string& spec) {
    std::stringstream in(spec);
    std::string item;
    // Items act on the set from left to right: from http and https, "-all,+https" first empties it
    // and then adds https. An item with no sign counts as "+", so "=http,https" clears once and
    // ends with both.
    while (std::getline(in, item, ',')) {
        char op = '+';
        if (!item.empty() && (item[0] == '=' || item[0] == '+' || item[0] == '-')) {
            op = item[0];
            item.erase(0, 1);
        }
        std::vector<std::string> named = item == "all" ? std::vector<std::string>{"http", "https"}
                                                       : std::vector<std::string>{item};
        if (op == '=') set.clear();
        for (const auto& n : named) {
            // Erased first also when adding, so a name is held at most once.
            std::erase(set, n);
            if (op != '-') set.push_back(n);
        }
    }
    return set;
}

// Accepts a number only if strtod consumes the whole string: "2.5" passes, while "", "5s" and "-1"
// are refused. `v` may be changed even when the result is false.
bool read_number(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && v >= 0;
}

// Reads the arguments left to right into `o` and stops at the first one it can't take, leaving `o`
// partly filled. URLs add up; for options with a single value, such as -o, the last one given
// wins.
std::optional<Refusal> parse(const Args& args, Options& o) {
    auto unknown = [](const std::string& a) {
        return Refusal{2, "curl: option " + a + ": is unknown\r\n" + kTryHelp};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` on to the value, so the loop does not read it again as an option or a URL: "-o
        // -L" names a file "-L". `a` still refers to the option itself, which the messages need.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto needs = [&]() {
            return Refusal{2, "curl: option " + a + ": requires parameter\r\n" + kTryHelp};
        };
        if (a.empty() || a[0] != '-' || a == "-") {
            o.urls.push_back(a);
        } else if (a == "--disable" || a == "-q") {
            // Only as the very first argument does it keep the configuration file unread.
        } else if (a == "-L" || a == "--location") {
            o.follow = true;
        } else if (a == "--fail" || a == "-f") {
            o.fail = true;
        } else if (a == "--silent" || a == "-s") {
            o.silent = true;
        } else if (a == "--show-error" || a == "-S") {
            o.show_error = true;
        } else if (a == "--globoff" || a == "-g") {
            o.globoff = true;
        } else if (a == "--max-redirs" || a == "--max-time" || a == "-m" || a == "--proto" ||
                   a == "--proto-redir" || a == "-o" || a == "--output" || a == "-w" ||
                   a == "--write-out") {
            auto v = value();
            if (!v) return needs();
            double n = 0;
            if (a == "--max-redirs") {
                if (!read_number(*v, n)) {
                    return Refusal{2,
                                   "curl: option --max-redirs: expected a proper numerical "
                                   "parameter\r\n" +
                                       std::string(kTryHelp)};
                }
                o.max_redirs = static_cast<int>(n);
            } else if (a == "--max-time" || a == "-m") {
                if (!read_number(*v, n)) {
                    return Refusal{2, "curl: option " + a +
                                          ": expected a proper numerical parameter\r\n" + kTryHelp};
                }
                o.max_time = n;
            } else if (a == "--proto") {
                // Starts from the list so far, so a repeated option edits what the earlier one
                // left.
                o.proto = apply_protocols(o.proto, *v);
            } else if (a == "--proto-redir") {
                o.proto_redir = apply_protocols(o.proto_redir, *v);
            } else if (a == "-o" || a == "--output") {
                o.output = *v;
            } else {
                o.write_out = *v;
            }
        } else {
            return unknown(a);
        }
    }
    return std::nullopt;
}

// The user's configuration file (%APPDATA%\_curlrc): one option a line, "name value",
// "name = value" or "name: value", with or without the leading dashes.
Args curlrc(SimMachine& m) {
    // Gives the file the shape of a command line, so parse can read both: "max-time = 5" becomes
    // "--max-time", "5". Without APPDATA or a readable file the result is empty.
    Args out;
    const auto appdata = m.env("APPDATA");
    if (!appdata) return out;
    std::ifstream in(fs::path(*appdata) / "_curlrc");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        auto split = line.find_first_of(" \t=:");
        std::string name = line.substr(0, split);
        if (!name.starts_with("-")) name = "--" + name;
        out.push_back(name);
        if (split == std::string::npos) continue;
        // Skips the whole run of separators, as in " = "; a name with nothing after them stays a
        // bare option.
        auto v = line.find_first_not_of(" \t=:", split);
        if (v == std::string::npos) continue;
        std::string val = line.substr(v);
        if (val.size() >= 2 && val.front() == '"' && val.back() == '"')
            val = val.substr(1, val.size() - 2);
        out.push_back(val);
    }
    return out;
}

// curl's URL globbing: "{a,b}" alternatives and "[1-3]" / "[a-c]" ranges, expanded left to
// right.
std::optional<std::vector<std::string>> expand_glob(const std::string& url, std::string& error) {
    // Holds every URL built so far. It starts with one empty string, since each step extends the
    // strings present and an empty list would stay empty.
    std::vector<std::string> out{""};
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        // A backslash before a brace or bracket makes it literal; before anything else it is kept
        // as an ordinary character.
        if (c == '\\' && i + 1 < url.size() &&
            (url[i + 1] == '{' || url[i + 1] == '[' || url[i + 1] == '}' || url[i + 1] == ']')) {
            for (auto& s : out) s += url[i + 1];
            ++i;
            continue;
        }
        std::vector<std::string> choices;
        if (c == '{') {
            const auto close = url.find('}', i);
            if (close == std::string::npos) {
                // The position counts from 1 and the caret sits under the opening brace: for
                // "a{b", `i` is 1, the text says position 2 and one space precedes the caret.
                error = "bad range in URL position " + std::to_string(i + 1) + ":\r\n" + url +
                        "\r\n" + std::string(i, ' ') + "^";
                return std::nullopt;
            }
            std::stringstream in(url.substr(i + 1, close - i - 1));
            std::string item;
            while (std::getline(in, item, ',')) choices.push_back(item);
            i = close;
        } else if (c == '[') {
            const auto close = url.find(']', i);
            const std::string range =
                close == std::string::npos ? "" : url.substr(i + 1, close - i - 1);
            const auto dash = range.find('-');
            if (close == std::string::npos || dash == std::string::npos || dash == 0 ||
                dash + 1 >= range.size()) {
                error = "bad range in URL position " + std::to_string(i + 1) + ":\r\n" + url +
                        "\r\n" + std::string(i, ' ') + "^";
                return std::nullopt;
            }
            const std::string from = range.substr(0, dash), to = range.substr(dash + 1);
            // Only a pair of single characters that starts with a letter is a letter range;
            // everything else goes through strtol as numbers.
            if (from.size() == 1 && to.size() == 1 &&
                std::isalpha(static_cast<unsigned char>(from[0]))) {
                for (char x = from[0]; x <= to[0]; ++x) choices.push_back(std::string(1, x));
            } else {
                const long a = std::strtol(from.c_str(), nullptr, 10);
                const long b = std::strtol(to.c_str(), nullptr, 10);
                // The cap holds for each range by itself: "[1-5000]" yields 1 to 1000.
                for (long x = a; x <= b && choices.size() < 1000; ++x)
                    choices.push_back(std::to_string(x));
            }
            i = close;
        } else {
            for (auto& s : out) s += c;
            continue;
        }
        // Joins every string so far with every choice, the rightmost group changing fastest:
        // "{a,b}[1-2]" gives a1, a2, b1, b2.
        std::vector<std::string> next;
        for (const auto& s : out) {
            for (const auto& ch : choices) next.push_back(s + ch);
        }
        out = std::move(next);
    }
    return out;
}

// Replaces the two variables it knows and the two characters "\n"; other "%{...}" names vanish,
// and an unclosed "%{" stays as text. With status 200, "%{http_code}\n" gives "200" and a line
// break.
std::string write_out(const std::string& format, const net::Response& r) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%{") == 0) {
            const auto close = format.find('}', i);
            if (close != std::string::npos) {
                const std::string var = format.substr(i + 2, close - i - 2);
                if (var == "url_effective") out += r.effective_url;
                if (var == "http_code") out += std::to_string(r.status);
                i = close;
                continue;
            }
        }
        if (format[i] == '\\' && i + 1 < format.size() && format[i + 1] == 'n') {
            out += '\n';
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

}  // namespace

// Runs in stages: gather the arguments, parse them, expand the URLs, then fetch one after another.
// Nothing is fetched until the earlier stages have succeeded, so a bad glob in the last URL stops
// the first one too.
ProgramExit curl_program(SimMachine& m, const Args& given) {
    Args args = given;
    if (given.empty() || (given[0] != "--disable" && given[0] != "-q")) {
        Args rc = curlrc(m);
        // The file's options go before the given ones, so on a conflict the command line has the
        // last word.
        rc.insert(rc.end(), given.begin(), given.end());
        args = std::move(rc);
    }
    Options o;
    if (auto refused = parse(args, o)) return exit_with(refused->code, "", refused->text);
    if (o.urls.empty())
        return exit_with(2, "", std::string("curl: no URL specified\r\n") + kTryHelp);

    // Silent mutes transfer and glob errors unless show-error is set; refusals from parse are
    // reported regardless.
    const bool tell = !o.silent || o.show_error;
    std::vector<std::string> urls;
    for (const auto& u : o.urls) {
        if (o.globoff) {
            urls.push_back(u);
            continue;
        }
        std::string error;
        auto expanded = expand_glob(u, error);
        if (!expanded) return exit_with(3, "", tell ? "curl: (3) " + error + "\r\n" : "");
        urls.insert(urls.end(), expanded->begin(), expanded->end());
    }

    ProgramExit result = exit_with(0, "");
    bool first = true;
    for (const auto& url : urls) {
        net::Request req;
        req.url = url;
        req.protocols = o.proto;
        req.redirect_protocols = o.proto_redir;
        req.follow_redirects = o.follow;
        req.fail_on_redirect = false;
        req.max_redirects = o.max_redirs;
        req.fail_on_http_error = o.fail;
        // Zero leaves the request's timeout as it was; 1.5 becomes 1500 milliseconds.
        if (o.max_time && *o.max_time > 0) {
            req.timeout = std::chrono::milliseconds(static_cast<long long>(*o.max_time * 1000));
        }
        net::Response r;
        // The output file takes only the first URL; the bodies of later ones go to the output
        // text.
        if (first && o.output) {
            r = net::download(m, req, platform::utf8_path(*o.output));
        } else {
            r = net::get(m, req);
            result.out += r.body;
        }
        first = false;
        if (o.write_out) result.out += write_out(*o.write_out, r);
        if (!r.ok()) {
            // A failure does not end the loop. The exit code is that of the last failure, since a
            // later success does not reset it to 0.
            result.exit_code = static_cast<std::uint32_t>(net::curl_exit_code(r.failure));
            if (tell) {
                result.err +=
                    "curl: (" + std::to_string(*result.exit_code) + ") " + r.message + "\r\n";
            }
        }
    }
    return result;
}

}  // namespace vantrel::simwin
